// A random unit evaluates the same with and without the constant folder in its chain.
#include "vm/lir/testing/LirRandomUnit.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    bool blinding = size > 0 && (data[0] & 1) != 0;
    std::string difference = LirEquivalence::compare(data, size, LirChain::kRecorded, LirChain::kFolded, blinding);
    if (!difference.empty()) {
        std::fprintf(stderr, "folded unit differs: %s\n", difference.c_str());
        std::abort();
    }
    return 0;
}
