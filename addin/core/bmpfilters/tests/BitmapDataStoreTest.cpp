#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "FilterTesting.h"
#include "core/bmpfilters/BitmapDataStore.h"
#include "core/bmpfilters/PixelCanvas.h"
#include "core/bmpfilters/SharedBitsRecord.h"
#include "core/sobject/SBitmap.h"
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
        // A scaled copy counts with the pixels.
        ASSERT_NE(store.GetScaledCanvas(10, 5, 4), nullptr);
        EXPECT_EQ(store.ReportedBytes(), 1800u);
        EXPECT_EQ(spent(), 1800);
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

// A scaled copy is drawn once and kept while the pixels stay as they are: a write the store does
// not hear of leaves it, a change it hears of (locked or not) redraws it; another size or
// smoothing makes a new one, and a disposed store has none. The hardware copy's answer is kept
// the same way.
TEST(BitmapDataStore, AScaledCopyIsKeptUntilThePixelsChange) {
    BitmapDataStore store;
    store.InitWithSize(4, 4, true, 0xFF000000, 10);
    auto paint = [&](uint32_t pixel) {
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < 4; ++x) store.Canvas()->SetPixel(x, y, pixel);
    };
    PixelCanvas* copy = store.GetScaledCanvas(8, 6, 4);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->CanvasWidth(), 8);
    EXPECT_EQ(copy->CanvasHeight(), 6);
    EXPECT_EQ(copy->Pixel(3, 3), 0xFF000000u);
    paint(0xFFFFFFFF);
    EXPECT_EQ(store.GetScaledCanvas(8, 6, 4)->Pixel(3, 3), 0xFF000000u);
    store.InvalidateRect(MakeRect(0, 0, 4, 4));
    EXPECT_EQ(store.GetScaledCanvas(8, 6, 4)->Pixel(3, 3), 0xFFFFFFFFu);
    store.Lock();
    paint(0xFFFF0000);
    store.InvalidateRect(MakeRect(0, 0, 1, 1));
    EXPECT_EQ(store.GetScaledCanvas(8, 6, 4)->Pixel(3, 3), 0xFFFF0000u);
    store.Unlock();
    // Halves of two colours: smoothed, the copy has steps between them; unsmoothed, only the two.
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x) store.Canvas()->SetPixel(x, y, x < 2 ? 0xFF000000 : 0xFFFF0000);
    store.InvalidateRect(MakeRect(0, 0, 4, 4));
    auto reds = [](PixelCanvas* c) {
        std::set<uint32_t> seen;
        for (int32_t x = 0; x < c->CanvasWidth(); ++x) seen.insert((c->Pixel(x, 0) >> 16) & 0xFF);
        return seen.size();
    };
    EXPECT_GT(reds(store.GetScaledCanvas(16, 2, 4)), 2u);
    EXPECT_EQ(reds(store.GetScaledCanvas(16, 2, 0)), 2u);
    // Without a GPU compositor there is no hardware copy, and the answer stands until a change.
    EXPECT_EQ(store.GetHardwareCanvas(), nullptr);
    EXPECT_TRUE(store.HardwareCanvasValid());
    store.InvalidateRect(MakeRect(0, 0, 1, 1));
    EXPECT_FALSE(store.HardwareCanvasValid());
    store.Dispose();
    EXPECT_EQ(store.GetScaledCanvas(16, 2, 4), nullptr);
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

// A movie's 32-bit bitmap character: pixel (x, y) is x + 16 y with alpha 0x40.
std::unique_ptr<SBitmap> MakeCharacterBits(int32_t width, int32_t height) {
    auto bits = std::make_unique<SBitmap>();
    EXPECT_TRUE(bits->AllocBits(SBitmap::kFormat32Bit, width, height));
    for (int32_t y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(bits->GetBits() + static_cast<size_t>(y) * bits->GetRowBytes());
        for (int32_t x = 0; x < width; ++x) row[x] = 0x40000000u | static_cast<uint32_t>(x + 16 * y);
    }
    return bits;
}

uint32_t CharacterPixel(int32_t x, int32_t y) { return 0x40000000u | static_cast<uint32_t>(x + 16 * y); }

// Stores made from one character share its bits (one record counting itself and each store) until
// their pixels are asked for; then the store has a copy of its own and the others keep sharing.
TEST(BitmapDataStore, StoresShareACharactersBitsUntilTheirPixelsAreAskedFor) {
    std::unique_ptr<SBitmap> character = MakeCharacterBits(5, 3);
    BitmapDataStore first, second;
    first.Initialize(character.get(), true);
    second.Initialize(character.get(), true);
    ASSERT_NE(first.SharedBits(), nullptr);
    EXPECT_EQ(first.SharedBits(), second.SharedBits());
    EXPECT_EQ(first.SharedBits()->count, 3);
    EXPECT_TRUE(first.HasContent());
    EXPECT_EQ(first.GetWidth(), 5);
    EXPECT_EQ(first.GetHeight(), 3);
    EXPECT_EQ(first.ReportedBytes(), 0u);

    // Showing the pixels reads the character's bits in place.
    uint32_t shown[2 * 2] = {};
    ASSERT_TRUE(first.CopyPixels(MakeRect(3, 1, 5, 3), reinterpret_cast<uint8_t*>(shown), 2 * 4));
    EXPECT_EQ(shown[0], CharacterPixel(3, 1));
    EXPECT_EQ(shown[3], CharacterPixel(4, 2));
    EXPECT_FALSE(first.CopyPixels(MakeRect(3, 1, 6, 3), reinterpret_cast<uint8_t*>(shown), 2 * 4));
    EXPECT_NE(first.SharedBits(), nullptr);

    BitmapUserRecord user;
    first.AddRef(&user);
    PixelCanvas* own = first.Canvas();
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(first.SharedBits(), nullptr);
    EXPECT_EQ(own->LockCount(), 1);
    EXPECT_EQ(user.changes, 1);
    EXPECT_EQ(user.dirtyRect, MakeRect(-1, -1, 6, 4));
    own->SetPixel(0, 0, 0xFF00FF00u);
    ASSERT_NE(second.SharedBits(), nullptr);
    EXPECT_EQ(second.SharedBits()->count, 2);
    EXPECT_EQ(second.Canvas()->Pixel(0, 0), CharacterPixel(0, 0));
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 1; x < 5; ++x) EXPECT_EQ(own->Pixel(x, y), CharacterPixel(x, y)) << x << "," << y;
    EXPECT_EQ(character->m_shareRecord, nullptr);
    EXPECT_FALSE(first.Release(&user));  // the last holder
}

// An opaque store reads every alpha as 0xFF; a clone of a sharing store shares too, and dispose
// ends the share without a copy.
TEST(BitmapDataStore, ClonesOfSharedBitsShareAndDisposeEndsTheShare) {
    std::unique_ptr<SBitmap> character = MakeCharacterBits(4, 4);
    BitmapDataStore opaque;
    opaque.Initialize(character.get(), false);
    BitmapDataStore clone;
    clone.InitClone(opaque);
    ASSERT_NE(clone.SharedBits(), nullptr);
    EXPECT_EQ(clone.SharedBits()->count, 3);
    EXPECT_FALSE(clone.IsTransparent());
    EXPECT_EQ(clone.Canvas()->PixelFormat(), 0);
    EXPECT_EQ(clone.Canvas()->Pixel(3, 2), CharacterPixel(3, 2) | 0xFF000000u);
    opaque.Dispose();
    EXPECT_FALSE(opaque.HasContent());
    EXPECT_EQ(character->m_shareRecord, nullptr);

    // Bits of another format, or none, are not shared.
    SBitmap indexed;
    ASSERT_TRUE(indexed.AllocBits(SBitmap::kFormat8BitIndexed, 4, 4));
    SBitmap empty;
    for (SBitmap* bits : {&indexed, &empty, static_cast<SBitmap*>(nullptr)}) {
        BitmapDataStore store;
        store.Initialize(bits, true);
        EXPECT_FALSE(store.HasContent());
        EXPECT_EQ(store.Canvas(), nullptr);
    }
}

// A character that goes (its movie unloaded) while stores share it leaves each a copy of its own,
// unchanged to their users.
TEST(BitmapDataStore, StoresKeepTheirPixelsWhenTheSharedCharacterGoes) {
    std::unique_ptr<SBitmap> character = MakeCharacterBits(6, 2);
    auto first = std::make_unique<BitmapDataStore>();
    BitmapDataStore second, third;
    first->Initialize(character.get(), true);
    second.Initialize(character.get(), true);
    third.InitClone(second);
    BitmapUserRecord user;
    second.AddRef(&user);
    first.reset();
    EXPECT_EQ(second.SharedBits()->count, 3);
    character.reset();
    for (BitmapDataStore* store : {&second, &third}) {
        EXPECT_EQ(store->SharedBits(), nullptr);
        ASSERT_TRUE(store->HasContent());
        EXPECT_EQ(store->Canvas()->Pixel(5, 1), CharacterPixel(5, 1));
        EXPECT_EQ(store->Canvas()->LockCount(), 1);
    }
    EXPECT_EQ(user.changes, 0);
    EXPECT_FALSE(second.Release(&user));
}

}  // namespace
