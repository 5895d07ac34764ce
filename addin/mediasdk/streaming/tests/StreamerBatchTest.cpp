#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "mediasdk/engine/samples/MediaSample.h"
#include "mediasdk/streaming/BatchAlignment.h"
#include "mediasdk/streaming/HTTPStreamer.h"
#include "mediasdk/streaming/SampleBatch.h"

using namespace mediasdk;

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
        {0, 1},   {300, 1},  {499, 1},  {500, 1},                         // a tie keeps the earlier one
        {501, 3}, {1000, 3}, {1400, 3}, {1600, 5}, {2000, 5}, {9000, 5},  // nothing after: the last one before
        {-50, 1},                                                         // nothing before: the first one after
    };
    for (const auto& c : cases) EXPECT_EQ(HTTPStreamer::landingKeyFrame(v.list, c.target), c.index) << c.target;

    VideoList noKeys{{C, 0}, {F, 40}, {F, 80}};
    EXPECT_EQ(HTTPStreamer::landingKeyFrame(noKeys.list, 40), -1);
    VideoList empty{};
    EXPECT_EQ(HTTPStreamer::landingKeyFrame(empty.list, 0), -1);
}

// A batch with audio over [a0, a1] and video over [v0, v1] (no video when v0 is negative).
void fill(SampleBatch* batch, int64_t a0, int64_t a1, int64_t v0, int64_t v1) {
    EXPECT_TRUE(batch->append(new MediaSample(kMediaAudio, kSampleAudioFrame, a0)));
    EXPECT_TRUE(batch->append(new MediaSample(kMediaAudio, kSampleAudioFrame, a1)));
    if (v0 < 0) return;
    EXPECT_TRUE(batch->append(new MediaSample(kMediaVideo, kSampleKeyFrame, v0)));
    EXPECT_TRUE(batch->append(new MediaSample(kMediaVideo, kSampleFrame, v1)));
}

constexpr int64_t kMs = 1'000'000;

TEST(BatchAlignment, OffsetsAgainstAQuarterOfTheTargetDuration) {
    const struct {
        int64_t audioPosition, videoPosition, timeOffset;
        int64_t a0, a1, v0, v1;
        int32_t targetMs;
        int64_t ao, vo;
        bool exceeds;
    } cases[] = {
        // In line: the batch continues where the last one ended.
        {10'000 * kMs, 10'000 * kMs, 0, 10'000 * kMs, 12'000 * kMs, 10'000 * kMs, 12'000 * kMs, 2000, 0, 0, false},
        // 500 ms is the threshold of a 2 s target; 501 ms is past it, either way, in either medium.
        {10'500 * kMs, 10'000 * kMs, 0, 10'000 * kMs, 12'000 * kMs, 10'000 * kMs, 12'000 * kMs, 2000, 500 * kMs, 0,
         false},
        {10'000 * kMs, 9'499 * kMs, 0, 10'000 * kMs, 12'000 * kMs, 10'000 * kMs, 12'000 * kMs, 2000, 0, -501 * kMs,
         true},
        {10'501 * kMs, 10'000 * kMs, 0, 10'000 * kMs, 12'000 * kMs, 10'000 * kMs, 12'000 * kMs, 2000, 501 * kMs, 0,
         true},
        // The time offset counts: samples at 0 belong at 10 s.
        {10'000 * kMs, 10'000 * kMs, 10'000 * kMs, 0, 2'000 * kMs, 0, 2'000 * kMs, 6000, 0, 0, false},
        {10'000 * kMs, 10'000 * kMs, 8'000 * kMs, 0, 2'000 * kMs, 0, 2'000 * kMs, 6000, 2'000 * kMs, 2'000 * kMs, true},
        // A 10 ms target gives 2 ms.
        {3 * kMs, 0, 0, 0, 40 * kMs, 0, 40 * kMs, 10, 3 * kMs, 0, true},
        // Without a video span nothing is off, nor before anything was sent.
        {90'000 * kMs, 0, 0, 0, 2'000 * kMs, -1, -1, 2000, 0, 0, false},
        {INT64_MAX, INT64_MAX, -5'000 * kMs, 0, 2'000 * kMs, 0, 2'000 * kMs, 2000, 0, 0, false},
    };
    for (const auto& c : cases) {
        SampleBatch batch;
        fill(&batch, c.a0, c.a1, c.v0, c.v1);
        const BatchAlignment a(batch, c.audioPosition, c.videoPosition, c.targetMs);
        SCOPED_TRACE(a.dump());
        EXPECT_EQ(a.audioOffset(c.timeOffset), c.ao);
        EXPECT_EQ(a.videoOffset(c.timeOffset), c.vo);
        EXPECT_EQ(a.exceeds(c.timeOffset), c.exceeds);
    }
}

TEST(BatchAlignment, SpansDumpAndProgramTimes) {
    SampleBatch apart;
    fill(&apart, 0, 2'000 * kMs, 2'500 * kMs, 4'000 * kMs);
    const BatchAlignment a(apart, 0, 0, 2000);
    EXPECT_FALSE(a.spansOverlap());
    EXPECT_EQ(a.dump(), "a: [0.000000..2.000000], v: [2.500000..4.000000]");
    EXPECT_EQ(a.end(), 4'000 * kMs);
    SampleBatch touching;
    fill(&touching, 0, 2'000 * kMs, 2'000 * kMs, 4'000 * kMs);
    EXPECT_TRUE(BatchAlignment(touching, 0, 0, 2000).spansOverlap());
    SampleBatch videoFirst;
    fill(&videoFirst, 3'000 * kMs, 5'000 * kMs, 0, 2'999 * kMs);
    EXPECT_FALSE(BatchAlignment(videoFirst, 0, 0, 2000).spansOverlap());

    // 6.0000000004 s of program time later: rounded to the nearest nanosecond.
    EXPECT_EQ(BatchAlignment::programTimeOffset(20'000 * kMs, 1000.0, 1006.0000000004, 2'000 * kMs), 24'000 * kMs);
    EXPECT_EQ(BatchAlignment::programTimeOffset(0, 1000.5, 1000.0, 0), -500 * kMs);
}

}  // namespace

namespace {

// A lone time out of line is mended to just before its follower; times that jump together, a
// config sample beside its picture, and a last sample (whose followers are in the next batch) stay.
TEST(SampleBatchMend, ALoneTimeOrPacketOutOfLineStandsBeforeItsFollower) {
    constexpr int64_t kLimit = 1000 * kMs;
    const struct {
        const char* name;
        std::vector<int64_t> times;
        std::vector<int64_t> mended;
    } cases[] = {
        {"first far later", {30'000, 1'460, 1'500, 1'540}, {1'420, 1'460, 1'500, 1'540}},
        {"first and its config", {30'000, 30'000, 1'460, 1'500}, {1'420, 1'420, 1'460, 1'500}},
        {"inside", {1'420, 1'460, 90'000, 1'540, 1'580}, {1'420, 1'460, 1'500, 1'540, 1'580}},
        {"decoding order", {30'000, 1'580, 1'460}, {1'579, 1'580, 1'460}},
        {"a jump taken by all after it", {1'420, 1'460, 9'000, 9'040, 9'080}, {1'420, 1'460, 9'000, 9'040, 9'080}},
        {"the last", {1'420, 1'460, 1'500, 90'000}, {1'420, 1'460, 1'500, 90'000}},
        {"no follower agrees", {30'000, 1'460, 9'000}, {30'000, 1'460, 9'000}},
        {"a packet of frames",
         {60'000, 60'020, 60'040, 1'480, 1'500, 1'520, 1'540, 1'560, 1'580, 1'600, 1'620, 1'640, 1'660, 1'680, 1'700},
         {1'420, 1'440, 1'460, 1'480, 1'500, 1'520, 1'540, 1'560, 1'580, 1'600, 1'620, 1'640, 1'660, 1'680, 1'700}},
        {"a packet of frames and a short run after it",
         {60'000, 60'020, 60'040, 1'480, 1'500, 1'520, 1'540},
         {60'000, 60'020, 60'040, 1'480, 1'500, 1'520, 1'540}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SampleBatch batch;
        for (const int64_t t : c.times) ASSERT_TRUE(batch.append(new MediaSample(kMediaVideo, kSampleFrame, t * kMs)));
        const bool changed = c.times != c.mended;
        EXPECT_EQ(batch.mendLoneTimes(kLimit) != 0, changed);
        std::vector<int64_t> times;
        for (uint32_t i = 0; i < batch.video.count(); ++i) times.push_back(batch.video[i]->time / kMs);
        EXPECT_EQ(times, c.mended);
        if (changed) {
            EXPECT_EQ(batch.videoFirst / kMs, *std::min_element(c.mended.begin(), c.mended.end()));
            EXPECT_EQ(batch.videoLast / kMs, *std::max_element(c.mended.begin(), c.mended.end()));
        }
    }
}

}  // namespace
