// A random unit evaluates the same with and without the redundancy filter in its chain, behind
// the constant folder and alone.
#include "vm/lir/testing/LirRandomUnit.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    bool blinding = size > 0 && (data[0] & 1) != 0;
    std::string difference = LirEquivalence::compare(data, size, LirChain::kFolded, LirChain::kFiltered, blinding);
    if (difference.empty()) {
        difference = LirEquivalence::compare(data, size, LirChain::kRecorded, LirChain::kFilteredUnfolded, blinding);
    }
    if (!difference.empty()) {
        std::fprintf(stderr, "filtered unit differs: %s\n", difference.c_str());
        std::abort();
    }
    return 0;
}
