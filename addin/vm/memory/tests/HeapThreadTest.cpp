// The page heap and the fixed-size allocator from several threads at once.
#include "VMMemoryFixture.h"

#include "vm/memory/FixedMalloc.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace zvm::testing {
namespace {

class HeapThreadTest : public HeapFixture {};

TEST_F(HeapThreadTest, ThreadsAllocateAndFreeFromSharedSlicesAndPartitions) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 1500;
    constexpr size_t kSizes[] = {8, 100, 2016, 2017, 9000};
    std::vector<std::thread> threads;
    std::atomic<int> corrupted{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 random(static_cast<uint32_t>(t + 1));
            std::vector<std::pair<unsigned char*, size_t>> held;
            FixedMalloc& slice = heap().slice(t % 2 == 0 ? FixedMalloc::kKitSlice : FixedMalloc::kVMDataSlice);
            for (int i = 0; i < kRounds; ++i) {
                if (held.size() < 64 && random() % 3 != 0) {
                    size_t size = kSizes[random() % std::size(kSizes)];
                    auto* p = static_cast<unsigned char*>(slice.alloc(size));
                    std::memset(p, t + 1, size);
                    held.emplace_back(p, size);
                } else if (!held.empty()) {
                    auto [p, size] = held.back();
                    held.pop_back();
                    if (p[0] != t + 1 || p[size - 1] != t + 1) {
                        ++corrupted;
                    }
                    slice.free(p);
                }
                if (i % 100 == 0) {
                    void* pages = heap().partition(GCHeap::kByteArrays).alloc(3, HeapPartition::kExpand);
                    heap().partition(GCHeap::kByteArrays).free(pages);
                    heap().decommitFreePages();
                }
            }
            for (auto [p, size] : held) {
                slice.free(p);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(corrupted.load(), 0);
    EXPECT_EQ(heap().slice(FixedMalloc::kKitSlice).usage(), 0u);
    EXPECT_EQ(heap().slice(FixedMalloc::kVMDataSlice).usage(), 0u);
}

}  // namespace
// Items freed by another thread than the one that allocated them, in the classes whose blocks
// fill and empty quickly: every item comes back intact, and every emptied block goes back.
TEST_F(HeapThreadTest, ItemsFreedOnOtherThreadsReturnTheirBlocks) {
    constexpr int kProducers = 2;
    constexpr int kItemsEach = 4000;
    constexpr size_t kSizes[] = {8, 64, 504, 2016};
    FixedMalloc& slice = heap().slice(FixedMalloc::kVMDataSlice);
    const size_t pagesBefore = userPagesInUse();
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::pair<unsigned char*, size_t>> queue;
    int producing = kProducers;
    std::atomic<int> corrupted{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kProducers; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kItemsEach; ++i) {
                size_t size = kSizes[static_cast<size_t>(i + t) % std::size(kSizes)];
                auto* p = static_cast<unsigned char*>(slice.alloc(size));
                std::memset(p, static_cast<int>(size & 0xff) | 1, size);
                std::lock_guard<std::mutex> guard(mutex);
                queue.emplace_back(p, size);
                ready.notify_one();
            }
            std::lock_guard<std::mutex> guard(mutex);
            --producing;
            ready.notify_all();
        });
    }
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&] {
            for (;;) {
                std::unique_lock<std::mutex> lock(mutex);
                ready.wait(lock, [&] { return !queue.empty() || producing == 0; });
                if (queue.empty()) {
                    return;
                }
                auto [p, size] = queue.front();
                queue.pop_front();
                lock.unlock();
                const unsigned char mark = static_cast<unsigned char>(size & 0xff) | 1;
                if (p[0] != mark || p[size - 1] != mark) {
                    ++corrupted;
                }
                slice.free(p);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(corrupted.load(), 0);
    EXPECT_EQ(slice.usage(), 0u);
    EXPECT_EQ(userPagesInUse(), pagesBefore);
}

// A thread allocates from blocks it owns; items another thread frees into them leave usage() at
// once and reach their blocks when the owner next allocates in that class, or when it ends: then
// every emptied block has gone back and the rest are the class's again.
TEST_F(HeapThreadTest, ForeignFreesIntoOwnedBlocksCountAtOnceAndReturnTheBlocks) {
    FixedMalloc& slice = heap().slice(FixedMalloc::kVMDataSlice);
    constexpr size_t kItems = 1008;  // two full blocks of 8-byte items
    const size_t pagesBefore = userPagesInUse();
    std::vector<void*> items;
    std::promise<void> allocated;
    std::promise<void> freed;
    std::promise<void> reallocated;
    std::promise<void> finish;
    void* kept = nullptr;
    std::thread owner([&] {
        for (size_t i = 0; i < kItems; ++i) {
            items.push_back(slice.alloc(8));
        }
        allocated.set_value();
        freed.get_future().wait();
        // Its blocks have no free item left: this allocation takes the foreign frees back.
        kept = slice.alloc(8);
        reallocated.set_value();
        finish.get_future().wait();
    });
    allocated.get_future().wait();
    EXPECT_EQ(slice.usage(), kItems * 8);
    for (void* p : items) {
        slice.free(p);
    }
    EXPECT_EQ(slice.usage(), 0u);
    freed.set_value();
    reallocated.get_future().wait();
    EXPECT_EQ(slice.usage(), 8u);
    EXPECT_EQ(userPagesInUse(), pagesBefore + 1);
    finish.set_value();
    owner.join();
    // The kept item's block is the class's now: this thread takes it, its frees empty it, and it
    // goes back with this thread's cache.
    void* other = slice.alloc(8);
    EXPECT_EQ(FixedAlloc::blockOf(other), FixedAlloc::blockOf(kept));
    slice.free(other);
    slice.free(kept);
    EXPECT_EQ(slice.usage(), 0u);
    FixedMalloc::releaseThreadCache();
    EXPECT_EQ(userPagesInUse(), pagesBefore);
}

// Threads that start and end round after round, each allocating bursts larger than a thread's
// kept empty blocks, freeing half itself and half that another thread allocated, often while that
// thread is ending: every item stays intact and, once all are gone, so is every block.
TEST_F(HeapThreadTest, BurstsPastTheKeptBlocksAcrossThreadsThatEnd) {
    constexpr int kRounds = 6;
    constexpr int kThreads = 4;
    constexpr size_t kSizes[] = {8, 504, 2016};
    // Every third item is of the largest class, two to a block: each thread's burst empties more
    // blocks than a thread keeps.
    constexpr size_t kBurst = std::size(kSizes) * 2 * (FixedMalloc::kKeptEmptyBlocks + 64);
    FixedMalloc& slice = heap().slice(FixedMalloc::kVMDataSlice);
    const size_t pagesBefore = userPagesInUse();
    std::atomic<int> corrupted{0};
    auto intact = [](const unsigned char* p, size_t size, unsigned char mark) {
        return p[0] == mark && p[size / 2] == mark && p[size - 1] == mark;
    };
    for (int round = 0; round < kRounds; ++round) {
        std::mutex mutex;
        std::vector<std::vector<std::pair<unsigned char*, size_t>>> handed(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                const unsigned char mark = static_cast<unsigned char>(round * kThreads + t + 1);
                std::vector<std::pair<unsigned char*, size_t>> mine;
                for (size_t i = 0; i < kBurst; ++i) {
                    size_t size = kSizes[(i + static_cast<size_t>(t)) % std::size(kSizes)];
                    auto* p = static_cast<unsigned char*>(slice.alloc(size));
                    std::memset(p, mark, size);
                    mine.emplace_back(p, size);
                }
                // Every other item goes to the next thread, which frees it whenever it gets there.
                std::vector<std::pair<unsigned char*, size_t>> give;
                for (size_t i = 0; i < mine.size(); ++i) {
                    if (i % 2 == 0) {
                        give.push_back(mine[i]);
                    } else if (intact(mine[i].first, mine[i].second, mark)) {
                        slice.free(mine[i].first);
                    } else {
                        ++corrupted;
                        slice.free(mine[i].first);
                    }
                }
                std::vector<std::pair<unsigned char*, size_t>> taken;
                {
                    std::lock_guard<std::mutex> guard(mutex);
                    handed[static_cast<size_t>((t + 1) % kThreads)].insert(
                        handed[static_cast<size_t>((t + 1) % kThreads)].end(), give.begin(), give.end());
                    taken.swap(handed[static_cast<size_t>(t)]);
                }
                for (auto [p, size] : taken) {
                    if (p[0] != p[size - 1] || p[0] == 0) {
                        ++corrupted;
                    }
                    slice.free(p);
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        // What a thread handed on after its receiver had already looked is freed here, into
        // blocks whose owners have ended.
        for (auto& left : handed) {
            for (auto [p, size] : left) {
                if (p[0] != p[size - 1] || p[0] == 0) {
                    ++corrupted;
                }
                slice.free(p);
            }
        }
    }
    EXPECT_EQ(corrupted.load(), 0);
    EXPECT_EQ(slice.usage(), 0u);
    FixedMalloc::releaseThreadCache();
    EXPECT_EQ(userPagesInUse(), pagesBefore);
}

}  // namespace zvm::testing
