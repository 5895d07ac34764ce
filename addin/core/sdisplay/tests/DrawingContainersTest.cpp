// The drawing code's containers: growth steps, zeroed growth, heap order on unsigned keys, the
// dependent array's headroom and limit, and the edge loader's lists.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/raster/RFill.h"
#include "core/sdisplay/DrawingContainers.h"
#include "core/sdisplay/EdgePathBuilder.h"
#include "core/sobject/REdge.h"

namespace {

struct Pair {
    int32_t x, y;
};

TEST(DrawingContainers, ArraysGrowFromSixteenByDoubling) {
    PArray<uint32_t> words;
    EXPECT_TRUE(words.Reserve(0));
    EXPECT_EQ(words.capacity(), 0u);
    for (uint32_t i = 0; i < 16; ++i) words.Append(i);
    EXPECT_EQ(words.capacity(), 16u);
    words.Append(16);
    EXPECT_EQ(words.capacity(), 32u);
    EXPECT_TRUE(words.Reserve(20));
    EXPECT_EQ(words.capacity(), 32u);
    for (uint32_t i = 0; i < words.count(); ++i) EXPECT_EQ(words[i], i);

    // Coordinate pairs come zeroed past the count, however often the block grows.
    PArray<Pair, true> pairs;
    for (int32_t i = 0; i < 17; ++i) pairs.Append(Pair{-i, i});
    ASSERT_EQ(pairs.capacity(), 32u);
    for (uint64_t i = pairs.count(); i < pairs.capacity(); ++i) EXPECT_TRUE(pairs[i].x == 0 && pairs[i].y == 0);
    EXPECT_EQ(pairs[16].x, -16);
}

struct Keyed {
    uint32_t key;
    int32_t id;
};
uint32_t KeyOf(const Keyed* record) { return record->key; }

TEST(DrawingContainers, QueuePopsTheSmallestUnsignedKeyFirst) {
    PriorityQueue<Keyed, &KeyOf> queue;
    std::vector<Keyed> records{{5, 0}, {5, 1}, {3, 2}, {0x80000000u, 3}, {1, 4}};
    for (Keyed& r : records) ASSERT_TRUE(queue.Push(&r));
    EXPECT_EQ(queue.capacity(), 256u);
    std::vector<uint32_t> keys;
    while (queue.count() > 0) keys.push_back(queue.Pop()->key);
    EXPECT_EQ(keys, (std::vector<uint32_t>{1, 3, 5, 5, 0x80000000u}));

    // The block stays above twice the count: 127 queued fit 256 slots, 128 do not.
    std::vector<Keyed> many(200);
    for (int32_t i = 0; i < 127; ++i) ASSERT_TRUE(queue.Push(&many[i]));
    EXPECT_EQ(queue.capacity(), 256u);
    ASSERT_TRUE(queue.Push(&many[127]));
    EXPECT_EQ(queue.capacity(), 256u);
    ASSERT_TRUE(queue.Push(&many[128]));
    EXPECT_EQ(queue.capacity(), 512u);
}

TEST(DrawingContainers, HeapOrderHoldsForRandomKeys) {
    PriorityQueue<Keyed, &KeyOf> queue;
    std::vector<Keyed> records(1000);
    uint32_t state = 12345;
    for (Keyed& r : records) {
        state = state * 1103515245u + 12345u;
        r.key = state;
        ASSERT_TRUE(queue.Push(&r));
    }
    uint32_t last = 0;
    while (queue.count() > 0) {
        const uint32_t key = queue.Pop()->key;
        EXPECT_LE(last, key);
        last = key;
    }
}

TEST(DrawingContainers, DependentArrayKeepsAQuarterHeadroom) {
    DependentWordArray<uint32_t> small(nullptr);
    small.EnsureCapacity(1);
    EXPECT_EQ(small.capacity(), 5u);
    DependentWordArray<uint32_t> words(nullptr);
    words.EnsureCapacity(128);
    EXPECT_EQ(words.capacity(), 160u);
    ASSERT_TRUE(words.Grow(3));
    words.data()[0] = 7, words.data()[2] = 9;
    words.EnsureCapacity(200);
    EXPECT_EQ(words.capacity(), 250u);
    EXPECT_EQ(words.count(), 3u);
    EXPECT_EQ(words.data()[0], 7u);
    EXPECT_EQ(words.data()[2], 9u);
    EXPECT_FALSE(words.Grow(248));
    EXPECT_EQ(words.count(), 3u);
    EXPECT_DEATH(words.EnsureCapacity(858993460), "");  // 858993460 + a quarter reaches 2^30
}

TEST(DrawingContainers, EdgesLoadNewestFirstAndFillsByKey) {
    EdgePathBuilder empty;
    EdgePathBuilder::LoadEdges(&empty, nullptr, nullptr);
    EXPECT_EQ(empty.allNodes(), nullptr);
    EXPECT_EQ(empty.workList(), nullptr);
    EXPECT_EQ(empty.fills().count(), 0u);

    RFill low, high;
    low.depthKey = 2;
    high.depthKey = 9;
    high.next = &low;
    REdge e1, e2, e3;
    e1.next = &e2, e2.next = &e3;
    e1.tag = 1, e2.tag = 2, e3.tag = 3;
    e2.isLine = 1;
    e2.anchor1 = SPOINT{10, 20}, e2.control = SPOINT{15, 25}, e2.anchor2 = SPOINT{20, 30};
    e2.fill1 = &high, e2.fill2 = &low;
    // An edge with bits below the sample grid comes in whole samples, rounded.
    e3.fineBits = REdge::kFineBits;
    e3.anchor1 = SPOINT{5 * 256 + 127, -3 * 256 - 129}, e3.anchor2 = SPOINT{7 * 256 + 128, 2 * 256};
    EdgePathBuilder builder;
    EdgePathBuilder::LoadEdges(&builder, &e1, &high);
    std::vector<uint16_t> work, all;
    for (EdgeNode* n = builder.workList(); n != nullptr; n = n->workNext) work.push_back(n->tag);
    for (EdgeNode* n = builder.allNodes(); n != nullptr; n = n->allNext) all.push_back(n->tag);
    EXPECT_EQ(work, (std::vector<uint16_t>{3, 2, 1}));
    EXPECT_EQ(all, work);
    const EdgeNode* middle = builder.workList()->workNext;
    EXPECT_TRUE(middle->straight);
    EXPECT_FALSE(builder.workList()->straight);
    EXPECT_EQ(builder.workList()->anchor1.x, 5);
    EXPECT_EQ(builder.workList()->anchor1.y, -4);
    EXPECT_EQ(builder.workList()->anchor2.x, 8);
    EXPECT_EQ(builder.workList()->anchor2.y, 2);
    EXPECT_EQ(middle->anchor1.x, 10);
    EXPECT_EQ(middle->control.y, 25);
    EXPECT_EQ(middle->anchor2.y, 30);
    EXPECT_EQ(middle->leftFill, &high);
    EXPECT_EQ(middle->rightFill, &low);
    ASSERT_EQ(builder.fills().count(), 2u);
    EXPECT_EQ(builder.fills().Pop(), &low);
    EXPECT_EQ(builder.fills().Pop(), &high);
}

}  // namespace
