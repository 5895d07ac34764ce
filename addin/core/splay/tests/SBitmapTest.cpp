// The bitmap store: sizes by format, locks, purge and restore through the cache entry, the
// shared holder, and guarded fields that end the process when corrupted.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/GuardedValue.h"
#include "core/sobject/SBitmap.h"
#include "platform/PlayerTrace.h"

namespace {

struct TraceLines {
    std::vector<std::string> lines;
    TraceLines() {
        SetPlayerTraceObserver([this](const char* line) { lines.emplace_back(line); });
    }
    ~TraceLines() { SetPlayerTraceObserver(nullptr); }
};

TEST(SBitmapTest, RowsAreWholeWordsByFormat) {
    const std::pair<uint32_t, int32_t> cases[] = {
        {SBitmap::kFormat1Bit, 4},         {SBitmap::kFormat2Bit, 4},   {SBitmap::kFormat4Bit, 8},
        {SBitmap::kFormat8BitIndexed, 12}, {SBitmap::kFormat16Bit, 20}, {SBitmap::kFormat32Bit, 40},
        {SBitmap::kFormatSurface, 0},
    };
    for (auto [format, rowBytes] : cases) {
        SCOPED_TRACE(format);
        SBitmap b;
        ASSERT_TRUE(b.AllocBits(format, 10, 3));
        EXPECT_EQ(b.GetFormat(), format);
        EXPECT_EQ(b.GetWidth(), 10);
        EXPECT_EQ(b.GetHeight(), 3);
        EXPECT_EQ(b.GetRowBytes(), rowBytes);
        EXPECT_EQ(b.GetBits() != nullptr, format != SBitmap::kFormatSurface);
        EXPECT_EQ(b.GetColorTable() != nullptr, format == SBitmap::kFormat8BitIndexed);
    }
    SBitmap b;
    EXPECT_FALSE(b.AllocBits(7, 10, 3));
    EXPECT_FALSE(b.AllocBits(SBitmap::kFormat32Bit, 0, 3));
    EXPECT_FALSE(b.AllocBits(SBitmap::kFormat32Bit, 0x10000, 0x10000));  // more than 2 GiB
}

// Restores the pixels it saved when the bitmap was purged, or fails.
struct SavedPixels : PurgeableCacheEntry {
    std::vector<uint8_t> saved;
    bool fail = false;
    bool RestoreBits(SBitmap* bitmap) override {
        if (fail) return false;
        std::memcpy(bitmap->GetBits(), saved.data(), saved.size());
        return true;
    }
};

TEST(SBitmapTest, LocksPurgesAndRestores) {
    SBitmap b;
    ASSERT_TRUE(b.AllocBits(SBitmap::kFormat32Bit, 4, 4));
    b.GetBits()[5] = 0xAB;
    SavedPixels entry;
    entry.saved.assign(b.GetBits(), b.GetBits() + 64);
    b.m_cacheEntry = &entry;

    b.m_lockFlagByte = 7;
    b.LockBits(true);
    EXPECT_EQ(b.m_lockFlagByte, 0);
    b.LockBits(false);
    EXPECT_EQ(b.LockCount(), 2);
    EXPECT_EQ(b.LockedBits(), b.GetBits());
    b.UnlockBits();
    EXPECT_NE(b.LockedBits(), nullptr);
    b.UnlockBits();
    EXPECT_EQ(b.LockedBits(), nullptr);
    {
        TraceLines trace;
        b.UnlockBits();  // one too many
        ASSERT_EQ(trace.lines.size(), 1u);
        EXPECT_EQ(trace.lines[0].rfind("Assert failed: ", 0), 0u);
    }

    b.PurgeBits();
    EXPECT_TRUE(b.IsPurged());
    b.LockBits(false);
    ASSERT_NE(b.LockedBits(), nullptr);
    EXPECT_EQ(b.LockedBits()[5], 0xAB);
    EXPECT_FALSE(b.IsPurged());
    b.UnlockBits();

    b.PurgeBits();
    entry.fail = true;
    TraceLines trace;
    b.LockBits(false);
    EXPECT_EQ(b.LockedBits(), nullptr);
    EXPECT_EQ(b.LockCount(), 1);
    ASSERT_EQ(trace.lines.size(), 1u);
    EXPECT_EQ(trace.lines[0],
              "Warning: failed to restore bitmap.  This could be from the bitmap being corrupt or missing or we're "
              "out of memory.\n");
    b.UnlockBits();
}

struct CountingBitmap : SBitmap {
    int releases = 0;
    void Release() override { ++releases; }
};

TEST(SBitmapTest, TheHolderPurgesWhenUnusedAndReleasesAtZero) {
    CountingBitmap b;
    ASSERT_TRUE(b.AllocBits(SBitmap::kFormat32Bit, 2, 2));
    b.m_purgeWhenUnused = true;
    SBitmapHolder* h = b.AcquireHolder();
    EXPECT_EQ(b.AcquireHolder(), h);
    EXPECT_EQ(h->count, 2);
    SBitmapHolder::Release(h, false);
    EXPECT_TRUE(b.IsPurged());
    EXPECT_EQ(b.releases, 0);
    SBitmapHolder::Release(h, false);
    EXPECT_EQ(b.releases, 1);
    EXPECT_EQ(b.CurrentHolder(), nullptr);
}

TEST(GuardedValueTest, ACorruptedValueEndsTheProcess) {
    GuardedValue<int32_t> width(-5);
    EXPECT_EQ(width.Get(), -5);
    width.Set(640);
    EXPECT_EQ(width.Get(), 640);
    GuardedValue<uint8_t*> bits(nullptr);
    EXPECT_EQ(bits.Get(), nullptr);
    EXPECT_DEATH(
        {
            // The value's bytes, not its check copy: corrupted as stray writes would.
            std::memset(reinterpret_cast<unsigned char*>(&width), 0x11, sizeof(int32_t));
            (void)width.Get();
        },
        "Heap corruption");
}

}  // namespace
