// Runs arbitrary bytes as an action block (the first byte picks the content version) under the
// interpreter's limits, with a small action budget so that loops end quickly. The block is an
// exact-size copy, so a read past it is an AddressSanitizer report.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/sdoactions/ActionInterpreter.h"

namespace {
void Quiet(void*, const std::string&) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (1u << 16)) return 0;
    int32_t version = 4 + data[0] % 7;
    std::vector<uint8_t> block(data + 1, data + size);
    ActionInterpreter in;
    in.SetTraceSink(&Quiet, nullptr);
    in.SetActionBudget(20000);
    in.DoActions(block.data(), static_cast<int32_t>(block.size()), version);
    return 0;
}
