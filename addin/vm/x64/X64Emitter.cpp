#include "vm/x64/X64Emitter.h"

#include <cstdlib>
#include <cstring>

namespace x64 {

Op op1(uint8_t a, bool w, uint8_t prefix) { return Op{prefix, w, 1, {a, 0, 0}}; }
Op op2(uint8_t a, uint8_t b, bool w, uint8_t prefix) { return Op{prefix, w, 2, {a, b, 0}}; }
Op op3(uint8_t a, uint8_t b, uint8_t c, bool w, uint8_t prefix) { return Op{prefix, w, 3, {a, b, c}}; }

namespace {

int low(int reg) { return reg & 7; }
uint8_t high(int reg) { return static_cast<uint8_t>((reg & 15) >> 3); }
bool isByteRex(int reg) { return reg >= 4 && reg <= 7; }

int appendLittle(uint8_t* out, int64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out[i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
    }
    return bytes;
}

}  // namespace

X64Emitter::~X64Emitter() = default;

void X64Emitter::ensureRoom(size_t count) {
    if (static_cast<size_t>(m_pos - m_blockStart) < count) {
        // A plain buffer has no second block: running out is a caller's mistake.
        std::abort();
    }
}

void X64Emitter::emitRaw(const uint8_t* bytes, size_t count) {
    ensureRoom(count < 8 ? 8 : count);
    m_pos -= count;
    std::memcpy(m_pos, bytes, count);
}

void X64Emitter::put(const Op& op, uint8_t rexBits, bool forceRex, int opcodeAdd, const uint8_t* tail, int tailCount) {
    uint8_t b[32];
    int n = 0;
    if (op.prefix != 0) {
        b[n++] = op.prefix;
    }
    uint8_t rex = static_cast<uint8_t>(0x40 | (op.w ? 8 : 0) | rexBits);
    if (rex != 0x40 || forceRex) {
        b[n++] = rex;
    }
    for (int i = 0; i < op.length; ++i) {
        b[n++] = op.bytes[i];
    }
    b[n - 1] = static_cast<uint8_t>(b[n - 1] + opcodeAdd);
    std::memcpy(b + n, tail, static_cast<size_t>(tailCount));
    emitRaw(b, static_cast<size_t>(n + tailCount));
}

void X64Emitter::emitTemplate(const Op& op, int reg, int rm, int immBytes, int64_t imm) {
    uint8_t tail[16];
    int n = 0;
    if (rm == kNoReg) {
        n += appendLittle(tail + n, imm, immBytes);
        put(op, high(reg), op.byteRegs && isByteRex(reg), low(reg), tail, n);
        return;
    }
    tail[n++] = static_cast<uint8_t>(0xC0 | low(reg) << 3 | low(rm));
    n += appendLittle(tail + n, imm, immBytes);
    bool force = op.byteRegs && isByteRex(rm);
    put(op, static_cast<uint8_t>(high(reg) << 2 | high(rm)), force, 0, tail, n);
}

void X64Emitter::emitMemory(const Op& op, int reg, int32_t disp, int base, int immBytes, int64_t imm) {
    uint8_t tail[16];
    int n = 0;
    bool needsDisp = disp != 0 || low(base) == rbp;
    uint8_t mod = !needsDisp ? 0x00 : fitsIn8(disp) ? 0x40 : 0x80;
    tail[n++] = static_cast<uint8_t>(mod | low(reg) << 3 | low(base));
    if (low(base) == rsp) {
        tail[n++] = 0x24;
    }
    if (mod == 0x40) {
        n += appendLittle(tail + n, disp, 1);
    } else if (mod == 0x80) {
        n += appendLittle(tail + n, disp, 4);
    }
    n += appendLittle(tail + n, imm, immBytes);
    put(op, static_cast<uint8_t>(high(reg) << 2 | high(base)), op.byteRegs && isByteRex(reg), 0, tail, n);
}

bool X64Emitter::ripReaches(const void* target, int instructionBytes) const {
    (void)instructionBytes;
    return fitsIn32(distance(target, m_pos));
}

void X64Emitter::emitRipRelative(const Op& op, int reg, const void* target, int immBytes, int64_t imm) {
    int length = (op.prefix != 0) + 1 + op.length + 1 + 4 + immBytes;
    ensureRoom(static_cast<size_t>(length));
    int64_t disp = distance(target, m_pos);
    if (!fitsIn32(disp)) {
        setError(kErrorOutOfReach);
        disp = 0;
    }
    uint8_t tail[16];
    int n = 0;
    tail[n++] = static_cast<uint8_t>(0x05 | low(reg) << 3);
    n += appendLittle(tail + n, disp, 4);
    n += appendLittle(tail + n, imm, immBytes);
    put(op, static_cast<uint8_t>(high(reg) << 2), op.byteRegs && isByteRex(reg), 0, tail, n);
}

void X64Emitter::emitAbsolute(const Op& op, int reg, int32_t address) {
    uint8_t tail[8];
    int n = 0;
    tail[n++] = static_cast<uint8_t>(0x04 | low(reg) << 3);
    tail[n++] = 0x25;
    n += appendLittle(tail + n, address, 4);
    put(op, static_cast<uint8_t>(high(reg) << 2), false, 0, tail, n);
}

void X64Emitter::emitIndexed8(const Op& op, int reg, int base, int index, int32_t disp) {
    uint8_t tail[8];
    int n = 0;
    if (base == kNoReg) {
        tail[n++] = static_cast<uint8_t>(0x04 | low(reg) << 3);
        tail[n++] = static_cast<uint8_t>(0xC0 | low(index) << 3 | 5);
        n += appendLittle(tail + n, disp, 4);
        put(op, static_cast<uint8_t>(high(reg) << 2 | high(index) << 1), false, 0, tail, n);
        return;
    }
    bool needsDisp = disp != 0 || low(base) == rbp;
    uint8_t mod = !needsDisp ? 0x00 : fitsIn8(disp) ? 0x40 : 0x80;
    tail[n++] = static_cast<uint8_t>(mod | low(reg) << 3 | 4);
    tail[n++] = static_cast<uint8_t>(0xC0 | low(index) << 3 | low(base));
    if (mod == 0x40) {
        n += appendLittle(tail + n, disp, 1);
    } else if (mod == 0x80) {
        n += appendLittle(tail + n, disp, 4);
    }
    put(op, static_cast<uint8_t>(high(reg) << 2 | high(index) << 1 | high(base)), false, 0, tail, n);
}

void X64Emitter::emitMove(int dst, int src) {
    if (!isVector(dst) && !isVector(src)) {
        emitTemplate(op1(0x8B, true), dst, src);
    } else if (isVector(dst) && isVector(src)) {
        emitTemplate(op2(0x0F, 0x28), dst, src);
    } else if (isVector(dst)) {
        emitTemplate(op2(0x0F, 0x6E, true, 0x66), dst, src);
    } else {
        emitTemplate(op2(0x0F, 0x7E, true, 0x66), src, dst);
    }
}

void X64Emitter::mov32(int dst, int src) { emitTemplate(op1(0x8B), dst, src); }

void X64Emitter::emitRel32(uint8_t opcode, const uint8_t* target) {
    // The range was checked before the room was made: a block change may have moved it.
    ensureRoom(8);
    int64_t disp = distance(target, m_pos);
    if (!fitsIn32(disp)) {
        setError(kErrorOutOfReach);
        disp = 0;
    }
    uint8_t b[5] = {opcode};
    appendLittle(b + 1, disp, 4);
    emitRaw(b, 5);
}

uint8_t* X64Emitter::emitAbsoluteJump(const uint8_t* target) {
    uint8_t b[14] = {0xFF, 0x25, 0, 0, 0, 0};
    appendLittle(b + 6, static_cast<int64_t>(reinterpret_cast<uintptr_t>(target)), 8);
    emitRaw(b, sizeof b);
    return m_pos;
}

uint8_t* X64Emitter::emitPatchableJump() {
    ensureRoom(14);
    return emitAbsoluteJump(nullptr);
}

void X64Emitter::emitJump(const uint8_t* target) {
    if (!farBranchesOnly) {
        int64_t disp = distance(target, m_pos);
        bool near = fitsIn32(disp);
        if (near) {
            ensureRoom(8);
            disp = distance(target, m_pos);
            if (fitsIn8(disp)) {
                uint8_t b[2] = {0xEB, static_cast<uint8_t>(disp)};
                emitRaw(b, 2);
                return;
            }
            emitRel32(0xE9, target);
            return;
        }
    }
    ensureRoom(14);
    emitAbsoluteJump(target);
}

uint8_t* X64Emitter::emitRedirectableJump(const uint8_t* target) {
    if (!farBranchesOnly && fitsIn32(distance(target, m_pos))) {
        emitRel32(0xE9, target);
        return m_pos;
    }
    ensureRoom(14);
    return emitAbsoluteJump(target);
}

void X64Emitter::emitShortBranch(Cond cc, int8_t disp) {
    uint8_t b[2] = {static_cast<uint8_t>(0x70 | cc), static_cast<uint8_t>(disp)};
    emitRaw(b, 2);
}

bool X64Emitter::emitBranch32(Cond cc, const uint8_t* target) {
    if (farBranchesOnly || target == nullptr || !fitsIn32(distance(target, m_pos))) {
        return false;
    }
    ensureRoom(8);
    int64_t disp = distance(target, m_pos);
    if (!fitsIn32(disp)) {
        setError(kErrorOutOfReach);
        disp = 0;
    }
    uint8_t b[6] = {0x0F, static_cast<uint8_t>(0x80 | cc)};
    appendLittle(b + 2, disp, 4);
    emitRaw(b, 6);
    return true;
}

uint8_t* X64Emitter::emitBranch(Cond cc, const uint8_t* target) {
    if (target != nullptr && !farBranchesOnly && fitsIn32(distance(target, m_pos))) {
        ensureRoom(8);
        int64_t disp = distance(target, m_pos);
        if (fitsIn8(disp)) {
            emitShortBranch(cc, static_cast<int8_t>(disp));
            return nullptr;
        }
        emitBranch32(cc, target);
        if (!fitsIn32(disp)) {
            setError(kErrorOutOfReach);
        }
        return nullptr;
    }
    // The absolute jump behind a short branch on the opposite condition, reserved whole.
    ensureRoom(22);
    uint8_t* site = emitAbsoluteJump(target);
    emitShortBranch(invert(cc), 14);
    return site;
}

void X64Emitter::patchBranch(uint8_t* site, const uint8_t* target) {
    if (site[0] == 0x0F && (site[1] & 0xF0) == 0x80) {
        int64_t disp = distance(target, site + 6);
        if (!fitsIn32(disp)) {
            setError(kErrorOutOfReach);
            return;
        }
        appendLittle(site + 2, disp, 4);
    } else if (site[0] == 0xE9) {
        int64_t disp = distance(target, site + 5);
        if (!fitsIn32(disp)) {
            setError(kErrorOutOfReach);
            return;
        }
        appendLittle(site + 1, disp, 4);
    } else if (site[0] == 0xFF && site[1] == 0x25) {
        appendLittle(site + 6, static_cast<int64_t>(reinterpret_cast<uintptr_t>(target)), 8);
    } else {
        std::abort();  // patch sites are only ever the three forms above
    }
}

void X64Emitter::emitCall(const void* function) {
    auto* target = static_cast<const uint8_t*>(function);
    if (!farBranchesOnly && fitsIn32(distance(target, m_pos))) {
        emitRel32(0xE8, target);
        return;
    }
    emitTemplate(op1(0xFF), 2, rax);  // call rax
    emitConstQuad(rax, static_cast<int64_t>(reinterpret_cast<uintptr_t>(function)), true, false, kNoReg);
}

void X64Emitter::emitConstI32(int reg, int32_t value, bool mayClobberFlags, bool untrusted) {
    if (value == 0 && mayClobberFlags) {
        emitTemplate(op1(0x33), reg, reg);
    } else if (untrusted && !fitsIn8(value)) {
        emitWithImm32(op1(0x81), 6, reg, static_cast<int32_t>(blindKey));
        emitTemplate(op1(0xB8), reg, kNoReg, 4, static_cast<int32_t>(static_cast<uint32_t>(value) ^ blindKey));
    } else {
        emitTemplate(op1(0xB8), reg, kNoReg, 4, value);
    }
}

bool X64Emitter::quadNeedsTemp(int64_t value, bool untrusted) { return untrusted && !fitsIn8(value); }

void X64Emitter::emitConstQuad(int reg, int64_t value, bool mayClobberFlags, bool untrusted, int temp) {
    (void)mayClobberFlags;  // the xor-zero form is never used for quads
    bool blinded = untrusted && !fitsIn8(value) && temp != kNoReg;
    if (fitsIn32(value)) {
        if (blinded) {
            int32_t key = static_cast<int32_t>(blindKey);
            emitTemplate(op1(0x33, true), reg, temp);
            emitWithImm32(op1(0xC7, true), 0, temp, key);
            emitWithImm32(op1(0xC7, true), 0, reg, static_cast<int32_t>(static_cast<uint32_t>(value) ^ blindKey));
        } else {
            emitWithImm32(op1(0xC7, true), 0, reg, static_cast<int32_t>(value));
        }
        return;
    }
    if (blinded) {
        emitTemplate(op1(0x33, true), reg, temp);
        emitTemplate(op1(0xB8, true), temp, kNoReg, 8, static_cast<int64_t>(blindKey64));
        emitTemplate(op1(0xB8, true), reg, kNoReg, 8, static_cast<int64_t>(static_cast<uint64_t>(value) ^ blindKey64));
        return;
    }
    if (!farBranchesOnly && !untrusted) {
        ensureRoom(8);
        auto address = reinterpret_cast<const void*>(static_cast<uintptr_t>(value));
        if (fitsIn32(distance(address, m_pos))) {
            emitRipRelative(op1(0x8D, true), reg, address);
            return;
        }
    }
    emitTemplate(op1(0xB8, true), reg, kNoReg, 8, value);
}

}  // namespace x64
