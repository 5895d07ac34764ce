// A splice's cut: a track set ends once every stream it carries has reached its cut time, in
// whatever order the samples come, and without a cut nothing ends.
#include <gtest/gtest.h>

#include "mediasdk/streaming/PassTracks.h"
#include "mediasdk/streaming/SpliceCut.h"

using namespace mediasdk;

TEST(SpliceCutTest, ASetEndsWhenEveryStreamItCarriesReachedItsCut) {
    struct Case {
        int32_t content;
        int64_t audioTime;
        int64_t videoTime;
        bool ends;
    } cases[] = {
        {kContentAll, 600, 100, false},  // only audio got there
        {kContentAll, 100, 600, false},  // only video
        {kContentAll, 500, 500, true},   // a sample at the cut time counts
        {kContentNoAudio, 100, 600, true}, {kContentNoAudio, 600, 100, false},
        {kContentNoVideo, 600, 100, true}, {kContentNoVideo, 100, 600, false},
    };
    for (const auto& c : cases) {
        SpliceCut cut;
        cut.set(500, 500);
        const bool afterAudio = cut.reached(false, true, c.audioTime, c.content);
        const bool afterVideo = cut.reached(true, false, c.videoTime, c.content);
        EXPECT_EQ(afterVideo, c.ends) << c.content << " " << c.audioTime << " " << c.videoTime;
        // Reaching is kept: a set that ended stays ended for a later, earlier sample.
        if (c.ends) EXPECT_TRUE(cut.reached(true, true, 0, c.content));
        EXPECT_FALSE(afterAudio && c.content == kContentAll);
    }
}

TEST(SpliceCutTest, WithoutACutNothingEndsAndTheLatestIsNone) {
    SpliceCut cut;
    EXPECT_FALSE(cut.reached(true, true, INT64_MAX - 1, kContentAll));
    EXPECT_EQ(cut.latest(1000), INT64_MIN);
    cut.set(kNoTime, 300);
    EXPECT_EQ(cut.latest(1000), 1300);
    cut.set(700, 300);
    EXPECT_EQ(cut.latest(1000), 1700);
    EXPECT_TRUE(cut.reached(true, true, 800, kContentAll));
    cut.clear();
    EXPECT_EQ(cut.videoTime(), kNoTime);
    EXPECT_FALSE(cut.reached(true, true, 800, kContentAll));
}
