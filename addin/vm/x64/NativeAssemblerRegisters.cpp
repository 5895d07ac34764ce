// Register allocation during the backward walk, stack slots and the native frame.
#include "vm/x64/NativeAssembler.h"

#include <cstring>

using namespace x64;
using L = LirOpcode;

namespace {

int lowest(uint32_t mask) { return __builtin_ctz(mask); }

int slotsNeeded(const LirIns* ins) {
    if (ins->opcode() == L::StackAlloc) {
        return static_cast<int>(ins->word(1));
    }
    switch (ins->resultType()) {
    case kLirQuad:
    case kLirDouble: return 2;
    case kLirFloat4: return 4;
    default: return 1;
    }
}

uint32_t hintFor(const LirIns* ins) {
    static const int kArgs[6] = {rdi, rsi, rdx, rcx, r8, r9};
    static const int kSaved[5] = {rbx, r12, r13, r14, r15};
    switch (ins->opcode()) {
    case L::CallI32: return bit(rax);
    case L::CallDouble:
    case L::CallFloat:
    case L::CallFloat4: return bit(xmm0);
    case L::Param:
        if (ins->paramKind() == 0 && ins->paramIndex() < 6) {
            return bit(kArgs[ins->paramIndex()]);
        }
        if (ins->paramKind() == 1 && ins->paramIndex() < 5) {
            return bit(kSaved[ins->paramIndex()]);
        }
        return 0xFFFFFFFF;
    default: return 0;
    }
}

bool isImmediateIn8(const LirIns* ins) {
    if (ins->opcode() == L::ImmI32) {
        return X64Emitter::fitsIn8(ins->immI32());
    }
    return X64Emitter::fitsIn8(ins->immQuad());
}

}  // namespace

void NativeAssembler::bindRegister(LirIns* ins, int reg) {
    insbits::update(ins, insbits::kInReg | insbits::kRegMask, insbits::kInReg | static_cast<uint64_t>(reg) << 1);
    m_regs.active[reg] = ins;
    m_regs.stamps[reg] = m_regs.counter++;
    m_regs.freeMask &= ~bit(reg);
}

namespace {
void unbind(RegisterState& regs, int reg) {
    LirIns* ins = regs.active[reg];
    if (ins != nullptr) {
        insbits::update(ins, insbits::kInReg | insbits::kRegMask, 0);
    }
    regs.active[reg] = nullptr;
    regs.freeMask |= bit(reg) & regs.allocatableMask;
}
}  // namespace

int NativeAssembler::pickRegister(LirIns* ins, uint32_t allow) {
    allow &= m_regs.allocatableMask;
    uint32_t avail = m_regs.freeMask & allow;
    int reg;
    if (avail != 0) {
        uint32_t hint = hintFor(ins);
        uint32_t candidates[4] = {avail & kCalleeSavedMask & hint, avail & hint, avail & kCalleeSavedMask, avail};
        uint32_t chosen = 0;
        for (uint32_t c : candidates) {
            if (c != 0) {
                chosen = c;
                break;
            }
        }
        reg = lowest(chosen);
    } else {
        reg = -1;
        int32_t best = 0;
        for (uint32_t m = allow; m != 0; m &= m - 1) {
            int r = lowest(m);
            LirIns* holder = m_regs.active[r];
            if (holder == nullptr) {
                continue;
            }
            int32_t priority = isRematerialisable(holder) ? 0 : m_regs.stamps[r];
            if (reg < 0 || priority < best) {
                reg = r;
                best = priority;
            }
        }
        evict(m_regs.active[reg]);
    }
    bindRegister(ins, reg);
    return reg;
}

int NativeAssembler::registerFor(LirIns* ins, uint32_t allow) {
    if (ins->opcode() == L::StackAlloc && !insbits::hasSlots(ins)) {
        reserveSlots(ins);
    }
    if (insbits::inReg(ins)) {
        int r = insbits::reg(ins);
        if ((allow & bit(r)) != 0) {
            m_regs.stamps[r] = m_regs.counter++;
            return r;
        }
        unbind(m_regs, r);
        int n = pickRegister(ins, allow);
        emitMove(r, n);
        return n;
    }
    return pickRegister(ins, allow);
}

void NativeAssembler::assignRegister(LirIns* ins, int reg) {
    if (ins->opcode() == L::StackAlloc && !insbits::hasSlots(ins)) {
        reserveSlots(ins);
    }
    if (m_regs.active[reg] != nullptr) {
        evict(m_regs.active[reg]);
    }
    bindRegister(ins, reg);
}

int NativeAssembler::resultRegister(LirIns* ins, uint32_t allow) {
    int r = registerFor(ins, allow);
    if (insbits::hasSlots(ins)) {
        emitSpill(r, -4 * insbits::slot(ins), slotsNeeded(ins));
    }
    return r;
}

void NativeAssembler::releaseValue(LirIns* ins) {
    if (insbits::inReg(ins)) {
        int r = insbits::reg(ins);
        if (m_regs.active[r] == ins) {
            unbind(m_regs, r);
        }
    }
    if (insbits::hasSlots(ins)) {
        for (int32_t i = insbits::slot(ins); i > 0 && m_slots->entries[i] == ins; --i) {
            m_slots->entries[i] = nullptr;
        }
    }
    insbits::update(ins, insbits::kInReg | insbits::kRegMask | insbits::kHasSlots | insbits::kSlotMask, 0);
}

void NativeAssembler::evict(LirIns* ins) {
    int r = insbits::reg(ins);
    emitReload(ins, r);
    unbind(m_regs, r);
}

void NativeAssembler::evictRegister(int reg) {
    if (m_regs.active[reg] != nullptr) {
        evict(m_regs.active[reg]);
    }
}

void NativeAssembler::evictAll() {
    for (int r = 0; r < 32; ++r) {
        evictRegister(r);
    }
}

void NativeAssembler::forgetAll() {
    for (int r = 0; r < 32; ++r) {
        if (m_regs.active[r] != nullptr) {
            unbind(m_regs, r);
        }
    }
}

int NativeAssembler::tempRegister(uint32_t allow) {
    allow &= m_regs.allocatableMask;
    uint32_t avail = m_regs.freeMask & allow;
    if (avail != 0) {
        return lowest(avail);
    }
    int reg = -1;
    int32_t best = 0;
    for (uint32_t m = allow; m != 0; m &= m - 1) {
        int r = lowest(m);
        int32_t priority = isRematerialisable(m_regs.active[r]) ? 0 : m_regs.stamps[r];
        if (reg < 0 || priority < best) {
            reg = r;
            best = priority;
        }
    }
    evict(m_regs.active[reg]);
    return reg;
}

bool NativeAssembler::reserveSlots(LirIns* ins) {
    StackSlotTable& t = *m_slots;
    int n = slotsNeeded(ins);
    if (n < 1) {
        n = 1;
    }
    bool float4 = ins->opcode() != L::StackAlloc && ins->resultType() == kLirFloat4;
    int32_t k = -1;
    if (n == 1) {
        for (int32_t i = 1; i <= t.top; ++i) {
            if (t.entries[i] == nullptr) {
                k = i;
                break;
            }
        }
        if (k < 0) {
            if (t.top >= StackSlotTable::kSlots) {
                setError(kErrorNoStackSlot);
                return false;
            }
            k = ++t.top;
        }
    } else {
        int32_t step = float4 ? 4 : 2;
        int32_t p = (float4 || n % 2 == 0) ? 0 : 1;
        for (int32_t c = n + p; c <= t.top; c += step) {
            bool allFree = true;
            for (int32_t i = c - n + 1; i <= c; ++i) {
                if (t.entries[i] != nullptr) {
                    allFree = false;
                    break;
                }
            }
            if (allFree) {
                k = c;
                break;
            }
        }
        if (k < 0) {
            int32_t pad = float4 ? ((-t.top) % 4 + 4) % 4 : (t.top + n) % 2;
            if (StackSlotTable::kSlots - t.top < n + pad) {
                setError(kErrorNoStackSlot);
                return false;
            }
            for (int32_t i = t.top + 1; i <= t.top + pad; ++i) {
                t.entries[i] = nullptr;
            }
            t.top += pad + n;
            k = t.top;
        }
    }
    for (int32_t i = k - n + 1; i <= k; ++i) {
        t.entries[i] = ins;
    }
    insbits::update(ins, insbits::kSlotMask, insbits::kHasSlots | static_cast<uint64_t>(k) << 11);
    return true;
}

int32_t NativeAssembler::slotDisplacement(LirIns* ins) {
    if (!insbits::hasSlots(ins)) {
        reserveSlots(ins);
    }
    return -4 * insbits::slot(ins);
}

bool NativeAssembler::isRematerialisable(const LirIns* ins) const {
    if (ins == nullptr) {
        return false;
    }
    L op = ins->opcode();
    if (op == L::StackAlloc) {
        return true;
    }
    if (op == L::ImmI32 || op == L::ImmQuad) {
        return !ins->isUntrusted() || isImmediateIn8(ins);
    }
    if (lirIsConstant(op)) {
        return true;
    }
    if (op == L::AddI32 || op == L::AddQuad) {
        LirIns* a = ins->operand(1);
        LirIns* b = ins->operand(2);
        if (!insbits::inReg(a) || isVector(insbits::reg(a)) || insbits::reg(a) == r12) {
            return false;
        }
        if (op == L::AddI32 && b->opcode() == L::ImmI32) {
            return !b->isUntrusted() || isImmediateIn8(b);
        }
        if (op == L::AddQuad && b->opcode() == L::ImmQuad && X64Emitter::fitsIn32(b->immQuad())) {
            return !b->isUntrusted() || isImmediateIn8(b);
        }
    }
    return false;
}

bool NativeAssembler::reloadsWithoutSlot(const LirIns* ins) {
    switch (ins->opcode()) {
    case L::ImmI32:
    case L::ImmQuad: return !ins->isUntrusted() || isImmediateIn8(ins);
    case L::ImmFloat:
    case L::ImmDouble: return !ins->isUntrusted();
    case L::ImmFloat4: return true;
    default: return false;
    }
}

void NativeAssembler::emitReload(LirIns* ins, int reg) {
    L op = ins->opcode();
    bool trustedInt = (op == L::ImmI32 || op == L::ImmQuad) && (!ins->isUntrusted() || isImmediateIn8(ins));
    if (op == L::ImmI32 && trustedInt) {
        emitTemplate(op1(0xB8), reg, kNoReg, 4, ins->immI32());
        return;
    }
    if (op == L::ImmQuad && trustedInt) {
        emitConstQuad(reg, ins->immQuad(), false, false, kNoReg);
        return;
    }
    if (op == L::StackAlloc) {
        emitMemory(op1(0x8D, true), reg, slotDisplacement(ins), rbp);
        return;
    }
    if ((op == L::ImmFloat || op == L::ImmDouble) && !ins->isUntrusted()) {
        emitFloatConstant(ins, reg, false);
        return;
    }
    if (op == L::ImmFloat4) {
        emitFloatConstant(ins, reg, false);
        return;
    }
    if ((op == L::AddI32 || op == L::AddQuad) && isRematerialisable(ins)) {
        LirIns* b = ins->operand(2);
        int32_t imm = op == L::AddI32 ? b->immI32() : static_cast<int32_t>(b->immQuad());
        emitMemory(op1(0x8D, op == L::AddQuad), reg, imm, insbits::reg(ins->operand(1)));
        return;
    }
    int32_t disp = slotDisplacement(ins);
    switch (ins->resultType()) {
    case kLirQuad: emitMemory(op1(0x8B, true), reg, disp, rbp); break;
    case kLirDouble: emitMemory(op2(0x0F, 0x10, false, 0xF2), reg, disp, rbp); break;
    case kLirFloat: emitMemory(op2(0x0F, 0x10, false, 0xF3), reg, disp, rbp); break;
    case kLirFloat4: emitMemory(op2(0x0F, 0x10), reg, disp, rbp); break;
    default: emitMemory(op1(0x8B), reg, disp, rbp); break;
    }
}

void NativeAssembler::emitSpill(int reg, int32_t disp, int slots) {
    if (!isVector(reg)) {
        emitMemory(op1(0x89, slots == 2), reg, disp, rbp);
    } else if (slots == 2) {
        emitMemory(op2(0x0F, 0x11, false, 0xF2), reg, disp, rbp);
    } else if (slots == 4) {
        emitMemory(op2(0x0F, 0x11), reg, disp, rbp);
    } else {
        emitMemory(op2(0x0F, 0x11, false, 0xF3), reg, disp, rbp);
    }
}

void NativeAssembler::pinKeptValues(uint32_t excluded) {
    for (LirIns* saved : m_unit->buffer->savedRegisterParams) {
        if (saved != nullptr && !insbits::hasSlots(saved)) {
            reserveSlots(saved);
        }
    }
    for (KeepNode* node = m_keeps; node != nullptr; node = node->next) {
        LirIns* value = node->keep->operand(1);
        L op = node->keep->opcode();
        if (value->opcode() != L::ImmFloat4 && !insbits::hasSlots(value)) {
            reserveSlots(value);
        }
        if (!lirIsConstant(value->opcode())) {
            uint32_t cls = (op == L::KeepI32 || op == L::KeepQuad) ? kGeneralMask : kVectorMask;
            registerFor(value, cls & ~excluded);
        }
    }
    m_keeps = nullptr;
}

namespace {
struct Remembered {
    LirIns* value;
    int reg;
};
}  // namespace

void NativeAssembler::alignToSnapshot(const LabelSnapshot& snapshot) {
    Remembered list[32];
    int count = 0;
    for (int r = 0; r < 32; ++r) {
        LirIns* current = m_regs.active[r];
        LirIns* wanted = snapshot.state.active[r];
        if (current == wanted) {
            continue;
        }
        if (wanted != nullptr) {
            if (current != nullptr) {
                evict(current);
            }
            list[count++] = {wanted, r};
        }
    }
    for (int i = 0; i < count; ++i) {
        registerForExactly(list[i].value, list[i].reg);
    }
}

void NativeAssembler::matchSnapshot(const LabelSnapshot& snapshot) {
    Remembered list[32];
    int count = 0;
    for (int r = 31; r >= 0; --r) {
        LirIns* current = m_regs.active[r];
        LirIns* wanted = snapshot.state.active[r];
        if (current == wanted) {
            continue;
        }
        if (current != nullptr) {
            evict(current);
        }
        if (wanted != nullptr) {
            list[count++] = {wanted, r};
        }
    }
    for (int i = 0; i < count; ++i) {
        registerForExactly(list[i].value, list[i].reg);
    }
}

void NativeAssembler::clearScratchForCall(uint32_t resultMask) {
    for (int r = 0; r < 16; ++r) {
        LirIns* holder = m_regs.active[r];
        if (holder != nullptr && (bit(r) & kCalleeSavedMask) != 0 && (bit(r) & resultMask) == 0 &&
            isRematerialisable(holder)) {
            evict(holder);
        }
    }
    for (int r = 0; r < 32; ++r) {
        if (m_regs.active[r] != nullptr && (bit(r) & kCalleeSavedMask) == 0 && (bit(r) & resultMask) == 0) {
            evict(m_regs.active[r]);
        }
    }
}

void NativeAssembler::emitFrameSetup() {
    int32_t n = (m_outgoingBytes + 4 * m_slots->top + 19) & ~15;
    if (fitsIn8(n)) {
        emitWithImm8(op1(0x83, true), 5, rsp, static_cast<int8_t>(n));
    } else {
        emitWithImm32(op1(0x81, true), 5, rsp, n);
    }
    m_unit->backEnd[1] = reinterpret_cast<uintptr_t>(m_pos);
    emitTemplate(op1(0x8B, true), rbp, rsp);  // mov rbp, rsp
    emitTemplate(op1(0x50), rbp, kNoReg);     // push rbp
}
