#include <gtest/gtest.h>

#include <vector>

#include "mediasdk/engine/samples/SampleList.h"

using namespace mediasdk;

namespace {

constexpr int64_t kMs = kNanosPerMs;

MediaSample* sample(int32_t kind, int64_t ms) {
    return new MediaSample(kind == kSampleAudioConfig ? kMediaAudio : kMediaVideo, kind, ms * kMs);
}

// The list as (kind, ms) pairs, head first, checking the back links on the way.
std::vector<std::pair<int32_t, int64_t>> contents(const SampleList& list) {
    std::vector<std::pair<int32_t, int64_t>> out;
    const SampleList::Node* previous = nullptr;
    for (const SampleList::Node* n = list.head(); n != nullptr; n = n->next) {
        EXPECT_EQ(n->previous, previous);
        out.emplace_back(n->sample->kind, n->sample->time / kMs);
        previous = n;
    }
    EXPECT_EQ(list.tail(), previous);
    return out;
}

}  // namespace

TEST(SampleList, DropBeforeKeepsOnlyTheNewestConfiguration) {
    SampleList list;
    MediaSample* config = sample(kSampleAVCConfig, 0);
    MediaSample* third = sample(kSampleFrame, 80);
    config->addRef();  // watch it survive
    ASSERT_TRUE(list.append(config));
    ASSERT_TRUE(list.append(sample(kSampleKeyFrame, 40)));
    ASSERT_TRUE(list.append(third));
    list.dropBefore(third, true);
    using Row = std::pair<int32_t, int64_t>;
    EXPECT_EQ(contents(list), (std::vector<Row>{{kSampleAVCConfig, 80}, {kSampleFrame, 80}}));
    EXPECT_EQ(config->count(), 2);

    // An older configuration met on the way is released for the newer one; without keepConfig
    // both go.
    MediaSample* newer = sample(kSampleAVCConfig, 90);
    MediaSample* last = sample(kSampleFrame, 120);
    ASSERT_TRUE(list.append(newer));
    ASSERT_TRUE(list.append(last));
    list.dropBefore(last, false);
    EXPECT_EQ(contents(list), (std::vector<Row>{{kSampleFrame, 120}}));
    EXPECT_EQ(config->count(), 1);
    config->release();

    // A sample that is not in the list empties it.
    MediaSample* stranger = sample(kSampleFrame, 500);
    list.dropBefore(stranger, true);
    EXPECT_EQ(list.head(), nullptr);
    EXPECT_EQ(list.tail(), nullptr);
    stranger->release();
}

TEST(SampleList, DropOlderThanRetimesTheConfiguration) {
    SampleList list;
    ASSERT_TRUE(list.append(sample(kSampleAudioConfig, 0)));
    ASSERT_TRUE(list.append(sample(kSampleAudioFrame, 20)));
    ASSERT_TRUE(list.append(sample(kSampleAudioFrame, 40)));
    ASSERT_TRUE(list.append(sample(kSampleAudioFrame, 60)));
    list.dropOlderThan(50 * kMs);  // drops through the 40 ms frame
    using Row = std::pair<int32_t, int64_t>;
    EXPECT_EQ(contents(list), (std::vector<Row>{{kSampleAudioConfig, 40}, {kSampleAudioFrame, 60}}));
    list.dropOlderThan(10 * kMs);  // the head is not older: nothing
    EXPECT_EQ(contents(list).size(), 2u);
}

TEST(SampleList, ClearRecyclesEveryNodeAndHeldFollowsTheFlag) {
    SampleList list;
    MediaSample* held = sample(kSampleHEVCConfig, 0);
    list.setHeld(held);
    held->release();  // the list's reference is the only one
    list.setHeld(nullptr);
    EXPECT_EQ(list.held(), held);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(list.append(sample(kSampleFrame, i)));
    list.clear(false);
    EXPECT_EQ(list.head(), nullptr);
    EXPECT_EQ(list.tail(), nullptr);
    EXPECT_EQ(list.freeNodeCount(), 5u);
    EXPECT_EQ(list.held(), held);
    ASSERT_TRUE(list.append(sample(kSampleFrame, 9)));
    EXPECT_EQ(list.freeNodeCount(), 4u);  // nodes are reused
    list.clear(true);
    EXPECT_EQ(list.held(), nullptr);
}
