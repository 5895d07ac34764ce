// Heap options and environment values from arbitrary text: every parse stays in bounds and a
// rejected option changes nothing.
#include "vm/memory/GCHeapConfig.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string argument = text.substr(0, text.find('\0'));
    zvm::GCHeapConfig config;
    zvm::GCHeapConfig before = config;
    bool wrong = false;
    bool recognised = config.parseOption(argument.c_str(), wrong, nullptr);
    auto same = [](const zvm::GCHeapConfig& a, const zvm::GCHeapConfig& b) {
        bool equal = a.heapLimit == b.heapLimit && a.memStats == b.memStats && a.verbose == b.verbose &&
                     a.eagerSweep == b.eagerSweep && a.loadCeiling == b.loadCeiling && a.gcWork == b.gcWork;
        for (int i = 0; i < zvm::GCHeapConfig::kLoadEntries; ++i) {
            equal = equal && a.load[i] == b.load[i] && a.loadCutoff[i] == b.loadCutoff[i];
        }
        return equal;
    };
    if ((!recognised || wrong) && !same(before, config)) {
        std::abort();
    }
    if (config.loadCeiling < 1 || !(config.gcWork > 0 && config.gcWork <= 1)) {
        std::abort();
    }
    for (int i = 0; i < zvm::GCHeapConfig::kLoadEntries; ++i) {
        if (!(config.load[i] > 1)) {
            std::abort();
        }
    }
    (void)zvm::GCHeapConfig::parseDecimal(argument.c_str());
    return 0;
}
