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
        blocks.clear();
    }
    void beginBlock(FrameState* state) override {
        Block b{static_cast<uint32_t>(state->pc - m_codeStart), {}, {}, state->stackDepth};
        if (state->localCount > 1) b.local1 = state->local(1);
        if (state->stackDepth > 0) b.stackTop = state->stackTop();
        blocks.push_back(b);
    }
    void emitOp(FrameState*, const uint8_t*, uint8_t opcode, Traits*) override { opcodes.push_back(opcode); }
    void emitOpWithOperand(FrameState*, const uint8_t*, uint8_t opcode, uint32_t, Traits*) override {
        opcodes.push_back(opcode);
    }
    void emitOpWithTwoOperands(FrameState*, const uint8_t*, uint8_t opcode, uint32_t, uint32_t, Traits*) override {
        opcodes.push_back(opcode);
    }
    void emitMethodCall(FrameState*, const uint8_t*, uint8_t opcode, MethodInfo*, uint32_t, uint32_t,
                        Traits*) override {
        opcodes.push_back(opcode);
    }
    bool emitted(uint8_t opcode) const {
        for (uint8_t op : opcodes) {
            if (op == opcode) return true;
        }
        return false;
    }

    std::vector<uint8_t> opcodes;
    std::vector<Block> blocks;

private:
    const uint8_t* m_codeStart = nullptr;
};
