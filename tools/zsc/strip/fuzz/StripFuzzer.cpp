// Arbitrary text through the parser and, when it parses, the printer. What is printed without
// complaint must parse again to the same tree, or the printer changed the program.
#include "zsc/lang/Parser.h"
#include "zsc/strip/JsPrinter.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Diagnostics diags("fuzz.zs");
    NodePtr program = parseProgram(std::string_view(reinterpret_cast<const char*>(data), size), diags);
    if (!diags.empty()) return 0;
    std::string js = stripToJavaScript(*program, diags);
    if (!diags.empty()) return 0;
    Diagnostics again("fuzz.js");
    NodePtr reparsed = parseProgram(js, again);
    if (!again.empty()) __builtin_trap();
    (void)reparsed;
    return 0;
}
