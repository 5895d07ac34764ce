// A random unit runs as machine code as the LIR evaluator runs it. Bits of the first byte pick
// constant blinding, far branches only and small code blocks.
#include "vm/x64/testing/NativeDifferential.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint8_t mode = size > 0 ? data[0] : 0;
    NativeConfig config;
    config.farBranchesOnly = (mode & 2) != 0;
    config.blockBytes = (mode & 4) != 0 ? 200 : 1 << 20;
    config.blindConstants = (mode & 1) != 0;
    std::string difference = NativeDifferential::compareRandom(data, size, config, (mode & 1) != 0);
    if (!difference.empty()) {
        std::fprintf(stderr, "native unit differs: %s\n", difference.c_str());
        std::abort();
    }
    return 0;
}
