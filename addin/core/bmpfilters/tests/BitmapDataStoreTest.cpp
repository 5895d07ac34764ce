#include <gtest/gtest.h>

#include <memory>

#include "FilterTesting.h"
#include "core/bmpfilters/BitmapDataStore.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCHeap.h"
#include "vm/memory/GCThreadScope.h"

namespace {

// The last case asks for 2 GiB of pixels: refused before any allocation.
TEST(BitmapDataStore, SizesFollowTheContentVersion) {
    struct Case {
        int32_t width, height, version;
        bool made;
    };
    const Case cases[] = {{2881, 1, 9, false},   {2881, 1, 10, true},      {8192, 1, 12, false},
                          {0, 5, 13, false},     {4096, 4096, 12, false},  {40000, 1, 13, true},
                          {40000, 1, 12, false}, {23171, 23171, 13, false}};
    for (const Case& c : cases) {
        BitmapDataStore store;
        store.InitWithSize(c.width, c.height, true, 0, c.version);
        EXPECT_EQ(store.HasContent(), c.made) << c.width << "x" << c.height << " v" << c.version;
    }
}

// The owner's collector hears of the pixels as memory its objects hold: each new canvas moves the
// report, a dispose keeps it until the owner lets go, and letting go or destroying gives it back.
TEST(BitmapDataStore, PixelsAreReportedToTheOwnersCollector) {
    zvm::GCHeapConfig heapConfig;
    heapConfig.initialSize = 0;
    zvm::GCHeap::init(heapConfig);
    {
        zvm::GC gc(zvm::GCHeap::instance(), zvm::GCConfig{});
        zvm::GCThreadScope scope(&gc);
        // A budget so large that no report starts collection work, so the budget counts bytes.
        constexpr int32_t kBudget = 1 << 30;
        gc.policy().budget = kBudget;
        auto spent = [&] { return kBudget - gc.policy().budget; };
        BitmapDataStore store;
        store.InitWithSize(10, 10, true, 0, 10);
        EXPECT_EQ(spent(), 0);
        store.SetMemoryReport(&gc);
        EXPECT_EQ(store.ReportedBytes(), 400u);
        EXPECT_EQ(spent(), 400);
        store.Dispose();
        EXPECT_EQ(spent(), 400);
        store.InitWithSize(20, 20, false, 0, 10);
        EXPECT_EQ(store.ReportedBytes(), 1600u);
        EXPECT_EQ(spent(), 1600);
        store.SetMemoryReport(nullptr);
        EXPECT_EQ(store.ReportedBytes(), 0u);
        EXPECT_EQ(spent(), 0);
        {
            auto other = std::make_unique<BitmapDataStore>();
            other->InitWithSize(8, 4, true, 0, 10);
            other->SetMemoryReport(&gc);
            EXPECT_EQ(spent(), 128);
        }
        EXPECT_EQ(spent(), 0);
    }
    zvm::GCHeap::destroy();
}

TEST(BitmapDataStore, FillsPremultipliedAndCopies) {
    BitmapDataStore transparent, opaque;
    transparent.InitWithSize(3, 2, true, 0x80FF0000, 10);
    opaque.InitWithSize(3, 2, false, 0x80FF0000, 10);
    EXPECT_EQ(transparent.Canvas()->Pixel(2, 1), 0x80800000u);
    EXPECT_EQ(opaque.Canvas()->Pixel(2, 1), 0xFFFF0000u);
    BitmapDataStore clone;
    clone.InitClone(transparent);
    ASSERT_TRUE(clone.HasContent());
    EXPECT_NE(clone.Canvas(), transparent.Canvas());
    EXPECT_EQ(clone.Canvas()->Pixel(1, 1), 0x80800000u);
    EXPECT_EQ(clone.Canvas()->LockCount(), 1);
    clone.Dispose();
    EXPECT_FALSE(clone.HasContent());
    EXPECT_EQ(clone.GetWidth(), 0);
}

TEST(BitmapDataStore, UsersHearOfChangesUnlessLocked) {
    BitmapDataStore store;
    store.InitWithSize(40, 40, true, 0, 10);
    BitmapUserRecord bitmap;
    store.AddRef(&bitmap);
    store.AddRef(nullptr);
    store.InvalidateRect(MakeRect(10, 10, 11, 11));
    store.InvalidateRect(MakeRect(20, 5, 21, 6));
    EXPECT_EQ(bitmap.dirtyRect, MakeRect(9, 4, 22, 12));
    store.Lock();
    store.InvalidateRect(MakeRect(0, 0, 1, 1));
    store.InvalidateRect(MakeRect(2, 2, 3, 3));
    EXPECT_EQ(bitmap.changes, 2);
    store.Unlock();
    EXPECT_EQ(bitmap.changes, 3);
    EXPECT_EQ(bitmap.dirtyRect, MakeRect(-1, -1, 41, 41));
    EXPECT_TRUE(store.Release(&bitmap));
    store.InvalidateRect(MakeRect(0, 0, 1, 1));
    EXPECT_EQ(bitmap.changes, 3);
    EXPECT_FALSE(store.Release(nullptr));
}

}  // namespace
