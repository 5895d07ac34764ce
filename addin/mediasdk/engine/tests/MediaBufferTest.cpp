#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "mediasdk/engine/samples/MediaBuffer.h"

using namespace mediasdk;

namespace {
constexpr int32_t kMiB = MediaBuffer::kPooledSize;
}

TEST(MediaBuffer, PooledBuffersComeBackLastReleasedFirst) {
    MediaBufferPool pool;
    MediaBuffer* a = pool.acquire(kMiB);
    MediaBuffer* b = pool.acquire(kMiB);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, a);
    EXPECT_TRUE(a->isPooled());
    EXPECT_EQ(a->capacity(), kMiB);
    EXPECT_EQ(a->count(), 1);
    a->setLength(17);
    EXPECT_EQ(a->release(), 0);
    EXPECT_EQ(b->release(), 0);
    EXPECT_EQ(pool.idleCount(), 2u);
    EXPECT_EQ(pool.acquire(kMiB), b);
    MediaBuffer* again = pool.acquire(kMiB);
    EXPECT_EQ(again, a);
    EXPECT_EQ(again->count(), 1);
    EXPECT_EQ(again->length(), 17);  // the previous user's length stays
    EXPECT_EQ(pool.idleCount(), 0u);
    a->release();
    b->release();
}

TEST(MediaBuffer, OtherSizesAreNeverPooled) {
    MediaBufferPool pool;
    const int32_t sizes[] = {4096, 0, kMiB - 1, kMiB + 1};
    for (int32_t size : sizes) {
        MediaBuffer* buffer = pool.acquire(size);
        ASSERT_NE(buffer, nullptr) << size;
        EXPECT_FALSE(buffer->isPooled());
        EXPECT_EQ(buffer->length(), size);
        EXPECT_EQ(buffer->capacity(), size);
        EXPECT_EQ(buffer->data() == nullptr, size == 0) << size;
        EXPECT_EQ(buffer->release(), 0);  // freed here: ASan reports a leak otherwise
        EXPECT_EQ(pool.idleCount(), 0u);
    }
    EXPECT_EQ(pool.acquire(-1), nullptr);
}

TEST(MediaBuffer, ViewKeepsItsOwnerOutOfThePool) {
    MediaBufferPool pool;
    MediaBuffer* chunk = pool.acquire(kMiB);
    chunk->data()[100] = 0x5A;
    MediaBuffer* view = MediaBuffer::createView(chunk, chunk->data() + 100, 10);
    EXPECT_EQ(chunk->count(), 2);
    EXPECT_EQ(view->capacity(), 0);
    EXPECT_EQ(chunk->release(), 1);
    EXPECT_EQ(pool.idleCount(), 0u);
    EXPECT_EQ(view->data()[0], 0x5A);  // the owner's memory is still alive
    view->release();
    EXPECT_EQ(pool.idleCount(), 1u);
    EXPECT_EQ(pool.acquire(kMiB), chunk);
    chunk->release();
}

TEST(MediaBuffer, ThreadsReleasingWhileOthersAcquireLoseNoBuffer) {
    MediaBufferPool pool;
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    std::vector<MediaBuffer*> seed;
    for (int i = 0; i < 8; ++i) seed.push_back(pool.acquire(kMiB));
    std::set<MediaBuffer*> made(seed.begin(), seed.end());
    for (MediaBuffer* b : seed) b->release();
    std::atomic<int> inUseTwice{0};
    std::vector<std::thread> threads;
    std::vector<std::vector<MediaBuffer*>> seen(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r) {
                MediaBuffer* b = pool.acquire(kMiB);
                if (b->addRef() != 2) inUseTwice++;
                b->release();
                seen[t].push_back(b);
                b->release();
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(inUseTwice.load(), 0);
    std::set<MediaBuffer*> all(made);
    for (auto& v : seen) all.insert(v.begin(), v.end());
    // Every buffer ever made is idle exactly once now.
    ASSERT_EQ(pool.idleCount(), all.size());
    std::set<MediaBuffer*> idle;
    for (size_t i = 0; i < all.size(); ++i) idle.insert(pool.acquire(kMiB));
    EXPECT_EQ(idle, all);
    for (MediaBuffer* b : idle) b->release();
}
