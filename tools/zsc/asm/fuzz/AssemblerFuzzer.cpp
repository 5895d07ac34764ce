// Arbitrary text into the assembler: it assembles or reports an AsmError, nothing else.
#include "zsc/asm/Assembler.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        assemble(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const AsmError&) {
    }
    return 0;
}
