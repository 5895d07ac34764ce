// Arbitrary text into the parser: it returns a tree and diagnostics, nothing else.
#include "zsc/lang/Parser.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Diagnostics diags("fuzz.zs");
    NodePtr program = parseProgram(std::string_view(reinterpret_cast<const char*>(data), size), diags);
    if (!program) __builtin_trap();
    (void)dumpTree(*program);
    return 0;
}
