// Arbitrary text through the parser and, when it parses, the checks: diagnostics, never a crash.
#include "zsc/lang/Parser.h"
#include "zsc/sema/Sema.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Diagnostics diags("fuzz.zs");
    NodePtr program = parseProgram(std::string_view(reinterpret_cast<const char*>(data), size), diags);
    if (diags.empty()) (void)analyze(*program, diags);
    return 0;
}
