// The scene-and-label tag's reader: scenes, labels and frame counts, and bodies it refuses. The
// movie writer's tag is read by the MovieClip tests.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/splay/SceneLabelData.h"

namespace {

TEST(SceneLabelData, ReadsScenesAndLabelsAndCountsEachScenesFrames) {
    // Two scenes, the second from frame 300 (a two-byte value), and labels in the tag's order.
    const std::vector<uint8_t> body = {2, 0, 'a', 0, 0xAC, 0x02, 'b', 'c', 0, 2, 5, 'x', 0, 0xAD, 0x02, 'y', 0};
    auto data = SceneLabelData::Read(body.data(), static_cast<int32_t>(body.size()));
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->scenes.size(), 2u);
    EXPECT_EQ(data->scenes[1].start, 300);
    EXPECT_STREQ(data->scenes[1].name, "bc");
    ASSERT_EQ(data->labels.size(), 2u);
    EXPECT_EQ(data->labels[1].frame, 301);
    EXPECT_STREQ(data->labels[1].name, "y");
    EXPECT_EQ(data->FrameCount(0, 310), 300);
    EXPECT_EQ(data->FrameCount(1, 310), 10);
    EXPECT_EQ(data->FrameCount(2, 310), 0);
    EXPECT_EQ(data->SceneOf(299), 0u);
    EXPECT_EQ(data->SceneOf(300), 1u);
    EXPECT_EQ(data->SceneOf(5000), 1u);
}

TEST(SceneLabelData, MalformedBodiesAreRefused) {
    const std::vector<std::vector<uint8_t>> bad = {
        {},
        {0, 0},                                   // no scene
        {1, 0, 'a'},                              // a name without its end
        {1, 0, 'a', 0},                           // no label count
        {1, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0, 0},  // a frame past the 32-bit signed range
        {0xFF, 0xFF, 0x03, 0, 0},                 // more scenes than bytes
        {1, 0, 0, 3, 1, 'x', 0},                  // fewer labels than counted
    };
    for (const std::vector<uint8_t>& body : bad)
        EXPECT_EQ(SceneLabelData::Read(body.data(), static_cast<int32_t>(body.size())), nullptr) << body.size();
}

}  // namespace
