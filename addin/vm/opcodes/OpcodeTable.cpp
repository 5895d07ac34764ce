#include "vm/opcodes/OpcodeTable.h"

namespace {

// The rows are listed by byte; the table is indexed by it.
constexpr bool rowsInByteOrder() {
    constexpr int codes[] = {
#define ZVM_OPCODE_CODE(code, ...) code,
        ZVM_OPCODE_TABLE(ZVM_OPCODE_CODE, ZVM_OPCODE_CODE)
#undef ZVM_OPCODE_CODE
    };
    if (sizeof(codes) / sizeof(codes[0]) != 256) return false;
    for (int i = 0; i < 256; ++i) {
        if (codes[i] != i) return false;
    }
    return true;
}
static_assert(rowsInByteOrder(), "the opcode table lists every byte once, in order");

// The writers' own forms sit on bytes that are not instructions.
constexpr bool writerFormsOnFreeBytes() {
    bool instruction[256] = {};
#define ZVM_OPCODE_MARK(code, ...) instruction[code] = true;
#define ZVM_OPCODE_FREE(code, thr)
    ZVM_OPCODE_TABLE(ZVM_OPCODE_MARK, ZVM_OPCODE_FREE)
#undef ZVM_OPCODE_MARK
#undef ZVM_OPCODE_FREE
    const int forms[] = {
#define ZVM_WRITER_FORM_CODE(code, name) code,
        ZVM_WRITER_FORM_TABLE(ZVM_WRITER_FORM_CODE)
#undef ZVM_WRITER_FORM_CODE
    };
    for (int code : forms) {
        if (instruction[code]) return false;
    }
    return true;
}
static_assert(writerFormsOnFreeBytes(), "a writer form takes a byte no instruction has");

}  // namespace

const OpcodeInfo kOpcodeInfo[256] = {
#define ZVM_OPCODE_ROW(code, name, count, thr, stack, op1, op2, rtname, argmul, lowering)                              \
    {#name, count, thr, stack, {kOperand##op1, kOperand##op2}, rtname, argmul, kLowering##lowering},
#define ZVM_OPCODE_NONE(code, thr) {nullptr, -1, thr, 0, {kOperandNone, kOperandNone}, 0, 0, kLoweringInterp},
    ZVM_OPCODE_TABLE(ZVM_OPCODE_ROW, ZVM_OPCODE_NONE)
#undef ZVM_OPCODE_ROW
#undef ZVM_OPCODE_NONE
};

int opcodeForMnemonic(std::string_view mnemonic) {
    for (int code = 0; code < 256; ++code) {
        if (kOpcodeInfo[code].mnemonic && mnemonic == kOpcodeInfo[code].mnemonic) return code;
    }
    return -1;
}

uint32_t variablePops(uint8_t opcode, uint32_t count, uint32_t nameParts) {
    const OpcodeInfo& info = kOpcodeInfo[opcode];
    uint64_t pops = uint64_t(info.argMultiplier) * count + (info.runtimeName ? nameParts : 0);
    return pops > UINT32_MAX ? UINT32_MAX : uint32_t(pops);
}
