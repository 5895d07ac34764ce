#include "zsc/abc/BodyLimits.h"

#include "vm/opcodes/OpcodeTable.h"
#include "vm/opcodes/OperandDecoder.h"
#include "zsc/abc/AbcBuilder.h"

#include <algorithm>
#include <utility>

namespace {

struct State {
    size_t offset;
    int64_t stack;
    int64_t scope;
};

uint32_t registerOf(uint8_t opcode, uint32_t imm30, uint32_t imm30b, uint32_t& second) {
    second = 0;
    if (opcode >= kOp_getlocal_0 && opcode <= kOp_setlocal_3) return ((opcode - kOp_getlocal_0) & 3) + 1;
    const OpcodeInfo& info = kOpcodeInfo[opcode];
    if (info.operands[1] == kOperandLocal) second = imm30b + 1;
    return info.operands[0] == kOperandLocal ? imm30 + 1 : 0;
}

}  // namespace

BodyLimits computeBodyLimits(const std::vector<uint8_t>& code, const std::vector<AbcException>& handlers,
                             const std::function<uint32_t(uint32_t)>& nameParts) {
    BodyLimits limits;
    const uint8_t* begin = code.data();
    const uint8_t* end = begin + code.size();
    std::vector<bool> seen(code.size(), false);
    std::vector<State> work{{0, 0, 0}};
    for (const AbcException& h : handlers) work.push_back({h.target, 1, 0});
    int64_t maxStack = 0, maxScope = 0;
    while (!work.empty()) {
        State s = work.back();
        work.pop_back();
        while (s.offset < code.size() && !seen[s.offset]) {
            seen[s.offset] = true;
            maxStack = std::max(maxStack, s.stack);
            maxScope = std::max(maxScope, s.scope);
            const uint8_t* at = begin + s.offset;
            const uint8_t* pc = at;
            uint32_t imm30 = 0, imm30b = 0;
            int32_t imm24 = 0;
            uint8_t imm8 = 0;
            const uint8_t opcode = *at;
            if (!isInstruction(opcode) || !readInstructionOperands(&pc, end, &imm30, &imm24, &imm30b, &imm8)) break;
            const OpcodeInfo& info = kOpcodeInfo[opcode];
            uint32_t second;
            uint32_t reg = registerOf(opcode, imm30, imm30b, second);
            limits.registers = std::max({limits.registers, reg, second});
            uint32_t count = info.operandCount == 2 ? imm30b : imm30;
            uint32_t parts = info.runtimeName ? nameParts(imm30) : 0;
            s.stack += info.stackEffect - int64_t(variablePops(opcode, count, parts));
            if (opcode == kOp_pushscope || opcode == kOp_pushwith) ++s.scope;
            if (opcode == kOp_popscope) --s.scope;
            maxStack = std::max(maxStack, s.stack);
            maxScope = std::max(maxScope, s.scope);
            size_t next = size_t(pc - begin);
            if (opcode == kOp_lookupswitch) {
                work.push_back({size_t(int64_t(s.offset) + imm24), s.stack, s.scope});
                for (uint64_t c = 0; c <= imm30b; ++c) {
                    int32_t target;
                    if (!readS24(&pc, end, &target)) break;
                    work.push_back({size_t(int64_t(s.offset) + target), s.stack, s.scope});
                }
                break;
            }
            if (info.operands[0] == kOperandOffset) {
                work.push_back({size_t(int64_t(next) + imm24), s.stack, s.scope});
                if (opcode == kOp_jump) break;
            }
            if (opcode == kOp_throw || opcode == kOp_returnvoid || opcode == kOp_returnvalue) break;
            s.offset = next;
        }
    }
    limits.maxStack = uint32_t(maxStack);
    limits.scopeDepth = uint32_t(maxScope);
    return limits;
}
