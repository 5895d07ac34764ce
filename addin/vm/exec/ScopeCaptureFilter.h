#pragma once
// Records the static scope of what a method creates, while its second pass runs: the scope of a
// nested function, of a class and its instances, and of the method's activation, each made from
// the method's own declaring scope and the scope stack at the creating instruction. A function or
// class met again in another scope is refused with 1107.

#include "vm/exec/CodeWriter.h"

class ScopeTypeChain;
class VerifyEnvironment;

class ScopeCaptureFilter : public ForwardingCodeWriter {
public:
    ScopeCaptureFilter(CodeWriter* next, MethodInfo* method, VerifyEnvironment* env, Verifier* verifier)
        : ForwardingCodeWriter(next), m_method(method), m_env(env), m_verifier(verifier) {}
    ~ScopeCaptureFilter() override;
    using ForwardingCodeWriter::setNext;

    void emitOp(FrameState* state, const uint8_t* pc, uint8_t opcode, Traits* type) override;
    void emitOpWithOperand(FrameState* state, const uint8_t* pc, uint8_t opcode, uint32_t operand,
                           Traits* type) override;

private:
    // The verified method's declaring scope, or its declaring type's; may be null.
    ScopeTypeChain* declaringScope() const;
    // The declaring scope, then the frame's scope stack, then append and extra when not null.
    ScopeTypeChain* chainFromFrame(FrameState* state, Traits* owner, const ScopeTypeChain* outer, Traits* extra);
    void captureClass(FrameState* state, Traits* classType);
    void captureFunction(FrameState* state, uint32_t methodIndex, Traits* type);

    MethodInfo* m_method;
    VerifyEnvironment* m_env;
    Verifier* m_verifier;
};
