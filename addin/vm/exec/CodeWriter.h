#pragma once
// The stages the verifier hands each accepted instruction to, with the types it inferred. Stages
// form a chain: each may act on an instruction and passes it on to the next. The verifier calls,
// per instruction: beforeInstruction, the null checks and conversions of its operands, at most
// one emitting call (which still sees the operands on the stack), then afterInstruction with the
// state after it. beginMethod and endMethod enclose each pass, beginBlock starts every block.
//
// The family lives in an inline namespace only for its link names: the ABC writer of the tools
// has a class of the same name, and tests link both.

#include <cstdint>

class FrameState;
class MethodInfo;
class Traits;
class Verifier;

inline namespace zvmexec {

class CodeWriter {
public:
    virtual ~CodeWriter();
    // An instruction without immediate operand; type is what it pushes, converts to or creates.
    virtual void emitOp(FrameState* state, const uint8_t* pc, uint8_t opcode, Traits* type) = 0;
    virtual void emitOpWithOperand(FrameState* state, const uint8_t* pc, uint8_t opcode, uint32_t operand,
                                   Traits* type) = 0;
    virtual void emitOpWithTwoOperands(FrameState* state, const uint8_t* pc, uint8_t opcode, uint32_t operand1,
                                       uint32_t operand2, Traits* type) = 0;
    // A call bound early to one method.
    virtual void emitMethodCall(FrameState* state, const uint8_t* pc, uint8_t opcode, MethodInfo* method,
                                uint32_t dispatchIndex, uint32_t argc, Traits* resultType) = 0;
    // Removes count values under the top value; the top value stays on top.
    virtual void emitDropUnderTop(FrameState* state, const uint8_t* pc, uint32_t count) = 0;
    virtual void emitNullCheck(FrameState* state, uint32_t frameIndex) = 0;
    virtual void emitConvert(FrameState* state, uint32_t frameIndex, Traits* type) = 0;
    // Only the translator's own stages use it.
    virtual void syncFrameSlot(FrameState* state, uint32_t frameIndex) = 0;
    virtual void reservedOperation() = 0;
    virtual void beginMethod(FrameState* state, const uint8_t* codeStart, Verifier* verifier) = 0;
    virtual void endMethod(FrameState* state) = 0;
    virtual void beginBlock(FrameState* state) = 0;
    virtual void afterInstruction(FrameState* state, const uint8_t* pc, uint8_t opcode) = 0;
    virtual void beforeInstruction(FrameState* state, const uint8_t* pc) = 0;
    // The verification ended with an error.
    virtual void releaseResources() = 0;
};

// Passes every call on unchanged; filters override what they watch.
class ForwardingCodeWriter : public CodeWriter {
public:
    explicit ForwardingCodeWriter(CodeWriter* next) : m_next(next) {}
    ~ForwardingCodeWriter() override;
    CodeWriter* next() const { return m_next; }

    void emitOp(FrameState* state, const uint8_t* pc, uint8_t opcode, Traits* type) override;
    void emitOpWithOperand(FrameState* state, const uint8_t* pc, uint8_t opcode, uint32_t operand,
                           Traits* type) override;
    void emitOpWithTwoOperands(FrameState* state, const uint8_t* pc, uint8_t opcode, uint32_t operand1,
                               uint32_t operand2, Traits* type) override;
    void emitMethodCall(FrameState* state, const uint8_t* pc, uint8_t opcode, MethodInfo* method,
                        uint32_t dispatchIndex, uint32_t argc, Traits* resultType) override;
    void emitDropUnderTop(FrameState* state, const uint8_t* pc, uint32_t count) override;
    void emitNullCheck(FrameState* state, uint32_t frameIndex) override;
    void emitConvert(FrameState* state, uint32_t frameIndex, Traits* type) override;
    void syncFrameSlot(FrameState* state, uint32_t frameIndex) override;
    void reservedOperation() override;
    void beginMethod(FrameState* state, const uint8_t* codeStart, Verifier* verifier) override;
    void endMethod(FrameState* state) override;
    void beginBlock(FrameState* state) override;
    void afterInstruction(FrameState* state, const uint8_t* pc, uint8_t opcode) override;
    void beforeInstruction(FrameState* state, const uint8_t* pc) override;
    void releaseResources() override;

protected:
    // A stage that serves both passes is pointed at each pass's next stage.
    void setNext(CodeWriter* next) { m_next = next; }

private:
    CodeWriter* m_next;
};

// The last stage for a method that is interpreted: the interpreter runs the bytecode as loaded.
class NullCodeWriter : public CodeWriter {
public:
    ~NullCodeWriter() override;
    void emitOp(FrameState*, const uint8_t*, uint8_t, Traits*) override {}
    void emitOpWithOperand(FrameState*, const uint8_t*, uint8_t, uint32_t, Traits*) override {}
    void emitOpWithTwoOperands(FrameState*, const uint8_t*, uint8_t, uint32_t, uint32_t, Traits*) override {}
    void emitMethodCall(FrameState*, const uint8_t*, uint8_t, MethodInfo*, uint32_t, uint32_t, Traits*) override {}
    void emitDropUnderTop(FrameState*, const uint8_t*, uint32_t) override {}
    void emitNullCheck(FrameState*, uint32_t) override {}
    void emitConvert(FrameState*, uint32_t, Traits*) override {}
    void syncFrameSlot(FrameState*, uint32_t) override {}
    void reservedOperation() override {}
    void beginMethod(FrameState*, const uint8_t*, Verifier*) override {}
    void endMethod(FrameState*) override {}
    void beginBlock(FrameState*) override {}
    void afterInstruction(FrameState*, const uint8_t*, uint8_t) override {}
    void beforeInstruction(FrameState*, const uint8_t*) override {}
    void releaseResources() override {}
};

}  // namespace zvmexec
