// The path store's growth, its limit and what it tells the collector.
#include <gtest/gtest.h>

#include <cstdint>

#include "core/sdisplay/DrawingPathData.h"
#include "core/sdisplay/testing/MovieOnCanvas.h"

namespace {

constexpr int kPlayerObjects = DrawingPathData::kDependentKind;

// Each row appends to the integer array and reads its capacity afterwards.
TEST(DrawingPathData, ArraysStartAt128AndGrowToTheRequestPlusAQuarter) {
    const struct {
        uint32_t append;
        uint32_t count;
        uint32_t capacity;
    } rows[] = {
        {1, 1, 128},      // the first use takes the initial capacity
        {127, 128, 128},  // up to it, no growth
        {1, 129, 161},    // 129 + 129 / 4
        {32, 161, 161},  {2, 163, 203}, {1000, 1163, 1453},
    };
    DrawingPathData store;
    for (const auto& row : rows) {
        uint32_t first = 0;
        const uint32_t before = static_cast<uint32_t>(store.Integers().size());
        int32_t* at = store.AppendCommands(row.append, &first);
        for (uint32_t i = 0; i < row.append; ++i) at[i] = static_cast<int32_t>(before + i);
        EXPECT_EQ(first, before);
        EXPECT_EQ(store.Integers().size(), row.count);
        EXPECT_EQ(store.Integers().capacity(), row.capacity) << "after " << row.count;
    }
    // What was written survives every move.
    for (uint32_t i = 0; i < store.Integers().size(); ++i) ASSERT_EQ(store.Integers()[i], static_cast<int32_t>(i));
    // The first use may ask for more than the initial capacity.
    DrawingPathData small;
    uint32_t first = 0;
    small.AppendCoordinates(130, &first);
    EXPECT_EQ(small.Floats().capacity(), 162u);
    small.Clear();
    EXPECT_EQ(small.Floats().size(), 0u);
    EXPECT_EQ(small.Floats().capacity(), 162u);  // the storage stays
}

TEST(DrawingPathData, TheStorageIsCountedByTheCollectorUntilTheStoreGoes) {
    TestCollector collector;
    zvm::GC* gc = collector.gc();
    const uint64_t before = gc->getDependentBytes(kPlayerObjects);
    {
        DrawingPathData store;
        uint32_t first = 0;
        store.AppendCommands(10, &first);
        store.SetMemoryReport(gc);
        EXPECT_EQ(gc->getDependentBytes(kPlayerObjects) - before, 128u * 4);
        store.AppendCoordinates(300, &first);
        store.AppendTexture(3, &first);
        EXPECT_EQ(store.StorageBytes(), (128u + 375u + 128u) * 4);
        EXPECT_EQ(gc->getDependentBytes(kPlayerObjects) - before, store.StorageBytes());
        DrawingPathData copy;
        copy.SetMemoryReport(gc);
        copy.CopyFrom(store);
        EXPECT_EQ(copy.Floats().size(), 300u);
        EXPECT_EQ(gc->getDependentBytes(kPlayerObjects) - before, store.StorageBytes() + copy.StorageBytes());
        copy.SetMemoryReport(nullptr);
        EXPECT_EQ(gc->getDependentBytes(kPlayerObjects) - before, store.StorageBytes());
    }
    EXPECT_EQ(gc->getDependentBytes(kPlayerObjects), before);
}

TEST(DrawingPathDataDeathTest, MoreElementsThanTheLimitStopTheHeap) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            DrawingPathData store;
            uint32_t first = 0;
            store.AppendCommands(DrawingPathData::kMaxCapacity + 1, &first);
        },
        "");  // the heap logs its reason to standard output
}

}  // namespace
