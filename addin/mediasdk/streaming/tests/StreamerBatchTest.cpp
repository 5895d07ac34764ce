#include <gtest/gtest.h>

#include <vector>

#include "mediasdk/engine/MediaSample.h"
#include "mediasdk/streaming/HTTPStreamer.h"

namespace {

// A video list from (kind, time) pairs; the samples go with the list.
class VideoList {
public:
    VideoList(std::initializer_list<std::pair<int32_t, int64_t>> samples) {
        for (const auto& [kind, time] : samples) EXPECT_TRUE(list.append(new MediaSample(kMediaVideo, kind, time)));
    }
    ~VideoList() {
        for (uint32_t i = 0; i < list.count(); ++i) list[i]->release();
    }
    kernel::Array<MediaSample*> list;
};

constexpr int32_t K = kSampleKeyFrame;
constexpr int32_t F = kSampleFrame;
constexpr int32_t C = kSampleAVCConfig;

TEST(SeekLanding, TheNearerOfTheKeyFramesAroundTheTargetWins) {
    VideoList v{{C, 0}, {K, 0}, {F, 40}, {K, 1000}, {F, 1040}, {K, 2000}, {F, 2040}};
    const struct {
        int64_t target;
        int32_t index;
    } cases[] = {
        {0, 1},     {300, 1},  {499, 1},   {500, 1},  // a tie keeps the earlier one
        {501, 3},   {1000, 3}, {1400, 3},  {1600, 5},
        {2000, 5},  {9000, 5},  // nothing after: the last one before
        {-50, 1},   // nothing before: the first one after
    };
    for (const auto& c : cases) EXPECT_EQ(HTTPStreamer::landingKeyFrame(v.list, c.target), c.index) << c.target;

    VideoList noKeys{{C, 0}, {F, 40}, {F, 80}};
    EXPECT_EQ(HTTPStreamer::landingKeyFrame(noKeys.list, 40), -1);
    VideoList empty{};
    EXPECT_EQ(HTTPStreamer::landingKeyFrame(empty.list, 0), -1);
}

}  // namespace
