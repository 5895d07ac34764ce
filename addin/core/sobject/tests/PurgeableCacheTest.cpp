// The purgeable list: most recently used first, bytes per category, use stamps, and purging the
// least recently used entries to make room for a bitmap whose pixels come back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/sobject/PurgeableCache.h"
#include "core/sobject/SBitmap.h"
#include "platform/PlayerTrace.h"

namespace {

struct Entry : PurgeableCacheEntry {
    int purges = 0;
    Entry(int32_t category, int64_t size) { m_category = category, m_size = size; }
    bool RestoreBits(SBitmap*) override { return false; }
    void Purge() override { ++purges; }
};

TEST(PurgeableCacheTest, TouchAndMarkUsedMoveToTheHeadAndCountOnce) {
    PurgeableCache cache;
    Entry a(11, 100), b(13, 30), c(11, 5);
    a.Touch(&cache);
    b.Touch(&cache);
    c.Touch(&cache);
    EXPECT_EQ(cache.Head(), &c);
    EXPECT_EQ(cache.TotalBytes(), 135);
    EXPECT_EQ(cache.CategoryBytes(11), 105);
    EXPECT_EQ(cache.CategoryBytes(13), 30);
    a.Touch(&cache);  // again: moved, not counted twice
    EXPECT_EQ(cache.Head(), &a);
    EXPECT_EQ(cache.TotalBytes(), 135);

    cache.NextUse();
    cache.NextUse();
    cache.MarkUsed(&b);
    EXPECT_EQ(cache.Head(), &b);
    EXPECT_EQ(b.m_stamp, 2u);
    cache.MarkUsed(nullptr);
    EXPECT_EQ(cache.Head(), &b);

    b.Unlink();
    EXPECT_FALSE(b.IsLinked());
    EXPECT_EQ(cache.TotalBytes(), 105);
    EXPECT_EQ(cache.CategoryBytes(13), 0);
    EXPECT_EQ(cache.Head(), &a);
}

TEST(PurgeableCacheTest, AStampFromTheFutureIsAnAssertion) {
    PurgeableCache cache;
    Entry a(0, 1);
    a.m_stamp = 5;
    std::vector<std::string> lines;
    SetPlayerTraceObserver([&](const char* line) { lines.emplace_back(line); });
    cache.MarkUsed(&a);
    SetPlayerTraceObserver(nullptr);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("Assert failed: ", 0), 0u);
    EXPECT_EQ(a.m_stamp, 0u);
    EXPECT_EQ(cache.Head(), &a);
}

TEST(PurgeableCacheTest, MakeRoomPurgesFromTheLeastRecentlyUsedEnd) {
    PurgeableCache cache;
    cache.m_limit = 100;
    Entry oldest(0, 40), middle(0, 40), newest(0, 20);
    oldest.Touch(&cache);
    middle.Touch(&cache);
    newest.Touch(&cache);
    EXPECT_TRUE(cache.MakeRoom(0, nullptr));
    EXPECT_EQ(oldest.purges, 0);
    // 30 more: the oldest goes; the middle one is kept although it would be next.
    EXPECT_TRUE(cache.MakeRoom(30, &middle));
    EXPECT_EQ(oldest.purges, 1);
    EXPECT_FALSE(oldest.IsLinked());
    EXPECT_EQ(middle.purges, 0);
    EXPECT_EQ(cache.TotalBytes(), 60);
    // More than can ever fit while the kept entry stays.
    EXPECT_FALSE(cache.MakeRoom(90, &middle));
    EXPECT_EQ(newest.purges, 1);
    EXPECT_EQ(middle.purges, 0);
    EXPECT_EQ(cache.TotalBytes(), 40);
    // The heap asks for everything back: all that may go goes, and the limit stays.
    Entry another(0, 10);
    another.Touch(&cache);
    cache.PurgeAll();
    EXPECT_EQ(cache.TotalBytes(), 0);
    EXPECT_EQ(middle.purges, 1);
    EXPECT_EQ(another.purges, 1);
    EXPECT_EQ(cache.m_limit, 100);
}

// A bitmap's entry: purging it purges the bitmap, restoring refills it.
struct BitmapEntry : PurgeableCacheEntry {
    SBitmap* bitmap;
    uint8_t value;
    BitmapEntry(SBitmap* b, uint8_t v) : bitmap(b), value(v) {
        m_size = static_cast<int64_t>(b->GetRowBytes()) * b->GetHeight();
    }
    bool RestoreBits(SBitmap* b) override {
        std::memset(b->GetBits(), value, static_cast<size_t>(m_size));
        return true;
    }
    void Purge() override { bitmap->PurgeBits(); }
};

TEST(PurgeableCacheTest, RestoringABitmapPurgesOthersToFitTheLimit) {
    PurgeableCache cache;
    SBitmap first, second;
    ASSERT_TRUE(first.AllocBits(SBitmap::kFormat32Bit, 4, 4));  // 64 bytes each
    ASSERT_TRUE(second.AllocBits(SBitmap::kFormat32Bit, 4, 4));
    BitmapEntry e1(&first, 1), e2(&second, 2);
    first.m_cacheEntry = &e1;
    second.m_cacheEntry = &e2;
    e1.Touch(&cache);
    e2.Touch(&cache);
    cache.m_limit = 100;
    EXPECT_TRUE(cache.MakeRoom(0, nullptr));
    EXPECT_TRUE(first.IsPurged());  // the older of the two had to go
    EXPECT_FALSE(e1.IsLinked());
    EXPECT_EQ(cache.TotalBytes(), 64);

    // Bringing first back needs its 64 bytes: second is purged for them, first counted again.
    ASSERT_NE(first.GetBits(), nullptr);
    EXPECT_EQ(first.GetBits()[63], 1);
    EXPECT_FALSE(first.IsPurged());
    EXPECT_TRUE(second.IsPurged());
    EXPECT_TRUE(e1.IsLinked());
    EXPECT_FALSE(e2.IsLinked());
    EXPECT_EQ(cache.Head(), &e1);
    EXPECT_EQ(cache.TotalBytes(), 64);
}

}  // namespace
