// Arbitrary bytes as shader bytecode: read, translated and, when accepted, checked for operands
// inside the slot range and the input checks run.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/hbc/ByteArrayShaderReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ShaderDeclarations declarations;
    ByteArrayShaderReader reader(data, size, declarations);
    if (reader.Load() != 0) return 0;
    const SsmirInstruction* program = reader.GetProgram();
    uint32_t slots = program[0].c;
    for (uint32_t i = 1; i < reader.GetCount(); ++i) {
        const SsmirInstruction& r = program[i];
        auto op = static_cast<SsmirOp>(r.op);
        if (op == SsmirOp::Advance || op == SsmirOp::Else || op == SsmirOp::EndIf) continue;
        bool wide = op == SsmirOp::Sample || op == SsmirOp::WriteOutput || op == SsmirOp::Select;
        if (r.a >= slots || (wide && r.a + 3 >= slots)) std::abort();
    }
    for (int supplied = 0; supplied < 3; ++supplied) reader.CheckInputs(true, supplied, supplied != 0);
    return 0;
}
