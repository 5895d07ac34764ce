// The mutator model driven by the fuzzer's bytes: the first byte picks the collection mode and
// the mark-stack size, the rest are operations. Any problem the model finds is a crash.
#include "vm/memory/GC.h"
#include "vm/memory/GCHeap.h"
#include "vm/memory/GCThreadScope.h"
#include "vm/memory/testing/GCMutatorModel.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {
constexpr uint32_t kModes = 4;
constexpr uint32_t kSmallThreshold = 4;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    zvm::GCHeapConfig heapConfig;
    heapConfig.initialSize = 0;
    zvm::GCHeap::init(heapConfig);
    {
        zvm::GCConfig config;
        config.mode = 1 + data[0] % kModes;
        config.maxMarkStackSegments = (data[0] & 0x80) != 0 ? 1 : 0;
        config.initialSize = kSmallThreshold;
        zvm::GC gc(zvm::GCHeap::instance(), config);
        zvm::GCThreadScope scope(&gc);
        {
            zvm::testing::GCMutatorModel model(&gc);
            model.run(data + 1, size - 1);
            model.collectAndCheckStrict();
            if (!model.problems().empty()) {
                for (const std::string& problem : model.problems()) {
                    std::fprintf(stderr, "%s\n", problem.c_str());
                }
                std::abort();
            }
        }
    }
    zvm::GCHeap::destroy();
    return 0;
}
