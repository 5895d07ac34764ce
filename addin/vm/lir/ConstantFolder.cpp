#include "vm/lir/ConstantFolder.h"

#include <cmath>
#include <cstring>

namespace {

using Op = LirOpcode;

bool is(const LirIns* ins, Op op) { return ins->opcode() == op; }
bool isImmI32(const LirIns* ins) { return is(ins, Op::ImmI32); }
bool isImmQuad(const LirIns* ins) { return is(ins, Op::ImmQuad); }
bool isImmI32Value(const LirIns* ins, int32_t value) { return isImmI32(ins) && ins->immI32() == value; }

template <class To, class From>
To bits(From value) {
    static_assert(sizeof(To) == sizeof(From));
    To result;
    std::memcpy(&result, &value, sizeof result);
    return result;
}

bool inI32(int64_t value) { return value >= INT32_MIN && value <= INT32_MAX; }

bool isCommutative(Op op) {
    switch (op) {
    case Op::EqI32:
    case Op::EqQuad:
    case Op::EqDouble:
    case Op::EqFloat:
    case Op::EqFloat4:
    case Op::AddI32:
    case Op::MulI32:
    case Op::AndI32:
    case Op::OrI32:
    case Op::XorI32:
    case Op::AddQuad:
    case Op::AndQuad:
    case Op::OrQuad:
    case Op::XorQuad:
    case Op::AddDouble:
    case Op::MulDouble:
    case Op::AddFloat:
    case Op::MulFloat:
    case Op::AddFloat4:
    case Op::MulFloat4: return true;
    default: return false;
    }
}

// The order comparisons (not equality), whose mirror differs in bit 0.
bool isOrderComparison(Op op) {
    return lirIsComparison(op) && op != Op::EqI32 && op != Op::EqQuad && op != Op::EqDouble && op != Op::EqFloat &&
           op != Op::EqFloat4;
}

}  // namespace

int32_t lirDoubleToI32(double value) {
    if (!(value > -2147483649.0 && value < 2147483648.0)) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(value);
}

bool ConstantFolder::knownToFitIn16(const LirIns* ins) {
    if (isImmI32(ins)) {
        return lirFitsIn16(ins->immI32());
    }
    if (lirIsComparison(ins->opcode())) {
        return true;
    }
    if (lirIsChoose(ins->opcode())) {
        return knownToFitIn16(ins->operand(2)) && knownToFitIn16(ins->operand(3));
    }
    return false;
}

LirIns* ConstantFolder::put1(LirOpcode op, LirIns* x) {
    bool u = x->isUntrusted();
    Op xo = x->opcode();
    switch (op) {
    case Op::NegI32:
        if (xo == Op::SubI32) {
            return m_next->put2(Op::SubI32, x->operand(2), x->operand(1));
        }
        if (xo == Op::ImmI32) {
            return m_next->putImmI32(static_cast<int32_t>(0u - static_cast<uint32_t>(x->immI32())), u);
        }
        break;
    case Op::NotI32:
        if (xo == Op::ImmI32) {
            return m_next->putImmI32(~x->immI32(), u);
        }
        break;
    // -(a - b) and b - a differ in floating point when a == b (-0 against +0), so the
    // subtraction is not reversed for doubles, floats and float4.
    case Op::NegDouble:
        if (xo == Op::ImmDouble) {
            return m_next->putImmDouble(bits<double>(bits<uint64_t>(x->immDouble()) ^ (uint64_t{1} << 63)), u);
        }
        break;
    case Op::NegFloat:
        if (xo == Op::ImmFloat) {
            return m_next->putImmFloat(bits<float>(bits<uint32_t>(x->immFloat()) ^ (1u << 31)), u);
        }
        break;
    case Op::NegFloat4:
        if (xo == Op::ImmFloat4) {
            LirFloat4 value = x->immFloat4();
            for (float& lane : value.lanes) {
                lane = bits<float>(bits<uint32_t>(lane) ^ (1u << 31));
            }
            return m_next->putImmFloat4(value, u);
        }
        break;
    case Op::DoubleUnary117:
    case Op::FloatUnary125:
    case Op::Float4Unary132:
        if (xo == op) {
            return x;
        }
        break;
    case Op::I32ToQuad:
        if (xo == Op::ImmI32) {
            return m_next->putImmQuad(x->immI32(), u);
        }
        break;
    case Op::U32ToQuad:
        if (xo == Op::ImmI32) {
            return m_next->putImmQuad(static_cast<uint32_t>(x->immI32()), u);
        }
        break;
    case Op::QuadToI32:
        if (xo == Op::ImmQuad) {
            return m_next->putImmI32(static_cast<int32_t>(static_cast<uint32_t>(x->immQuad())), u);
        }
        break;
    case Op::QuadToDouble:
        if (xo == Op::ImmQuad) {
            return m_next->putImmDouble(static_cast<double>(x->immQuad()), u);
        }
        break;
    case Op::I32ToDouble:
        if (xo == Op::ImmI32) {
            return m_next->putImmDouble(x->immI32(), u);
        }
        break;
    case Op::U32ToDouble:
        if (xo == Op::ImmI32) {
            return m_next->putImmDouble(static_cast<uint32_t>(x->immI32()), u);
        }
        break;
    case Op::DoubleToI32:
        if (xo == Op::ImmDouble) {
            return m_next->putImmI32(lirDoubleToI32(x->immDouble()), u);
        }
        if (xo == Op::I32ToDouble) {
            return x->operand(1);
        }
        break;
    case Op::DoubleBitsToQuad:
        if (xo == Op::QuadBitsToDouble) {
            return x->operand(1);
        }
        break;
    case Op::QuadBitsToDouble:
        if (xo == Op::DoubleBitsToQuad) {
            return x->operand(1);
        }
        break;
    default: break;
    }
    return m_next->put1(op, x);
}

LirIns* ConstantFolder::put2(LirOpcode op, LirIns* a, LirIns* b) {
    unsigned n = static_cast<uint8_t>(op);
    // 1. The same operand twice.
    if (a == b && n >= 64 && n <= 104) {
        switch (op) {
        case Op::LtI32:
        case Op::GtI32:
        case Op::LtU32:
        case Op::GtU32:
        case Op::SubI32:
        case Op::XorI32: return m_next->putImmI32(0, true);
        case Op::LeI32:
        case Op::GeI32:
        case Op::LeU32:
        case Op::GeU32: return m_next->putImmI32(1, true);
        case Op::AndI32:
        case Op::OrI32: return a;
        default: break;
        }
    }
    // 2. Two constants of one kind.
    bool u = a->isUntrusted() || b->isUntrusted();
    Op ao = a->opcode();
    Op bo = b->opcode();
    if (ao == Op::ImmI32 && bo == Op::ImmI32) {
        int32_t x = a->immI32();
        int32_t y = b->immI32();
        uint32_t ux = static_cast<uint32_t>(x);
        uint32_t uy = static_cast<uint32_t>(y);
        if (n >= 63 && n <= 67) {
            return m_next->putImmI32(lirCompareValues(op, x, y), u);
        }
        if (n >= 68 && n <= 71) {
            return m_next->putImmI32(lirCompareValues(op, ux, uy), u);
        }
        int64_t exact = 0;
        bool exactOp = true;
        switch (op) {
        case Op::AddI32: exact = int64_t{x} + y; break;
        case Op::SubI32: exact = int64_t{x} - y; break;
        case Op::MulI32: exact = int64_t{x} * y; break;
        default: exactOp = false; break;
        }
        if (exactOp && inI32(exact)) {
            return m_next->putImmI32(static_cast<int32_t>(exact), u);
        }
        switch (op) {
        case Op::AndI32: return m_next->putImmI32(x & y, u);
        case Op::OrI32: return m_next->putImmI32(x | y, u);
        case Op::XorI32: return m_next->putImmI32(x ^ y, u);
        case Op::ShlI32: return m_next->putImmI32(static_cast<int32_t>(ux << (uy & 31)), u);
        case Op::SarI32: return m_next->putImmI32(x >> (uy & 31), u);
        case Op::ShrI32: return m_next->putImmI32(static_cast<int32_t>(ux >> (uy & 31)), u);
        default: break;
        }
    } else if (ao == Op::ImmQuad && bo == Op::ImmQuad) {
        int64_t x = a->immQuad();
        int64_t y = b->immQuad();
        int64_t result = 0;
        if (n >= 73 && n <= 77) {
            return m_next->putImmI32(lirCompareValues(op, x, y), u);
        }
        if (n >= 78 && n <= 81) {
            return m_next->putImmI32(lirCompareValues(op, static_cast<uint64_t>(x), static_cast<uint64_t>(y)), u);
        }
        switch (op) {
        case Op::AddQuad:
            if (!__builtin_add_overflow(x, y, &result)) {
                return m_next->putImmQuad(result, u);
            }
            break;
        case Op::SubQuad:
            if (!__builtin_sub_overflow(x, y, &result)) {
                return m_next->putImmQuad(result, u);
            }
            break;
        case Op::AndQuad: return m_next->putImmQuad(x & y, u);
        case Op::OrQuad: return m_next->putImmQuad(x | y, u);
        case Op::XorQuad: return m_next->putImmQuad(x ^ y, u);
        default: break;
        }
    } else if (ao == Op::ImmQuad && bo == Op::ImmI32 && n >= 113 && n <= 115) {
        uint64_t x = static_cast<uint64_t>(a->immQuad());
        unsigned count = static_cast<uint32_t>(b->immI32()) & 63;
        int64_t result = op == Op::ShlQuad   ? static_cast<int64_t>(x << count)
                         : op == Op::SarQuad ? static_cast<int64_t>(x) >> count
                                             : static_cast<int64_t>(x >> count);
        return m_next->putImmQuad(result, u);
    } else if (ao == Op::ImmDouble && bo == Op::ImmDouble) {
        double x = a->immDouble();
        double y = b->immDouble();
        if (n >= 83 && n <= 87) {
            return m_next->putImmI32(lirCompareValues(op, x, y), u);
        }
        switch (op) {
        case Op::AddDouble: return m_next->putImmDouble(x + y, u);
        case Op::SubDouble: return m_next->putImmDouble(x - y, u);
        case Op::MulDouble: return m_next->putImmDouble(x * y, u);
        case Op::DivDouble: return m_next->putImmDouble(x / y, u);
        default: break;
        }
    } else if (ao == Op::ImmFloat && bo == Op::ImmFloat) {
        float x = a->immFloat();
        float y = b->immFloat();
        if (n >= 89 && n <= 93) {
            return m_next->putImmI32(lirCompareValues(op, x, y), u);
        }
        switch (op) {
        case Op::AddFloat: return m_next->putImmFloat(x + y, u);
        case Op::SubFloat: return m_next->putImmFloat(x - y, u);
        case Op::MulFloat: return m_next->putImmFloat(x * y, u);
        case Op::DivFloat: return m_next->putImmFloat(x / y, u);
        default: break;
        }
    } else if (ao == Op::ImmFloat4 && bo == Op::ImmFloat4) {
        LirFloat4 x = a->immFloat4();
        LirFloat4 y = b->immFloat4();
        if (op == Op::EqFloat4) {
            bool equal = true;
            for (int i = 0; i < 4; ++i) {
                equal = equal && x.lanes[i] == y.lanes[i];
            }
            return m_next->putImmI32(equal ? 1 : 0, u);
        }
        if (op >= Op::AddFloat4 && op <= Op::DivFloat4) {
            LirFloat4 r;
            for (int i = 0; i < 4; ++i) {
                r.lanes[i] = op == Op::AddFloat4   ? x.lanes[i] + y.lanes[i]
                             : op == Op::SubFloat4 ? x.lanes[i] - y.lanes[i]
                             : op == Op::MulFloat4 ? x.lanes[i] * y.lanes[i]
                                                   : x.lanes[i] / y.lanes[i];
            }
            return m_next->putImmFloat4(r, u);
        }
    }
    // 3. Constants to the right.
    if (lirIsConstant(ao) && !lirIsConstant(bo)) {
        if (isCommutative(op)) {
            std::swap(a, b);
        } else if (isOrderComparison(op)) {
            std::swap(a, b);
            op = static_cast<Op>(n ^ 1);
        }
        ao = a->opcode();
        bo = b->opcode();
    }
    // 4. Identities with a constant right operand.
    bool ub = b->isUntrusted();
    bool comparisonLeft = lirIsComparison(ao);
    if (bo == Op::ImmQuad) {
        int64_t v = b->immQuad();
        if (v == -1) {
            switch (op) {
            case Op::GtUQuad: return m_next->putImmI32(0, ub);
            case Op::LeUQuad: return m_next->putImmI32(1, ub);
            case Op::AndQuad: return a;
            case Op::OrQuad: return b;
            default: break;
            }
        } else if (v == 1 && comparisonLeft) {
            switch (op) {
            case Op::GtUQuad: return m_next->putImmI32(0, ub);
            case Op::OrQuad: return b;
            case Op::AndQuad: return a;
            default: break;
            }
        } else if (v == 0) {
            switch (op) {
            case Op::LtUQuad: return m_next->putImmI32(0, ub);
            case Op::GeUQuad: return m_next->putImmI32(1, ub);
            case Op::AddQuad:
            case Op::SubQuad:
            case Op::OrQuad:
            case Op::XorQuad: return a;
            case Op::AndQuad: return b;
            default: break;
            }
        }
    }
    if (bo == Op::ImmI32) {
        if (op == Op::SarI32 && isImmI32Value(b, 16) && ao == Op::ShlI32 && isImmI32Value(a->operand(2), 16) &&
            knownToFitIn16(a->operand(1))) {
            return a->operand(1);
        }
        if ((op == Op::SubI32 || op == Op::AddI32) && ao == Op::AddI32 && isImmI32(a->operand(2))) {
            uint32_t k = static_cast<uint32_t>(a->operand(2)->immI32());
            uint32_t c = static_cast<uint32_t>(b->immI32());
            bool untrusted = a->operand(2)->isUntrusted() || b->isUntrusted();
            b = m_next->putImmI32(static_cast<int32_t>(op == Op::SubI32 ? k - c : k + c), untrusted);
            a = a->operand(1);
            op = Op::AddI32;
            ao = a->opcode();
            bo = b->opcode();
            ub = b->isUntrusted();
            comparisonLeft = lirIsComparison(ao);
        }
    }
    if (bo == Op::ImmI32) {
        int32_t v = b->immI32();
        if (v == -1) {
            switch (op) {
            case Op::GtU32: return m_next->putImmI32(0, ub);
            case Op::LeU32: return m_next->putImmI32(1, ub);
            case Op::AndI32: return a;
            case Op::OrI32: return b;
            default: break;
            }
        } else if (v == 1) {
            if (comparisonLeft) {
                switch (op) {
                case Op::GtU32: return m_next->putImmI32(0, ub);
                case Op::OrI32: return b;
                case Op::AndI32: return a;
                default: break;
                }
            } else if (op == Op::MulI32) {
                return a;
            }
        } else if (v == 0) {
            if (op == Op::EqI32 && ao == Op::OrI32 && isImmI32(a->operand(2)) && a->operand(2)->immI32() != 0) {
                return m_next->putImmI32(0, ub);
            }
            switch (op) {
            case Op::LtU32:
            case Op::MulI32:
            case Op::AndI32: return b;
            case Op::GeU32: return m_next->putImmI32(1, ub);
            case Op::AddI32:
            case Op::SubI32:
            case Op::OrI32:
            case Op::XorI32:
            case Op::ShlI32:
            case Op::SarI32:
            case Op::ShrI32:
            case Op::ShlQuad:
            case Op::SarQuad:
            case Op::ShrQuad: return a;
            default: break;
            }
        }
    }
    return m_next->put2(op, a, b);
}

LirIns* ConstantFolder::put3(LirOpcode op, LirIns* c, LirIns* t, LirIns* f) {
    if (lirIsChoose(op)) {
        if (t == f) {
            return t;
        }
        if (is(c, Op::EqI32) &&
            ((c->operand(1) == t && c->operand(2) == f) || (c->operand(1) == f && c->operand(2) == t))) {
            return f;
        }
        if (isImmI32(c)) {
            return c->immI32() != 0 ? t : f;
        }
    }
    return m_next->put3(op, c, t, f);
}

LirIns* ConstantFolder::put4(LirOpcode op, LirIns* a, LirIns* b, LirIns* c, LirIns* d) {
    if (op == Op::MakeFloat4 && a == b && b == c && c == d) {
        return m_next->put1(Op::FloatToFloat4, a);
    }
    return m_next->put4(op, a, b, c, d);
}

LirIns* ConstantFolder::foldCondition(LirOpcode op, LirIns* condition, bool& dropped, bool& always) {
    dropped = false;
    always = false;
    bool ifTrue = op == Op::ExitIfTrue || op == Op::JumpIfTrue;
    if (isImmI32(condition)) {
        bool taken = (condition->immI32() != 0) == ifTrue;
        dropped = !taken;
        always = taken;
        return condition;
    }
    return condition;
}

LirIns* ConstantFolder::putExit(LirOpcode op, LirIns* condition, const void* guard) {
    if (op != Op::ExitIfTrue && op != Op::ExitIfFalse) {
        return m_next->putExit(op, condition, guard);
    }
    bool dropped, always;
    foldCondition(op, condition, dropped, always);
    if (dropped) {
        return nullptr;
    }
    if (always) {
        return m_next->putExit(Op::Exit, nullptr, guard);
    }
    while (is(condition, Op::EqI32) && isImmI32Value(condition->operand(2), 0) &&
           lirIsComparison(condition->operand(1)->opcode())) {
        condition = condition->operand(1);
        op = op == Op::ExitIfTrue ? Op::ExitIfFalse : Op::ExitIfTrue;
    }
    return m_next->putExit(op, condition, guard);
}

LirIns* ConstantFolder::putBranch(LirOpcode op, LirIns* condition, LirIns* target) {
    if (op != Op::JumpIfTrue && op != Op::JumpIfFalse) {
        return m_next->putBranch(op, condition, target);
    }
    bool dropped, always;
    foldCondition(op, condition, dropped, always);
    if (dropped) {
        return nullptr;
    }
    if (always) {
        return m_next->putBranch(Op::Jump, nullptr, target);
    }
    while (is(condition, Op::EqI32) && isImmI32Value(condition->operand(2), 0) &&
           lirIsComparison(condition->operand(1)->opcode())) {
        condition = condition->operand(1);
        op = op == Op::JumpIfTrue ? Op::JumpIfFalse : Op::JumpIfTrue;
    }
    return m_next->putBranch(op, condition, target);
}

LirIns* ConstantFolder::foldArithmetic(LirOpcode op, LirIns* a, LirIns* b, bool& folded) {
    folded = true;
    bool add = op == Op::AddI32OrExit || op == Op::AddI32OrJump;
    bool sub = op == Op::SubI32OrExit || op == Op::SubI32OrJump;
    bool mul = op == Op::MulI32OrExit || op == Op::MulI32OrJump;
    if (isImmI32(a) && isImmI32(b)) {
        int64_t x = a->immI32();
        int64_t y = b->immI32();
        int64_t exact = add ? x + y : sub ? x - y : x * y;
        if (inI32(exact)) {
            return m_next->putImmI32(static_cast<int32_t>(exact), a->isUntrusted() || b->isUntrusted());
        }
        folded = false;
        return nullptr;
    }
    if (isImmI32(a) && !isImmI32(b) && (add || mul)) {
        std::swap(a, b);
    }
    if (isImmI32Value(b, 1) && mul) {
        return a;
    }
    if (isImmI32Value(b, 0)) {
        if (add || sub) {
            return a;
        }
        return b;
    }
    folded = false;
    return nullptr;
}

LirIns* ConstantFolder::putArithOrExit(LirOpcode op, LirIns* a, LirIns* b, const void* guard) {
    if (op >= Op::AddI32OrExit && op <= Op::MulI32OrExit) {
        bool folded;
        LirIns* result = foldArithmetic(op, a, b, folded);
        if (folded) {
            return result;
        }
        if (isImmI32(a) && !isImmI32(b) && op != Op::SubI32OrExit) {
            std::swap(a, b);
        }
    }
    return m_next->putArithOrExit(op, a, b, guard);
}

LirIns* ConstantFolder::putArithOrJump(LirOpcode op, LirIns* a, LirIns* b, LirIns* target) {
    if (op >= Op::AddI32OrJump && op <= Op::MulI32OrJump) {
        bool folded;
        LirIns* result = foldArithmetic(op, a, b, folded);
        if (folded) {
            return result;
        }
        if (isImmI32(a) && !isImmI32(b) && op != Op::SubI32OrJump) {
            std::swap(a, b);
        }
    }
    return m_next->putArithOrJump(op, a, b, target);
}

LirIns* ConstantFolder::putLoad(LirOpcode op, LirIns* base, int32_t displacement, uint32_t regions, LirLoadKind kind) {
    if (isImmQuad(base) && !lirFitsIn8(displacement)) {
        base = m_next->putImmQuad(static_cast<int64_t>(static_cast<uint64_t>(base->immQuad()) +
                                                       static_cast<uint64_t>(static_cast<int64_t>(displacement))),
                                  false);
        displacement = 0;
    }
    return m_next->putLoad(op, base, displacement, regions, kind);
}

LirOpcode ConstantFolder::doubleToI32Opcode(LirOpcode op) {
    switch (op) {
    case Op::NegDouble: return Op::NegI32;
    case Op::AddDouble: return Op::AddI32;
    case Op::SubDouble: return Op::SubI32;
    case Op::MulDouble: return Op::MulI32;
    default: return Op::Skip;
    }
}

LirOpcode ConstantFolder::i32ToQuadComparison(LirOpcode op) {
    unsigned n = static_cast<uint8_t>(op);
    return n >= 63 && n <= 71 ? static_cast<Op>(n + 10) : Op::Skip;
}

void ConstantFolder::turnIntoSkip(LirIns* record, LirIns* link) {
    record->setWord(1, reinterpret_cast<uintptr_t>(link));
    record->setHeader(lirHeader(Op::Skip));
}
