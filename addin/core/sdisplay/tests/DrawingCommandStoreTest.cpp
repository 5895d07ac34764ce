// The path store's growth, its limit and what it tells the collector.
#include <gtest/gtest.h>

#include <cstdint>

#include "core/sdisplay/DrawingCommandStore.h"
#include "core/sdisplay/testing/MovieOnCanvas.h"

namespace {

constexpr int kPlayerObjects = DrawingCommandStore::kDependentKind;

// Each row appends to the integer array and reads its capacity afterwards.
TEST(DrawingCommandStore, ArraysStartWithRoomFor128AndGrowToTheRequestPlusAQuarter) {
    const struct {
        uint32_t append;
        uint32_t count;
        uint32_t capacity;
    } rows[] = {
        {1, 1, 160},      // 128 reserved at construction, with its quarter
        {159, 160, 160},  // up to it, no growth
        {1, 161, 201},    // 161 + 161 / 4
        {40, 201, 201},  {2, 203, 253}, {1000, 1203, 1503},
    };
    DrawingCommandStore store;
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
    DrawingCommandStore small;
    uint32_t first = 0;
    small.AppendCoordinates(170, &first);
    EXPECT_EQ(small.Floats().capacity(), 212u);
    small.Clear();
    EXPECT_EQ(small.Floats().size(), 0u);
    EXPECT_EQ(small.Floats().capacity(), 212u);  // the storage stays
}

// The figure is in elements, as the drawing containers report it.
TEST(DrawingCommandStore, TheStorageIsCountedByTheCollectorUntilTheStoreGoes) {
    TestCollector collector;
    zvm::GC* gc = collector.gc();
    const uint64_t before = gc->getDependentBytes(kPlayerObjects);
    {
        DrawingCommandStore store;
        uint32_t first = 0;
        store.AppendCommands(10, &first);
        store.SetMemoryReport(gc);
        EXPECT_EQ(gc->getDependentBytes(kPlayerObjects) - before, 3u * 160);
        store.AppendCoordinates(300, &first);
        store.AppendTexture(3, &first);
        EXPECT_EQ(store.ReportedElements(), 160u + 375u + 160u);
        EXPECT_EQ(gc->getDependentBytes(kPlayerObjects) - before, store.ReportedElements());
        DrawingCommandStore copy;
        copy.SetMemoryReport(gc);
        copy.CopyFrom(store);
        EXPECT_EQ(copy.Floats().size(), 300u);
        EXPECT_EQ(gc->getDependentBytes(kPlayerObjects) - before, store.ReportedElements() + copy.ReportedElements());
        copy.SetMemoryReport(nullptr);
        EXPECT_EQ(gc->getDependentBytes(kPlayerObjects) - before, store.ReportedElements());
    }
    EXPECT_EQ(gc->getDependentBytes(kPlayerObjects), before);
}

TEST(DrawingCommandStoreDeathTest, MoreElementsThanTheLimitStopTheHeap) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            DrawingCommandStore store;
            uint32_t first = 0;
            store.AppendCommands(858993460, &first);  // with its quarter, 2^30 elements
        },
        "");  // the heap logs its reason to standard output
}

}  // namespace
