// Walks arbitrary bytes as code with the operand decoder: no read may leave the buffer, and every
// instruction either advances or is reported truncated.
#include "vm/opcodes/OperandDecoder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t* end = data + size;
    for (const uint8_t* pc = data; pc < end;) {
        const uint8_t* at = pc;
        uint32_t imm30, imm30b;
        int32_t imm24;
        uint8_t imm8;
        if (!readInstructionOperands(&pc, end, &imm30, &imm24, &imm30b, &imm8)) {
            if (pc != at) abort();
            break;
        }
        if (pc <= at || pc > end) abort();
        pc = at;
        if (!skipInstruction(&pc, end)) break;
    }
    return 0;
}
