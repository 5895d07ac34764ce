#pragma once
// A last stage that records what the verifier's second pass hands on: the opcodes of the
// emitting calls, and at every block start the state it was given.

#include <cstdint>
#include <vector>

#include "vm/exec/CodeWriter.h"
#include "vm/exec/FrameState.h"

class RecordingWriter : public NullCodeWriter {
public:
    struct Block {
        uint32_t offset;
        FrameValue local1;
        FrameValue stackTop;
        uint32_t stackDepth;
    };
    void beginMethod(FrameState*, const uint8_t* codeStart, Verifier*) override {
        m_codeStart = codeStart;
        opcodes.clear();
        types.clear();
        blocks.clear();
    }
    void beginBlock(FrameState* state) override {
        Block b{static_cast<uint32_t>(state->pc - m_codeStart), {}, {}, state->stackDepth};
        if (state->localCount > 1) b.local1 = state->local(1);
        if (state->stackDepth > 0) b.stackTop = state->stackTop();
        blocks.push_back(b);
    }
    void emitOp(FrameState*, const uint8_t*, uint8_t opcode, Traits* type) override { record(opcode, type); }
    void emitOpWithOperand(FrameState*, const uint8_t*, uint8_t opcode, uint32_t, Traits* type) override {
        record(opcode, type);
    }
    void emitOpWithTwoOperands(FrameState*, const uint8_t*, uint8_t opcode, uint32_t, uint32_t, Traits* type) override {
        record(opcode, type);
    }
    void emitMethodCall(FrameState*, const uint8_t*, uint8_t opcode, MethodInfo*, uint32_t, uint32_t,
                        Traits* type) override {
        record(opcode, type);
    }
    bool emitted(uint8_t opcode) const {
        for (uint8_t op : opcodes) {
            if (op == opcode) return true;
        }
        return false;
    }

    // The type handed on with the last instruction of an opcode (null: untyped or none).
    Traits* typeOf(uint8_t opcode) const {
        Traits* found = nullptr;
        for (size_t i = 0; i < opcodes.size(); ++i) {
            if (opcodes[i] == opcode) found = types[i];
        }
        return found;
    }

    std::vector<uint8_t> opcodes;
    std::vector<Block> blocks;
    std::vector<Traits*> types;

private:
    void record(uint8_t opcode, Traits* type) {
        opcodes.push_back(opcode);
        types.push_back(type);
    }
    const uint8_t* m_codeStart = nullptr;
};
