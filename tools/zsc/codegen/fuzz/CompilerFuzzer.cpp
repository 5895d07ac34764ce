// Any text through the whole compiler: diagnostics or a file, never a crash or a hang, and a file
// it writes always loads in the VM's loader with every class resolved.
#include "zsc/codegen/ScriptCompiler.h"
#include "zsc/codegen/testing/VmLoadCheck.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CompileResult result = compileSources({{"fuzz.zs", std::string(reinterpret_cast<const char*>(data), size)}});
    if (!result.ok()) return 0;
    VmLoadResult load = loadInVm(result.abc);
    if (!load.ok()) {
        std::fprintf(stderr, "compiled file refused with %d at %s\n", load.errorId, load.stage.c_str());
        std::abort();
    }
    return 0;
}
