#pragma once
// Watches how a method uses its rest or arguments array, so that the array can be left uncreated
// when it is only read through its length and by a computed index. Every use outside those two
// forms, the array stored anywhere, passed on or alive across a block boundary, disables the
// filter for good.

#include <cstdint>

#include "vm/exec/CodeWriter.h"

class AbcPool;
class Multiname;
class ZvmCore;

class RestUseFilter : public ForwardingCodeWriter {
public:
    enum RestRead : uint8_t { kNotTheArray, kIndexedRead, kLengthRead };

    // Enabled for methods with NEED_REST, or NEED_ARGUMENTS with every parameter untyped.
    RestUseFilter(CodeWriter* next, ZvmCore* core, MethodInfo* method, AbcPool* pool, uint32_t frameSize,
                  uint32_t restIndex, bool enable);
    ~RestUseFilter() override;
    RestUseFilter(const RestUseFilter&) = delete;
    RestUseFilter& operator=(const RestUseFilter&) = delete;

    bool enabled() const { return m_enabled != 0; }
    using ForwardingCodeWriter::setNext;
    // A getproperty of mn (with `parts` run-time parts) on the stack of state.
    RestRead getPropertyRead(FrameState* state, const Multiname& mn, uint32_t parts);

    void emitOp(FrameState* state, const uint8_t* pc, uint8_t opcode, Traits* type) override;
    void emitOpWithOperand(FrameState* state, const uint8_t* pc, uint8_t opcode, uint32_t operand,
                           Traits* type) override;
    void emitOpWithTwoOperands(FrameState* state, const uint8_t* pc, uint8_t opcode, uint32_t operand1,
                               uint32_t operand2, Traits* type) override;
    void emitMethodCall(FrameState* state, const uint8_t* pc, uint8_t opcode, MethodInfo* method,
                        uint32_t dispatchIndex, uint32_t argc, Traits* resultType) override;
    void afterInstruction(FrameState* state, const uint8_t* pc, uint8_t opcode) override;
    // Each pass starts with no value marked.
    void beginMethod(FrameState* state, const uint8_t* codeStart, Verifier* verifier) override;

private:
    // Checks what the instruction at pc consumes.
    void checkConsumers(FrameState* state, const uint8_t* pc);
    // Disables when any of the count values from the top is marked.
    void testTop(FrameState* state, uint32_t count);
    bool marked(uint32_t frameIndex) const { return frameIndex < m_frameSize && m_marks[frameIndex] != 0; }
    uint32_t runtimeParts(uint32_t multinameIndex);
    void disable() { m_enabled = 0; }

    uint8_t m_enabled;
    ZvmCore* m_core;
    MethodInfo* m_method;
    AbcPool* m_pool;
    uint32_t m_frameSize;
    uint32_t m_restIndex;
    uint8_t* m_marks = nullptr;
};
