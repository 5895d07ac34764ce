#pragma once
// The x86-64 emit primitives of the back end. Code is written downward: every instruction ends at
// the emit position, which then moves below it, so a sequence is written last instruction first.
// Register numbers: 0-15 the general registers rax..r15, 16-31 xmm0..xmm15.

#include <cstddef>
#include <cstdint>

namespace x64 {

enum Reg : int {
    rax = 0,
    rcx,
    rdx,
    rbx,
    rsp,
    rbp,
    rsi,
    rdi,
    r8,
    r9,
    r10,
    r11,
    r12,
    r13,
    r14,
    r15,
    xmm0 = 16,
    xmm1,
    xmm2,
    xmm3,
    xmm4,
    xmm5,
    xmm6,
    xmm7,
    xmm8,
    xmm9,
    xmm10,
    xmm11,
    xmm12,
    xmm13,
    xmm14,
    xmm15,
};
constexpr int kNoReg = -1;

constexpr uint32_t kGeneralMask = 0x0000FFFF;
constexpr uint32_t kVectorMask = 0xFFFF0000;
constexpr uint32_t kAllocatableMask = 0xFFFFFFCF;
constexpr uint32_t kCalleeSavedMask = 0x0000F008;
constexpr uint32_t kBaseRegisterMask = 0x0000EFFF;
inline constexpr uint32_t bit(int reg) { return 1u << reg; }
inline bool isVector(int reg) { return reg >= 16; }

// Condition codes, as in the low nibble of jcc, setcc and cmovcc.
enum Cond : uint8_t {
    kO = 0,
    kNO = 1,
    kB = 2,
    kAE = 3,
    kE = 4,
    kNE = 5,
    kBE = 6,
    kA = 7,
    kP = 0xA,
    kNP = 0xB,
    kL = 0xC,
    kGE = 0xD,
    kLE = 0xE,
    kG = 0xF,
};
inline Cond invert(Cond cc) { return static_cast<Cond>(cc ^ 1); }

// The fixed part of an instruction: optional mandatory prefix, REX.W, up to three opcode bytes.
struct Op {
    uint8_t prefix;  // 0, 0x66, 0xF2 or 0xF3
    bool w;          // REX.W
    uint8_t length;  // opcode bytes
    uint8_t bytes[3];
    // An 8-bit register operand (ModRM.rm of a register form, ModRM.reg of a memory form):
    // spl, bpl, sil and dil need an empty REX.
    bool byteRegs = false;
};
Op op1(uint8_t a, bool w = false, uint8_t prefix = 0);
Op op2(uint8_t a, uint8_t b, bool w = false, uint8_t prefix = 0);
Op op3(uint8_t a, uint8_t b, uint8_t c, bool w = false, uint8_t prefix = 0);

// Errors the emitter and the assembler set.
constexpr int kErrorNoStackSlot = 1;
constexpr int kErrorUndefinedLabel = 2;
constexpr int kErrorOutOfReach = 3;

class X64Emitter {
public:
    X64Emitter() = default;
    virtual ~X64Emitter();
    X64Emitter(const X64Emitter&) = delete;
    X64Emitter& operator=(const X64Emitter&) = delete;

    // Emits into [start, end) from end down; a plain buffer runs out only by mistake.
    void setBuffer(uint8_t* start, uint8_t* end) {
        m_blockStart = start;
        m_pos = end;
    }
    uint8_t* position() const { return m_pos; }
    int error() const { return m_error; }
    void setError(int error) {
        if (m_error == 0) {
            m_error = error;
        }
    }

    bool farBranchesOnly = false;
    uint32_t blindKey = 0;
    uint64_t blindKey64 = 0;

    // reg, reg (ModRM.reg, ModRM.rm; a register in the opcode byte when rm is kNoReg).
    void emitTemplate(const Op& op, int reg, int rm, int immBytes = 0, int64_t imm = 0);
    // [base + disp]; base rsp or r12 take the SIB byte 0x24.
    void emitMemory(const Op& op, int reg, int32_t disp, int base, int immBytes = 0, int64_t imm = 0);
    // [rip + disp32], the displacement counted from the end of the whole instruction.
    void emitRipRelative(const Op& op, int reg, const void* target, int immBytes = 0, int64_t imm = 0);
    bool ripReaches(const void* target, int instructionBytes) const;
    // [disp32], no base, no index.
    void emitAbsolute(const Op& op, int reg, int32_t address);
    // [base + index*8 + disp]; base kNoReg gives the disp32 form.
    void emitIndexed8(const Op& op, int reg, int base, int index, int32_t disp);
    void emitWithImm8(const Op& op, int reg, int rm, int8_t imm) { emitTemplate(op, reg, rm, 1, imm); }
    void emitWithImm32(const Op& op, int reg, int rm, int32_t imm) { emitTemplate(op, reg, rm, 4, imm); }
    void emitWithImm64(const Op& op, int reg, int rm, int64_t imm) { emitTemplate(op, reg, rm, 8, imm); }
    void emitRaw(const uint8_t* bytes, size_t count);
    void emitByte(uint8_t byte) { emitRaw(&byte, 1); }

    // 64-bit mov between general registers, movaps between vector registers, movq across.
    void emitMove(int dst, int src);
    void mov32(int dst, int src);

    // Jumps and branches. Displacements count from the end of the branch, the emit position
    // before it is written. The patch site is the address of the patchable instruction.
    void emitJump(const uint8_t* target);
    uint8_t* emitPatchableJump();
    uint8_t* emitAbsoluteJump(const uint8_t* target);
    // A jump that can be redirected later: E9 rel32 when in reach, else the absolute form.
    uint8_t* emitRedirectableJump(const uint8_t* target);
    // Conditional branch to target (null: not known yet); returns the patch site or null.
    uint8_t* emitBranch(Cond cc, const uint8_t* target);
    // jcc rel32 only (double and float branches use no rel8 form).
    bool emitBranch32(Cond cc, const uint8_t* target);
    void emitShortBranch(Cond cc, int8_t disp);
    void patchBranch(uint8_t* site, const uint8_t* target);
    void emitCall(const void* function);
    // jmp (E9) or call (E8) rel32 to a target checked to be in reach at the current position.
    void emitRel32(uint8_t opcode, const uint8_t* target);

    // Constants. The temporary register for blinded quads is given by the caller (kNoReg when
    // the constant is not blinded).
    void emitConstI32(int reg, int32_t value, bool mayClobberFlags, bool untrusted);
    void emitConstQuad(int reg, int64_t value, bool mayClobberFlags, bool untrusted, int temp);
    static bool quadNeedsTemp(int64_t value, bool untrusted);

    // to - from, wrapping as the processor's address arithmetic does.
    static int64_t distance(const void* to, const void* from) {
        return static_cast<int64_t>(reinterpret_cast<uintptr_t>(to) - reinterpret_cast<uintptr_t>(from));
    }
    static bool fitsIn8(int64_t v) { return v >= -128 && v <= 127; }
    static bool fitsIn32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

protected:
    // Makes room for count bytes below the emit position; the assembler changes blocks here.
    virtual void ensureRoom(size_t count);

    uint8_t* m_pos = nullptr;
    uint8_t* m_blockStart = nullptr;
    int m_error = 0;

private:
    // Writes prefix, REX (dropped when empty unless forced), opcode and the tail bytes
    // (ModRM, SIB, displacement, immediate) in one piece.
    void put(const Op& op, uint8_t rexBits, bool forceRex, int opcodeAdd, const uint8_t* tail, int tailCount);
    void memoryTail(const Op& op, int reg, int32_t disp, int base, int immBytes, int64_t imm);
};

}  // namespace x64
