#pragma once
// The x86-64 back end: reads a finished LIR unit once, from its last instruction to the first,
// allocating registers bottom-up and writing machine code downward into code blocks, so the code
// runs in program order. Exits get stubs in a second block.

#include "vm/lir/CodeBlockAllocator.h"
#include "vm/lir/JitArena.h"
#include "vm/lir/LirBackwardReader.h"
#include "vm/lir/LirChunkBuffer.h"
#include "vm/lir/LirIns.h"
#include "vm/x64/X64Emitter.h"

#include <cstddef>
#include <cstdint>

struct NativeConfig {
    bool farBranchesOnly = false;  // every jump, call and code reference in the 64-bit absolute form
    bool blindConstants = false;
    size_t blockBytes = 1 << 20;  // the most a code block request asks for
};

// The keys of constant blinding.
class BlindingKeySource {
public:
    virtual ~BlindingKeySource();
    virtual uint32_t nextRandom() = 0;
};

// The register state of the walk: which value each register holds for the code already written.
struct RegisterState {
    LirIns* active[32];
    int32_t stamps[32];
    uint32_t freeMask;
    uint32_t allocatableMask;
    int32_t counter;
};

struct LabelSnapshot {
    RegisterState state;
    uint8_t* address;  // null until the label is reached
};

struct StackSlotTable {
    static constexpr int32_t kSlots = 4095;
    int32_t top;
    LirIns* entries[kSlots + 1];
};

// A hash table of 16 chained buckets over arena entries that are never removed.
class FixedHashTable16 {
public:
    struct Entry {
        uint64_t key[2];
        void* value;
        Entry* next;
    };
    void clear();
    void* find(const void* key) const;
    void put(JitArena& arena, const void* key, void* value);
    void* find16(const uint8_t* key) const;
    void put16(JitArena& arena, const uint8_t* key, void* value);
    template <class Visit>
    void forEach(Visit visit) const {
        for (Entry* bucket : m_buckets) {
            for (Entry* e = bucket; e != nullptr; e = e->next) {
                visit(*e);
            }
        }
    }
    static unsigned pointerBucket(const void* key);
    static unsigned bucket16(const uint8_t* key);

private:
    Entry* m_buckets[16] = {};
};

// The back end's bits of an instruction header: bit 0 in a register, bits 1-7 the register,
// bit 8 has stack slots, bit 9 used, bits 11-23 the top slot index.
namespace insbits {
constexpr uint64_t kInReg = 1u << 0;
constexpr uint64_t kRegMask = 0x7Fu << 1;
constexpr uint64_t kHasSlots = 1u << 8;
constexpr uint64_t kUsed = 1u << 9;
constexpr uint64_t kSlotMask = 0x1FFFu << 11;
inline bool inReg(const LirIns* ins) { return (ins->header() & kInReg) != 0; }
inline int reg(const LirIns* ins) { return static_cast<int>((ins->header() & kRegMask) >> 1); }
inline bool hasSlots(const LirIns* ins) { return (ins->header() & kHasSlots) != 0; }
inline bool used(const LirIns* ins) { return (ins->header() & kUsed) != 0; }
inline int32_t slot(const LirIns* ins) { return static_cast<int32_t>((ins->header() & kSlotMask) >> 11); }
inline void update(LirIns* ins, uint64_t clear, uint64_t set) { ins->setHeader((ins->header() & ~clear) | set); }
}  // namespace insbits

class NativeAssembler : public x64::X64Emitter {
public:
    NativeAssembler(CodeBlockAllocator& code, JitArena& data, JitArena& tables, const NativeConfig& config);
    ~NativeAssembler() override;

    void setRandomSource(BlindingKeySource* source) { m_random = source; }

    void startUnit(LirUnit& unit);
    void generateUnit(LirUnit& unit, LirBackwardReader& reader);
    // The unit's code blocks, or null after an error.
    CodeBlockList* finishUnit(LirUnit& unit);

    // What finishUnit records in the unit.
    static const uint8_t* codeAddress(const LirUnit& unit) { return reinterpret_cast<const uint8_t*>(unit.backEnd[0]); }
    static const uint8_t* frameAdjustAddress(const LirUnit& unit) {
        return reinterpret_cast<const uint8_t*>(unit.backEnd[1]);
    }

    // For tests: the state the walk reached.
    const RegisterState& registerState() const { return m_regs; }
    int32_t slotTop() const { return m_slots->top; }
    int32_t outgoingArgumentBytes() const { return m_outgoingBytes; }

    // Allocation primitives (register numbers as in X64Emitter.h).
    int pickRegister(LirIns* ins, uint32_t allow);
    void bindRegister(LirIns* ins, int reg);
    int registerFor(LirIns* ins, uint32_t allow);
    int registerForExactly(LirIns* ins, int reg) { return registerFor(ins, x64::bit(reg)); }
    void assignRegister(LirIns* ins, int reg);
    int resultRegister(LirIns* ins, uint32_t allow);
    void releaseValue(LirIns* ins);
    void evict(LirIns* ins);
    void evictRegister(int reg);
    void evictAll();
    void forgetAll();
    bool reserveSlots(LirIns* ins);
    int32_t slotDisplacement(LirIns* ins);
    bool isRematerialisable(const LirIns* ins) const;
    // A constant that emitReload puts into a register by itself, never from a slot.
    static bool reloadsWithoutSlot(const LirIns* ins);
    void emitReload(LirIns* ins, int reg);
    void emitSpill(int reg, int32_t disp, int slots);
    void pinKeptValues(uint32_t excluded);
    void alignToSnapshot(const LabelSnapshot& snapshot);
    void matchSnapshot(const LabelSnapshot& snapshot);
    void clearScratchForCall(uint32_t resultMask);
    void emitFrameSetup();
    // A register for a short-lived temporary, not bound to any value.
    int tempRegister(uint32_t allow);

protected:
    void ensureRoom(size_t count) override;

private:
    void walk(LirBackwardReader& reader);
    // At a backward branch to head: stack slots for the values read in the loop and defined
    // before it.
    void reserveLoopLiveIns(LirIns* branch, LirIns* head);
    void generate(LirIns* ins);
    void resolveFixups();
    LabelSnapshot* snapshotOf(LirIns* label) const;
    LabelSnapshot* recordSnapshot(LirIns* label, uint8_t* address, uint32_t withoutRegs = 0);
    void remember(LirIns* ins);

    // Instruction selection.
    void genBinaryInt(LirIns* ins);
    void genShift(LirIns* ins);
    void genDivMod(LirIns* ins);
    void genUnaryInt(LirIns* ins);
    void genIntConversion(LirIns* ins);
    // Emits the flag-setting part of a compare, its operands kept out of avoid; returns the
    // condition that holds when the compare is true.
    x64::Cond genCompare(LirIns* cond, uint32_t avoid);
    static x64::Cond conditionOf(LirOpcode compare);
    // lhs of a two-operand form: moved into reg, or bound there.
    void placeFirstOperand(LirIns* lhs, int reg);
    void genCompareValue(LirIns* ins);
    void genChoose(LirIns* ins);
    void genImmediate(LirIns* ins);
    void genLoad(LirIns* ins);
    void genStore(LirIns* ins);
    void genBinaryFloat(LirIns* ins);
    void genNegFloat(LirIns* ins);
    void genFloatConversion(LirIns* ins);
    void genFloat4Lanes(LirIns* ins);
    void genMakeFloat4(LirIns* ins);
    void emitFloatConstant(LirIns* ins, int reg, bool mayClobberFlags);
    const uint8_t* float4Copy(const LirFloat4& value);
    void genCall(LirIns* ins);
    void genReturn(LirIns* ins);
    void bindParamsForExit();
    void genJump(LirIns* ins, LirIns* label);
    void genCondBranch(LirIns* ins, LirIns* cond, bool onTrue, LirIns* label);
    // The branch part only, on the flags of a compare of that opcode; target null: patch sites
    // are returned (at most two) for the fixup table.
    int emitCondBranch(LirOpcode compare, bool onTrue, const uint8_t* target, uint8_t** sites);
    void branchToLabel(LirOpcode compare, bool onTrue, LirIns* label, bool overflow = false);
    void genOverflow(LirIns* ins);
    void genJumpTable(LirIns* ins);
    void genExit(LirIns* ins);
    uint8_t* generateExitStub(const void* guard);
    void genCallStubIfSet(LirIns* ins);
    void genSaveRestore(bool save);
    // [base + disp] of a load or store: the base's register (rbp for a stack block).
    int memoryBase(LirIns* base, int32_t& disp, uint32_t allow);
    // Disguised displacements of marked accesses: the access goes through a register holding
    // base - key with disp + key. Planned before the access is written, emitted after it.
    struct BlindedBase {
        bool on;
        int through;
        int base;
    };
    BlindedBase blindDisplacement(LirIns* access, bool immediateStore, int base, bool baseLivesOn, int32_t& disp,
                                  uint32_t avoid);
    void emitBlindedBase(const BlindedBase& plan);

    CodeBlockAllocator& m_code;
    JitArena& m_data;    // what the code reads at run time: it must live as long as the code
    JitArena& m_tables;  // the assembler's own bookkeeping, for this unit only
    NativeConfig m_config;
    BlindingKeySource* m_random = nullptr;

    LirUnit* m_unit = nullptr;
    CodeBlockList m_codeList;
    uint8_t* m_mainStart = nullptr;
    uint8_t* m_mainEnd = nullptr;
    uint8_t* m_exitStart = nullptr;
    uint8_t* m_exitEnd = nullptr;
    uint8_t* m_exitPos = nullptr;
    bool m_inExit = false;
    uint8_t* m_sharedExitTail = nullptr;
    LirIns* m_current = nullptr;

    RegisterState m_regs;
    StackSlotTable* m_slots;
    int32_t m_outgoingBytes = 0;
    struct KeepNode {
        LirIns* keep;
        KeepNode* next;
    };
    KeepNode* m_keeps = nullptr;  // kept values waiting for the next jump

    FixedHashTable16 m_labels;
    FixedHashTable16 m_fixups;
    FixedHashTable16 m_constants;
};
