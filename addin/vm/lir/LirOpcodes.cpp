#include "vm/lir/LirOpcodes.h"

namespace {

constexpr uint8_t kRecordSizes[17] = {8, 16, 24, 24, 32, 40, 24, 32, 16, 24, 16, 16, 16, 24, 32, 16, 0};

constexpr uint8_t reuseClassOf(unsigned n, bool inUse) {
    if (!inUse || (n >= 23 && n <= 32) || (n >= 41 && n <= 46)) {
        return kReuseSpecial;
    }
    if (n == 54 || n == 55 || (n >= 57 && n <= 61) || (n >= 63 && n <= 71) || (n >= 73 && n <= 81) ||
        (n >= 83 && n <= 188)) {
        return kReusePure;
    }
    return kReuseNone;
}

LirOpcodeInfo buildInfo() {
    LirOpcodeInfo info{};
    bool inUse[256] = {};
    for (unsigned n = 0; n < 256; ++n) {
        info.layout[n] = kLayoutUnused;
        info.name[n] = "unused";
    }
    constexpr uint32_t V = kLirVoid, I = kLirI32, Q = kLirQuad, D = kLirDouble, F = kLirFloat, F4 = kLirFloat4;
#define LIR_OPCODE_ROW(number, opName, layoutClass, result)                                                            \
    info.layout[number] = static_cast<LirLayoutClass>(layoutClass);                                                    \
    info.resultType[number] = result;                                                                                  \
    info.name[number] = #opName;                                                                                       \
    inUse[number] = true;
    LIR_OPCODE_TABLE(LIR_OPCODE_ROW)
#undef LIR_OPCODE_ROW
    (void)V, (void)I, (void)Q, (void)D, (void)F, (void)F4;
    for (unsigned n = 0; n < 256; ++n) {
        info.recordSize[n] = kRecordSizes[info.layout[n]];
        info.readerSize[n] = inUse[n] ? info.recordSize[n] : 1;
        info.reuseClass[n] = reuseClassOf(n, inUse[n]);
    }
    info.readerSize[static_cast<uint8_t>(LirOpcode::Start)] = 0;
    return info;
}

}  // namespace

const LirOpcodeInfo& lirOpcodeInfo() {
    static const LirOpcodeInfo info = buildInfo();
    return info;
}

bool lirOpcodeInUse(unsigned number) { return number < 256 && lirOpcodeInfo().layout[number] != kLayoutUnused; }
