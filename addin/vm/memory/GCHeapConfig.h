#pragma once
// Settings of the page heap and of the collectors' pacing; sizes are in 4096-byte pages.

#include <cstddef>
#include <cstdint>

namespace zvm {

struct GCHeapConfig {
    static constexpr int kLoadEntries = 7;
    static constexpr uint64_t kNoLimit = ~uint64_t{0};

    GCHeapConfig();

    // True when argument is one of the heap options (valid or not); wrongSyntax tells a
    // recognised option with a malformed value, which changes nothing.
    bool parseOption(const char* argument, bool& wrongSyntax, const char* nextArgument);

    // strtol-style decimal: leading blanks and a sign, stops at the first non-digit.
    static int64_t parseDecimal(const char* text);

    uint64_t initialSize = 512;
    uint64_t heapLimit = kNoLimit;
    uint64_t heapSoftLimit = 0;
    int32_t oomExitStatus = 0;
    bool verbose = false;
    bool decommitEnabled = true;
    bool memStats = false;
    bool eagerSweep = false;
    double load[kLoadEntries] = {2.5, 2.0, 1.75, 1.5, 1.25, 1.2, 1.125};
    double loadCutoff[kLoadEntries];
    double loadCeiling = 1.15;
    double gcWork = 0.25;

private:
    bool parseLoad(const char* value);
};

}  // namespace zvm
