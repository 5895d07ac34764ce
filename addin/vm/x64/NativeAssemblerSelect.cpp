// Instruction selection for integers, quads, compares, choose, memory access and the vector
// registers' types (double, float, float4).
#include "vm/x64/NativeAssembler.h"

#include <cstring>

using namespace x64;
using L = LirOpcode;

namespace {

bool isQuadOp(L op) {
    return (op >= L::AddQuad && op <= L::ShrQuad) || op == L::AddQuadOrJump || op == L::SubQuadOrJump;
}

// The immediate a second operand folds to, when it may.
bool foldsToImmediate(const LirIns* b, bool quad, int32_t& imm) {
    if (!quad && b->opcode() == L::ImmI32) {
        imm = b->immI32();
    } else if (quad && b->opcode() == L::ImmQuad && X64Emitter::fitsIn32(b->immQuad())) {
        imm = static_cast<int32_t>(b->immQuad());
    } else {
        return false;
    }
    return !b->isUntrusted() || X64Emitter::fitsIn8(imm);
}

bool isMarkedImmediate(const LirIns* b, bool quad, int32_t& imm) {
    if (!b->isUntrusted()) {
        return false;
    }
    if (!quad && b->opcode() == L::ImmI32) {
        imm = b->immI32();
        return true;
    }
    if (quad && b->opcode() == L::ImmQuad && X64Emitter::fitsIn32(b->immQuad())) {
        imm = static_cast<int32_t>(b->immQuad());
        return true;
    }
    return false;
}

struct ArithForm {
    uint8_t rr;     // op r, r/m
    uint8_t digit;  // /digit of 81 and 83
    bool mul;
};

ArithForm arithForm(L op) {
    switch (op) {
    case L::AddI32:
    case L::AddI32OrExit:
    case L::AddI32OrJump:
    case L::AddQuad:
    case L::AddQuadOrJump: return {0x03, 0, false};
    case L::SubI32:
    case L::SubI32OrExit:
    case L::SubI32OrJump:
    case L::SubQuad:
    case L::SubQuadOrJump: return {0x2B, 5, false};
    case L::AndI32:
    case L::AndQuad: return {0x23, 4, false};
    case L::OrI32:
    case L::OrQuad: return {0x0B, 1, false};
    case L::XorI32:
    case L::XorQuad: return {0x33, 6, false};
    default: return {0, 0, true};
    }
}

bool isOverflowChecked(L op) { return op >= L::AddI32OrExit && op <= L::SubQuadOrJump; }

uint8_t scalarPrefix(uint32_t type) { return type == kLirDouble ? 0xF2 : type == kLirFloat ? 0xF3 : 0; }

uint32_t classOf(uint32_t type) {
    return type == kLirDouble || type == kLirFloat || type == kLirFloat4 ? kVectorMask : kGeneralMask;
}

alignas(16) const uint8_t kDoubleSignMask[16] = {0, 0, 0, 0, 0, 0, 0, 0x80};
alignas(16) const uint8_t kFloatSignMask[16] = {0, 0, 0, 0x80};
alignas(16) const uint8_t kFloat4SignMask[16] = {0, 0, 0, 0x80, 0, 0, 0, 0x80, 0, 0, 0, 0x80, 0, 0, 0, 0x80};

}  // namespace

void NativeAssembler::placeFirstOperand(LirIns* lhs, int reg) {
    if (insbits::inReg(lhs)) {
        int f = insbits::reg(lhs);
        if (f != reg) {
            emitMove(reg, f);
        }
    } else {
        assignRegister(lhs, reg);
    }
}

void NativeAssembler::genBinaryInt(LirIns* ins) {
    L op = ins->opcode();
    bool quad = isQuadOp(op);
    LirIns* a = ins->operand(1);
    LirIns* b = ins->operand(2);
    ArithForm form = arithForm(op);
    int32_t imm = 0;
    bool fold = foldsToImmediate(b, quad, imm);
    bool split = false;
    if (!fold && !form.mul && !isOverflowChecked(op) && isMarkedImmediate(b, quad, imm)) {
        // A disguised immediate: two parts that combine to the value.
        split = true;
        if (quad && (op == L::AddQuad || op == L::SubQuad)) {
            split = X64Emitter::fitsIn32(static_cast<int64_t>(imm) - static_cast<int32_t>(blindKey));
        }
    }
    if (form.mul && fold) {
        int r = resultRegister(ins, kGeneralMask);
        releaseValue(ins);
        int ra = registerFor(a, kGeneralMask);
        emitWithImm32(op1(0x69), r, ra, imm);
        return;
    }
    int rb = kNoReg;
    if (!fold && !split && b != a) {
        rb = registerFor(b, kGeneralMask);
    }
    int r = resultRegister(ins, kGeneralMask & ~(rb == kNoReg ? 0 : bit(rb)));
    int rhs = b == a ? r : rb;
    if (fold) {
        if (X64Emitter::fitsIn8(imm)) {
            emitWithImm8(op1(0x83, quad), form.digit, r, static_cast<int8_t>(imm));
        } else {
            emitWithImm32(op1(0x81, quad), form.digit, r, imm);
        }
    } else if (split) {
        uint32_t k = blindKey;
        uint32_t v = static_cast<uint32_t>(imm);
        uint32_t first;
        uint32_t second;
        switch (form.digit) {
        case 0:
        case 5:
            first = v - k;
            second = k;
            break;
        case 4:
            first = v | k;
            second = v | ~k;
            break;
        case 1:
            first = v & ~k;
            second = v & k;
            break;
        default:
            first = v ^ k;
            second = k;
            break;
        }
        emitWithImm32(op1(0x81, quad), form.digit, r, static_cast<int32_t>(second));
        emitWithImm32(op1(0x81, quad), form.digit, r, static_cast<int32_t>(first));
    } else if (form.mul) {
        emitTemplate(op2(0x0F, 0xAF, quad), r, rhs);
    } else {
        emitTemplate(op1(form.rr, quad), r, rhs);
    }
    releaseValue(ins);
    placeFirstOperand(a, r);
}

void NativeAssembler::genShift(LirIns* ins) {
    L op = ins->opcode();
    bool quad = op >= L::ShlQuad;
    uint8_t digit = (op == L::ShlI32 || op == L::ShlQuad) ? 4 : (op == L::SarI32 || op == L::SarQuad) ? 7 : 5;
    LirIns* a = ins->operand(1);
    LirIns* count = ins->operand(2);
    int r;
    if (count->opcode() == L::ImmI32) {
        r = resultRegister(ins, kGeneralMask);
        emitWithImm8(op1(0xC1, quad), digit, r, static_cast<int8_t>(count->immI32() & 63));
    } else if (count == a) {
        r = resultRegister(ins, bit(rcx));
        emitTemplate(op1(0xD3, quad), digit, r);
    } else {
        registerForExactly(count, rcx);
        r = resultRegister(ins, kGeneralMask & ~bit(rcx));
        emitTemplate(op1(0xD3, quad), digit, r);
    }
    releaseValue(ins);
    placeFirstOperand(a, r);
}

void NativeAssembler::genDivMod(LirIns* ins) {
    LirIns* div = ins->opcode() == L::ModI32 ? ins->operand(1) : ins;
    LirIns* a = div->operand(1);
    LirIns* b = div->operand(2);
    if (ins->opcode() == L::ModI32) {
        resultRegister(ins, bit(rdx));
        if (insbits::inReg(div) || insbits::hasSlots(div)) {
            resultRegister(div, bit(rax));
        } else {
            evictRegister(rax);
        }
    } else {
        evictRegister(rdx);
        resultRegister(ins, bit(rax));
    }
    int rb = registerFor(b, kGeneralMask & ~(bit(rax) | bit(rdx)));
    emitTemplate(op1(0xF7), 7, rb);           // idiv
    emitWithImm8(op1(0xC1), 7, rdx, 31);      // sar edx, 31
    emitTemplate(op1(0x8B, true), rdx, rax);  // mov rdx, rax
    releaseValue(ins);
    releaseValue(div);
    placeFirstOperand(a, rax);
}

void NativeAssembler::genUnaryInt(LirIns* ins) {
    int r = resultRegister(ins, kGeneralMask);
    emitTemplate(op1(0xF7), ins->opcode() == L::NegI32 ? 3 : 2, r);
    releaseValue(ins);
    placeFirstOperand(ins->operand(1), r);
}

void NativeAssembler::genIntConversion(LirIns* ins) {
    LirIns* a = ins->operand(1);
    int r = resultRegister(ins, kGeneralMask);
    releaseValue(ins);
    int src = insbits::inReg(a) ? insbits::reg(a) : r;
    if (ins->opcode() == L::I32ToQuad) {
        emitTemplate(op1(0x63, true), r, src);
    } else {
        emitTemplate(op1(0x8B), r, src);
    }
    if (src == r) {
        assignRegister(a, r);
    } else {
        registerFor(a, bit(src));
    }
}

Cond NativeAssembler::conditionOf(L compare) {
    if (!lirIsComparison(compare)) {
        return kNE;
    }
    unsigned n = static_cast<uint8_t>(compare);
    if (compare >= L::EqDouble && compare <= L::GeFloat) {
        unsigned kind = n >= 89 ? n - 89 : n - 83;
        return kind == 0 ? kE : (kind == 1 || kind == 2) ? kA : kAE;
    }
    if (compare == L::EqFloat4) {
        return kE;
    }
    unsigned kind = n >= 73 ? n - 73 : n - 63;
    static const Cond kConds[9] = {kE, kL, kG, kLE, kGE, kB, kA, kBE, kAE};
    return kConds[kind];
}

Cond NativeAssembler::genCompare(LirIns* cond, uint32_t avoid) {
    L op = cond->opcode();
    if (!lirIsComparison(op)) {
        // A plain integer used as a condition: true when not zero.
        int ra = registerFor(cond, kGeneralMask & ~avoid);
        emitWithImm8(op1(0x83), 7, ra, 0);
        return kNE;
    }
    LirIns* a = cond->operand(1);
    LirIns* b = cond->operand(2);
    if (op >= L::EqDouble && op <= L::GeFloat) {
        bool isFloat = op >= L::EqFloat;
        unsigned kind = static_cast<uint8_t>(op) - (isFloat ? 89 : 83);
        if (kind == 1 || kind == 3) {
            std::swap(a, b);
        }
        int ra = registerFor(a, kVectorMask & ~avoid);
        int rb = a == b ? ra : registerFor(b, kVectorMask & ~avoid & ~bit(ra));
        emitTemplate(op2(0x0F, 0x2E, false, isFloat ? 0 : 0x66), ra, rb);
        return conditionOf(op);
    }
    if (op == L::EqFloat4) {
        int ra = registerFor(a, kVectorMask & ~avoid);
        int rb = a == b ? ra : registerFor(b, kVectorMask & ~avoid & ~bit(ra));
        int v = tempRegister(kVectorMask & ~avoid & ~bit(ra) & ~bit(rb));
        int t = tempRegister(kGeneralMask & ~avoid);
        emitWithImm8(op1(0x83), 7, t, 0);
        emitTemplate(op2(0x0F, 0xD7, false, 0x66), t, v);
        emitTemplate(op2(0x0F, 0xC2), v, rb, 1, 4);
        emitMove(v, ra);
        return kE;
    }
    bool quad = op >= L::EqQuad;
    int32_t imm = 0;
    if (foldsToImmediate(b, quad, imm)) {
        int ra = registerFor(a, kGeneralMask & ~avoid);
        if (X64Emitter::fitsIn8(imm)) {
            emitWithImm8(op1(0x83, quad), 7, ra, static_cast<int8_t>(imm));
        } else {
            emitWithImm32(op1(0x81, quad), 7, ra, imm);
        }
        return conditionOf(op);
    }
    int ra;
    int rb;
    if (a == b) {
        ra = rb = registerFor(a, kGeneralMask & ~avoid);
    } else if (insbits::inReg(b) && !isVector(insbits::reg(b)) && (bit(insbits::reg(b)) & avoid) == 0) {
        rb = registerFor(b, kGeneralMask & ~avoid);
        ra = registerFor(a, kGeneralMask & ~avoid & ~bit(rb));
    } else {
        ra = registerFor(a, kGeneralMask & ~avoid);
        rb = registerFor(b, kGeneralMask & ~avoid & ~bit(ra));
    }
    emitTemplate(op1(0x3B, quad), ra, rb);
    return conditionOf(op);
}

void NativeAssembler::genCompareValue(LirIns* ins) {
    L op = ins->opcode();

    if (op == L::EqDouble || op == L::EqFloat) {
        int r = resultRegister(ins, 0x000F);
        Op movzx = op2(0x0F, 0xB6);
        emitTemplate(movzx, r, r);
        emitTemplate(op1(0x22), r, r + 4);              // and r8, r8h
        emitTemplate(op2(0x0F, 0x90 | kNP), 0, r + 4);  // setnp r8h
        emitTemplate(op2(0x0F, 0x90 | kE), 0, r);
        genCompare(ins, bit(r));
        releaseValue(ins);
        return;
    }
    int r = resultRegister(ins, kGeneralMask);
    Op movzx = op2(0x0F, 0xB6);
    movzx.byteRegs = true;
    emitTemplate(movzx, r, r);
    Op setcc = op2(0x0F, static_cast<uint8_t>(0x90 | conditionOf(op)));
    setcc.byteRegs = true;
    emitTemplate(setcc, 0, r);
    genCompare(ins, bit(r));
    releaseValue(ins);
}

void NativeAssembler::genChoose(LirIns* ins) {
    L op = ins->opcode();
    LirIns* cond = ins->operand(1);
    LirIns* ifTrue = ins->operand(2);
    LirIns* ifFalse = ins->operand(3);
    if (op == L::ChooseI32 || op == L::ChooseQuad) {
        int r = resultRegister(ins, kGeneralMask);
        int c = registerFor(ifFalse, kGeneralMask & ~bit(r));
        Cond cc = conditionOf(cond->opcode());
        emitTemplate(op2(0x0F, static_cast<uint8_t>(0x40 | invert(cc)), op == L::ChooseQuad), r, c);
        releaseValue(ins);
        placeFirstOperand(ifTrue, r);
        genCompare(cond, bit(r) | bit(c));
        return;
    }
    int r = resultRegister(ins, kVectorMask);
    int c = registerFor(ifFalse, kVectorMask & ~bit(r));
    uint8_t* end = m_pos;
    emitMove(r, c);
    uint8_t* sites[2];
    emitCondBranch(cond->opcode(), true, end, sites);
    releaseValue(ins);
    placeFirstOperand(ifTrue, r);
    genCompare(cond, bit(r) | bit(c));
}

void NativeAssembler::genImmediate(LirIns* ins) {
    int r = resultRegister(ins, kGeneralMask);
    if (ins->opcode() == L::ImmI32) {
        emitConstI32(r, ins->immI32(), true, ins->isUntrusted());
    } else {
        int temp = X64Emitter::quadNeedsTemp(ins->immQuad(), ins->isUntrusted()) ? tempRegister(kGeneralMask & ~bit(r))
                                                                                 : kNoReg;
        emitConstQuad(r, ins->immQuad(), true, ins->isUntrusted(), temp);
    }
    releaseValue(ins);
}

int NativeAssembler::memoryBase(LirIns* base, int32_t& disp, uint32_t allow) {
    if (base->opcode() == L::StackAlloc) {
        disp += slotDisplacement(base);
        return rbp;
    }
    return registerFor(base, allow & kBaseRegisterMask & kGeneralMask);
}

NativeAssembler::BlindedBase NativeAssembler::blindDisplacement(LirIns* access, bool immediateStore, int base,
                                                                bool baseLivesOn, int32_t& disp, uint32_t avoid) {
    BlindedBase plan{false, base, base};
    if (!access->isUntrusted() || (!immediateStore && disp >= -4096 && disp <= 4095)) {
        return plan;
    }
    int64_t moved = static_cast<int64_t>(disp) + static_cast<int32_t>(blindKey);
    if (!X64Emitter::fitsIn32(moved)) {
        return plan;  // left plain rather than wrong
    }
    plan.on = true;
    if (baseLivesOn || base == rsp || base == rbp) {
        plan.through = tempRegister(kGeneralMask & ~bit(r12) & ~bit(base) & ~avoid);
    }
    disp = static_cast<int32_t>(moved);
    return plan;
}

void NativeAssembler::emitBlindedBase(const BlindedBase& plan) {
    if (!plan.on) {
        return;
    }
    emitWithImm32(op1(0x81, true), 5, plan.through, static_cast<int32_t>(blindKey));
    if (plan.through != plan.base) {
        emitMove(plan.through, plan.base);
    }
}

void NativeAssembler::genLoad(LirIns* ins) {
    L op = ins->opcode();
    uint32_t type = ins->resultType();
    int r = resultRegister(ins, classOf(type));
    int32_t disp = LirIns::accessDisplacement(ins->loadAccess());
    bool baseLivesOn = insbits::inReg(ins->loadBase());
    int realBase = memoryBase(ins->loadBase(), disp, ~bit(r));
    BlindedBase plan = blindDisplacement(ins, false, realBase, baseLivesOn, disp, bit(r));
    int base = plan.through;
    switch (op) {
    case L::LoadI8: emitMemory(op2(0x0F, 0xBE), r, disp, base); break;
    case L::LoadI16: emitMemory(op2(0x0F, 0xBF), r, disp, base); break;
    case L::LoadU8: emitMemory(op2(0x0F, 0xB6), r, disp, base); break;
    case L::LoadU16: emitMemory(op2(0x0F, 0xB7), r, disp, base); break;
    case L::LoadI32: emitMemory(op1(0x8B), r, disp, base); break;
    case L::LoadQuad: emitMemory(op1(0x8B, true), r, disp, base); break;
    case L::LoadDouble: emitMemory(op2(0x0F, 0x10, false, 0xF2), r, disp, base); break;
    case L::LoadFloat: emitMemory(op2(0x0F, 0x10, false, 0xF3), r, disp, base); break;
    case L::LoadFloatAsDouble:
        emitTemplate(op2(0x0F, 0x5A, false, 0xF3), r, r);
        emitMemory(op2(0x0F, 0x10, false, 0xF3), r, disp, base);
        break;
    default: emitMemory(op2(0x0F, 0x10), r, disp, base); break;
    }
    emitBlindedBase(plan);
    releaseValue(ins);
}

void NativeAssembler::genStore(LirIns* ins) {
    L op = ins->opcode();
    LirIns* value = ins->storeValue();
    LirIns* baseIns = ins->storeBase();
    int32_t disp = LirIns::accessDisplacement(ins->storeAccess());
    bool quad = op == L::StoreQuad;
    int32_t imm = 0;
    bool immediate = op <= L::StoreQuad && foldsToImmediate(value, quad, imm);
    if (immediate) {
        bool baseLivesOn = insbits::inReg(baseIns);
        int realBase = memoryBase(baseIns, disp, kGeneralMask);
        BlindedBase plan = blindDisplacement(ins, true, realBase, baseLivesOn, disp, 0);
        int base = plan.through;
        switch (op) {
        case L::StoreI8: emitMemory(op1(0xC6), 0, disp, base, 1, imm); break;
        case L::StoreI16: emitMemory(op1(0xC7, false, 0x66), 0, disp, base, 2, imm); break;
        default: emitMemory(op1(0xC7, quad), 0, disp, base, 4, imm); break;
        }
        emitBlindedBase(plan);
        return;
    }
    uint32_t valueMask = op == L::StoreI8 ? 0xFF0F : op <= L::StoreQuad ? kGeneralMask : kVectorMask;
    bool baseLivesOn = insbits::inReg(baseIns);
    int rv = registerFor(value, valueMask);
    int realBase;
    if (baseIns == value && (bit(rv) & kBaseRegisterMask) != 0) {
        realBase = rv;
        baseLivesOn = true;  // the same register is the stored value
    } else {
        realBase = memoryBase(baseIns, disp, kGeneralMask & ~bit(rv));
    }
    BlindedBase plan = blindDisplacement(ins, false, realBase, baseLivesOn, disp, bit(rv));
    int base = plan.through;
    switch (op) {
    case L::StoreI8: {
        Op form = op1(0x88);
        form.byteRegs = true;
        emitMemory(form, rv, disp, base);
        break;
    }
    case L::StoreI16: emitMemory(op1(0x89, false, 0x66), rv, disp, base); break;
    case L::StoreI32: emitMemory(op1(0x89), rv, disp, base); break;
    case L::StoreQuad: emitMemory(op1(0x89, true), rv, disp, base); break;
    case L::StoreDouble: emitMemory(op2(0x0F, 0x11, false, 0xF2), rv, disp, base); break;
    case L::StoreDoubleAsFloat: {
        int t = tempRegister(kVectorMask & ~bit(rv));
        emitMemory(op2(0x0F, 0x11, false, 0xF3), t, disp, base);
        emitTemplate(op2(0x0F, 0x5A, false, 0xF2), t, rv);
        emitTemplate(op2(0x0F, 0x57), t, t);
        break;
    }
    case L::StoreFloat: emitMemory(op2(0x0F, 0x11, false, 0xF3), rv, disp, base); break;
    default: emitMemory(op2(0x0F, 0x11), rv, disp, base); break;
    }
    emitBlindedBase(plan);
}

void NativeAssembler::genBinaryFloat(LirIns* ins) {
    L op = ins->opcode();
    uint32_t type = ins->resultType();
    static const uint8_t kCodes[4] = {0x58, 0x5C, 0x59, 0x5E};
    unsigned n = static_cast<uint8_t>(op);
    unsigned kind = type == kLirDouble ? n - 119 : type == kLirFloat ? n - 127 : n - 134;
    LirIns* a = ins->operand(1);
    LirIns* b = ins->operand(2);
    int rb = b == a ? kNoReg : registerFor(b, kVectorMask);
    int r = resultRegister(ins, kVectorMask & ~(rb == kNoReg ? 0 : bit(rb)));
    emitTemplate(op2(0x0F, kCodes[kind], false, scalarPrefix(type)), r, rb == kNoReg ? r : rb);
    releaseValue(ins);
    placeFirstOperand(a, r);
}

void NativeAssembler::genNegFloat(LirIns* ins) {
    L op = ins->opcode();
    LirIns* a = ins->operand(1);
    const uint8_t* mask = op == L::NegDouble ? kDoubleSignMask : op == L::NegFloat ? kFloatSignMask : kFloat4SignMask;
    int r = resultRegister(ins, kVectorMask);
    auto address = reinterpret_cast<intptr_t>(mask);
    Op xorps = op2(0x0F, 0x57);
    if (X64Emitter::fitsIn32(address)) {
        emitAbsolute(xorps, r, static_cast<int32_t>(address));
    } else if (!farBranchesOnly && X64Emitter::fitsIn32(X64Emitter::distance(mask, m_pos) + 64)) {
        emitRipRelative(xorps, r, mask);
    } else {
        uint32_t keep = bit(r) | (insbits::inReg(a) ? bit(insbits::reg(a)) : 0);
        int v = tempRegister(kVectorMask & ~keep);
        int g = tempRegister(kGeneralMask);
        emitTemplate(xorps, r, v);
        if (op == L::NegDouble) {
            emitMove(v, g);
            emitConstQuad(g, INT64_MIN, true, false, kNoReg);
        } else {
            if (op == L::NegFloat4) {
                emitTemplate(op2(0x0F, 0x70, false, 0x66), v, v, 1, 0);
            }
            emitTemplate(op2(0x0F, 0x6E, false, 0x66), v, g);
            emitConstI32(g, INT32_MIN, true, false);
        }
    }
    releaseValue(ins);
    placeFirstOperand(a, r);
}

void NativeAssembler::genFloatConversion(LirIns* ins) {
    L op = ins->opcode();
    LirIns* a = ins->operand(1);
    uint32_t resultClass = classOf(ins->resultType());
    uint32_t sourceClass = classOf(a->resultType());
    int r = resultRegister(ins, resultClass);
    int s = registerFor(a, sourceClass & ~bit(r));
    Op xorps = op2(0x0F, 0x57);
    switch (op) {
    case L::I32ToDouble:
        emitTemplate(op2(0x0F, 0x2A, false, 0xF2), r, s);
        emitTemplate(xorps, r, r);
        break;
    case L::QuadToDouble:
        emitTemplate(op2(0x0F, 0x2A, true, 0xF2), r, s);
        emitTemplate(xorps, r, r);
        break;
    case L::U32ToDouble:
        emitTemplate(op2(0x0F, 0x2A, true, 0xF2), r, s);
        emitTemplate(xorps, r, r);
        mov32(s, s);
        break;
    case L::I32ToFloat:
        emitTemplate(op2(0x0F, 0x2A, false, 0xF3), r, s);
        emitTemplate(xorps, r, r);
        break;
    case L::U32ToFloat:
        emitTemplate(op2(0x0F, 0x2A, true, 0xF3), r, s);
        emitTemplate(xorps, r, r);
        mov32(s, s);
        break;
    case L::FloatToDouble:
        emitTemplate(op2(0x0F, 0x5A, false, 0xF3), r, s);
        emitTemplate(xorps, r, r);
        break;
    case L::DoubleToFloat:
        emitTemplate(op2(0x0F, 0x5A, false, 0xF2), r, s);
        emitTemplate(xorps, r, r);
        break;
    case L::DoubleToI32: emitTemplate(op2(0x0F, 0x2C, false, 0xF2), r, s); break;
    case L::FloatToI32: emitTemplate(op2(0x0F, 0x2C, false, 0xF3), r, s); break;
    case L::DoubleBitsToQuad: emitTemplate(op2(0x0F, 0x7E, true, 0x66), s, r); break;
    default:  // QuadBitsToDouble
        emitTemplate(op2(0x0F, 0x6E, true, 0x66), r, s);
        break;
    }
    releaseValue(ins);
}

void NativeAssembler::genFloat4Lanes(LirIns* ins) {
    L op = ins->opcode();
    uint8_t selector = 0;
    switch (op) {
    case L::Float4Y: selector = 0x55; break;
    case L::Float4Z: selector = 0xAA; break;
    case L::Float4W: selector = 0xFF; break;
    case L::SwizzleFloat4: selector = ins->swizzleSelector(); break;
    default: break;
    }
    int r = resultRegister(ins, kVectorMask);
    releaseValue(ins);
    int s = registerFor(ins->operand(1), kVectorMask);
    emitTemplate(op2(0x0F, 0x70, false, 0x66), r, s, 1, selector);
}

void NativeAssembler::genMakeFloat4(LirIns* ins) {
    LirIns* x = ins->operand(1);
    LirIns* y = ins->operand(2);
    LirIns* z = ins->operand(3);
    LirIns* w = ins->operand(4);
    int r = resultRegister(ins, kVectorMask);
    int rz = registerFor(z, kVectorMask & ~bit(r));
    int rw = registerFor(w, kVectorMask & ~bit(r) & ~bit(rz));
    int ry = registerFor(y, kVectorMask & ~bit(r) & ~bit(rz) & ~bit(rw));
    int c = tempRegister(kVectorMask & ~(bit(r) | bit(rz) | bit(rw) | bit(ry)));
    Op unpck = op2(0x0F, 0x14);
    emitTemplate(unpck, r, c);
    emitTemplate(unpck, c, rw);
    emitMove(c, ry);
    emitTemplate(unpck, r, rz);
    releaseValue(ins);
    placeFirstOperand(x, r);
}

const uint8_t* NativeAssembler::float4Copy(const LirFloat4& value) {
    uint8_t key[16];
    std::memcpy(key, &value, 16);
    if (void* found = m_constants.find16(key)) {
        return static_cast<const uint8_t*>(found);
    }
    auto* copy = static_cast<uint8_t*>(m_data.alloc(16));
    std::memcpy(copy, key, 16);
    m_constants.put16(m_tables, key, copy);
    return copy;
}

void NativeAssembler::emitFloatConstant(LirIns* ins, int reg, bool mayClobberFlags) {
    L op = ins->opcode();
    Op xorps = op2(0x0F, 0x57);
    bool untrusted = ins->isUntrusted();
    auto viaGeneral = [&](uint64_t bits, bool wide) {
        int g = tempRegister(kGeneralMask);
        if (wide) {
            emitTemplate(op2(0x0F, 0x6E, true, 0x66), reg, g);
            int temp = X64Emitter::quadNeedsTemp(static_cast<int64_t>(bits), untrusted)
                           ? tempRegister(kGeneralMask & ~bit(g))
                           : kNoReg;
            emitConstQuad(g, static_cast<int64_t>(bits), mayClobberFlags, untrusted, temp);
        } else {
            emitTemplate(op2(0x0F, 0x6E, false, 0x66), reg, g);
            emitConstI32(g, static_cast<int32_t>(bits), mayClobberFlags, untrusted);
        }
    };
    if (op == L::ImmDouble) {
        uint64_t bits;
        double d = ins->immDouble();
        std::memcpy(&bits, &d, 8);
        if (bits == 0 && mayClobberFlags) {
            emitTemplate(xorps, reg, reg);
        } else {
            viaGeneral(bits, true);
        }
        return;
    }
    if (op == L::ImmFloat) {
        uint32_t bits;
        float f = ins->immFloat();
        std::memcpy(&bits, &f, 4);
        if (bits == 0 && mayClobberFlags) {
            emitTemplate(xorps, reg, reg);
        } else {
            viaGeneral(bits, false);
        }
        return;
    }
    LirFloat4 value = ins->immFloat4();
    uint64_t halves[2];
    std::memcpy(halves, &value, 16);
    if (halves[0] == 0 && halves[1] == 0 && mayClobberFlags) {
        emitTemplate(xorps, reg, reg);
        return;
    }
    if (halves[1] == 0 && !untrusted) {
        viaGeneral(halves[0], true);
        return;
    }
    const uint8_t* copy = float4Copy(value);
    Op load = (reinterpret_cast<uintptr_t>(copy) & 15) == 0 ? op2(0x0F, 0x28) : op2(0x0F, 0x10);
    if (!farBranchesOnly && X64Emitter::fitsIn32(X64Emitter::distance(copy, m_pos) + 64) &&
        X64Emitter::fitsIn32(X64Emitter::distance(copy, m_pos) - 64)) {
        emitRipRelative(load, reg, copy);
        return;
    }
    int g = tempRegister(kGeneralMask & ~bit(r12) & ~bit(rbp));
    emitMemory(load, reg, 0, g);
    emitConstQuad(g, static_cast<int64_t>(reinterpret_cast<uintptr_t>(copy)), mayClobberFlags, false, kNoReg);
}
