// Thread entry of the collector: one thread at a time, nested entries by the owner.
#include "VMMemoryFixture.h"

#include "vm/memory/GCRoot.h"

#include <atomic>
#include <thread>
#include <vector>

namespace zvm::testing {
namespace {

class GCCollectorThreadTest : public CollectorFixture {};

TEST_F(GCCollectorThreadTest, SecondThreadTryEnterFailsWhileTheFirstHoldsTheCollector) {
    std::atomic<bool> entered{true};
    std::thread other([&] {
        GCThreadScope attempt(gc(), true);
        entered = attempt.entered();
    });
    other.join();
    EXPECT_FALSE(entered);
    GCThreadScope nested(gc());
    EXPECT_EQ(GCThreadScope::current(), gc());
}

class GCThreadTest : public HeapFixture {};

TEST_F(GCThreadTest, ThreadsTakeTurnsInOneCollector) {
    GCConfig config;
    config.initialSize = 8;
    GC gc(&heap(), config);
    constexpr int kThreads = 3;
    constexpr int kRounds = 200;
    std::vector<std::thread> threads;
    std::atomic<int> allocated{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                GCThreadScope scope(&gc);
                void* slot = gc.alloc(48, kGCContainsPointers);
                GCRoot root(&gc, &slot, sizeof slot);
                gc.collect(false, true);
                if (gc.isAllocated(slot)) {
                    ++allocated;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(allocated.load(), kThreads * kRounds);
}

}  // namespace
}  // namespace zvm::testing
