#include "vm/exec/CodeWriter.h"

inline namespace zvmexec {

CodeWriter::~CodeWriter() = default;
ForwardingCodeWriter::~ForwardingCodeWriter() = default;
NullCodeWriter::~NullCodeWriter() = default;

void ForwardingCodeWriter::emitOp(FrameState* state, const uint8_t* pc, uint8_t opcode, Traits* type) {
    m_next->emitOp(state, pc, opcode, type);
}
void ForwardingCodeWriter::emitOpWithOperand(FrameState* state, const uint8_t* pc, uint8_t opcode, uint32_t operand,
                                             Traits* type) {
    m_next->emitOpWithOperand(state, pc, opcode, operand, type);
}
void ForwardingCodeWriter::emitOpWithTwoOperands(FrameState* state, const uint8_t* pc, uint8_t opcode,
                                                 uint32_t operand1, uint32_t operand2, Traits* type) {
    m_next->emitOpWithTwoOperands(state, pc, opcode, operand1, operand2, type);
}
void ForwardingCodeWriter::emitMethodCall(FrameState* state, const uint8_t* pc, uint8_t opcode, MethodInfo* method,
                                          uint32_t dispatchIndex, uint32_t argc, Traits* resultType) {
    m_next->emitMethodCall(state, pc, opcode, method, dispatchIndex, argc, resultType);
}
void ForwardingCodeWriter::emitDropUnderTop(FrameState* state, const uint8_t* pc, uint32_t count) {
    m_next->emitDropUnderTop(state, pc, count);
}
void ForwardingCodeWriter::emitNullCheck(FrameState* state, uint32_t frameIndex) {
    m_next->emitNullCheck(state, frameIndex);
}
void ForwardingCodeWriter::emitConvert(FrameState* state, uint32_t frameIndex, Traits* type) {
    m_next->emitConvert(state, frameIndex, type);
}
void ForwardingCodeWriter::syncFrameSlot(FrameState* state, uint32_t frameIndex) {
    m_next->syncFrameSlot(state, frameIndex);
}
void ForwardingCodeWriter::reservedOperation() { m_next->reservedOperation(); }
void ForwardingCodeWriter::beginMethod(FrameState* state, const uint8_t* codeStart, Verifier* verifier) {
    m_next->beginMethod(state, codeStart, verifier);
}
void ForwardingCodeWriter::endMethod(FrameState* state) { m_next->endMethod(state); }
void ForwardingCodeWriter::beginBlock(FrameState* state) { m_next->beginBlock(state); }
void ForwardingCodeWriter::afterInstruction(FrameState* state, const uint8_t* pc, uint8_t opcode) {
    m_next->afterInstruction(state, pc, opcode);
}
void ForwardingCodeWriter::beforeInstruction(FrameState* state, const uint8_t* pc) {
    m_next->beforeInstruction(state, pc);
}
void ForwardingCodeWriter::releaseResources() { m_next->releaseResources(); }

}  // namespace zvmexec
