#include "vm/lir/LirStage.h"

LirStage::~LirStage() = default;

LirIns* LirStage::put0(LirOpcode op) { return m_next->put0(op); }
LirIns* LirStage::put1(LirOpcode op, LirIns* a) { return m_next->put1(op, a); }
LirIns* LirStage::put2(LirOpcode op, LirIns* a, LirIns* b) { return m_next->put2(op, a, b); }
LirIns* LirStage::put3(LirOpcode op, LirIns* a, LirIns* b, LirIns* c) { return m_next->put3(op, a, b, c); }
LirIns* LirStage::put4(LirOpcode op, LirIns* a, LirIns* b, LirIns* c, LirIns* d) {
    return m_next->put4(op, a, b, c, d);
}
LirIns* LirStage::putExit(LirOpcode op, LirIns* condition, const void* guard) {
    return m_next->putExit(op, condition, guard);
}
LirIns* LirStage::putArithOrExit(LirOpcode op, LirIns* a, LirIns* b, const void* guard) {
    return m_next->putArithOrExit(op, a, b, guard);
}
LirIns* LirStage::putBranch(LirOpcode op, LirIns* condition, LirIns* target) {
    return m_next->putBranch(op, condition, target);
}
LirIns* LirStage::putArithOrJump(LirOpcode op, LirIns* a, LirIns* b, LirIns* target) {
    return m_next->putArithOrJump(op, a, b, target);
}
LirIns* LirStage::putParam(uint8_t index, uint8_t kind) { return m_next->putParam(index, kind); }
LirIns* LirStage::putImmI32(int32_t value, bool untrusted) { return m_next->putImmI32(value, untrusted); }
LirIns* LirStage::putPointerRecord(LirOpcode op, const void* pointer) { return m_next->putPointerRecord(op, pointer); }
LirIns* LirStage::putImmQuad(int64_t value, bool untrusted) { return m_next->putImmQuad(value, untrusted); }
LirIns* LirStage::putImmFloat(float value, bool untrusted) { return m_next->putImmFloat(value, untrusted); }
LirIns* LirStage::putImmFloat4(const LirFloat4& value, bool untrusted) {
    return m_next->putImmFloat4(value, untrusted);
}
LirIns* LirStage::putImmDouble(double value, bool untrusted) { return m_next->putImmDouble(value, untrusted); }
LirIns* LirStage::putLoad(LirOpcode op, LirIns* base, int32_t displacement, uint32_t regions, LirLoadKind kind) {
    return m_next->putLoad(op, base, displacement, regions, kind);
}
LirIns* LirStage::putStore(LirOpcode op, LirIns* value, LirIns* base, int32_t displacement, uint32_t regions) {
    return m_next->putStore(op, value, base, displacement, regions);
}
LirIns* LirStage::putCall(const HelperSignature* signature, LirIns* const* arguments) {
    return m_next->putCall(signature, arguments);
}
LirIns* LirStage::putStackAlloc(uint32_t bytes) { return m_next->putStackAlloc(bytes); }
LirIns* LirStage::putJumpTable(LirIns* index, uint32_t count) { return m_next->putJumpTable(index, count); }
LirIns* LirStage::putComment(const char* text) { return m_next->putComment(text); }
LirIns* LirStage::putSkip(LirIns* link) { return m_next->putSkip(link); }
LirIns* LirStage::putSwizzle(LirIns* operand, uint8_t selector) { return m_next->putSwizzle(operand, selector); }

LirIns* LirStage::putTypedStore(LirIns* value, LirIns* base, int32_t displacement, uint32_t regions) {
    LirOpcode op = LirOpcode::StoreQuad;
    switch (value->resultType()) {
    case kLirI32: op = LirOpcode::StoreI32; break;
    case kLirDouble: op = LirOpcode::StoreDouble; break;
    case kLirFloat: op = LirOpcode::StoreFloat; break;
    case kLirFloat4: op = LirOpcode::StoreFloat4; break;
    default: break;
    }
    return putStore(op, value, base, displacement, regions);
}

LirIns* LirStage::putChoose(LirIns* condition, LirIns* ifTrue, LirIns* ifFalse, bool mayUseSelect) {
    if (!lirIsComparison(condition->opcode())) {
        condition = put2(LirOpcode::EqI32, condition, putImmI32(0, false));
        LirIns* swap = ifTrue;
        ifTrue = ifFalse;
        ifFalse = swap;
    }
    if (mayUseSelect) {
        LirOpcode op = LirOpcode::ChooseI32;
        uint32_t type = ifTrue->resultType();
        if (type == ifFalse->resultType()) {
            switch (type) {
            case kLirQuad: op = LirOpcode::ChooseQuad; break;
            case kLirDouble: op = LirOpcode::ChooseDouble; break;
            case kLirFloat: op = LirOpcode::ChooseFloat; break;
            case kLirFloat4: op = LirOpcode::ChooseFloat4; break;
            default: break;
            }
        }
        return put3(op, condition, ifTrue, ifFalse);
    }
    LirIns* mask = put1(LirOpcode::NegI32, condition);
    return put2(LirOpcode::OrI32, put2(LirOpcode::AndI32, ifTrue, mask),
                put2(LirOpcode::AndI32, ifFalse, put1(LirOpcode::NotI32, mask)));
}
