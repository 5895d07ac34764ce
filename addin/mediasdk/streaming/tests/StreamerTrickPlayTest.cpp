// Starting and ending trick play through the worker's Suspended hand-over, with the scripted
// period manager.
#include <gtest/gtest.h>

#include <set>

#include "StreamerFixture.h"

namespace {

constexpr int64_t kSecond = 1'000'000'000;

class StreamerTrickPlayTest : public StreamerFixture {
protected:
    void SetUp() override {
        StreamerFixture::SetUp();
        streamer->setTracer(&tracer);
        streamer->setSink(&sink);
        periodScript().endTime = 60 * kSecond;
        ASSERT_EQ(streamer->load("http://h/m.m3u8", 3, 16, 0), kAsyncOperationInProgress);
        listener.awaitLoaded(1);
        ASSERT_EQ(listener.loadedCopy().back().first, kSuccess);
    }
    RecordingTracer tracer;
};

}  // namespace

TEST_F(StreamerTrickPlayTest, EachEndReasonResumesWhereItSays) {
    const int32_t kPlay = 0, kSeek = 3, kEOS = 4, kEnded = 6;
    const struct {
        const char* name;
        int32_t reason;
        float speed;
        int64_t resume;
        int64_t pending;  // kNoTime: left to the caller's own seek
        std::set<int32_t> states;
    } rows[] = {
        // A paused sink turns Streaming into Paused at the end of the worker's next round.
        {"Play", kPlay, 8.0f, 7 * kSecond, 7 * kSecond, {kStreamerStreaming, kStreamerPaused}},
        {"Seek", kSeek, 8.0f, 7 * kSecond, kNoTime, {kStreamerStreaming, kStreamerPaused}},
        {"EOS", kEOS, 8.0f, 59 * kSecond, 59 * kSecond, {kStreamerStreaming, kStreamerPaused}},
        {"EOS", kEOS, -8.0f, 0, 0, {kStreamerStreaming, kStreamerPaused}},
        {"Ended", kEnded, 16.0f, 7 * kSecond, kNoTime, {kStreamerEnded}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.name) + " " + std::to_string(row.speed));
        ASSERT_EQ(streamer->startTrickPlay(5 * kSecond, row.speed), kSuccess);
        EXPECT_EQ(streamer->trickSpeed(), row.speed);
        EXPECT_EQ(streamer->pendingSeek(), kNoTime);
        sink.now = 7 * kSecond;
        EXPECT_EQ(streamer->endTrickPlay(row.reason, true), row.resume);
        EXPECT_EQ(streamer->trickSpeed(), 0.0f);
        EXPECT_EQ(streamer->pendingSeek(), row.pending);
        EXPECT_TRUE(row.states.count(streamer->state())) << streamer->state();
        if (row.reason == kEnded) streamer->resumeAfterEnd();
    }
    const auto starts = tracer.named("streamer.startTrickPlay");
    ASSERT_EQ(starts.size(), 5u);
    EXPECT_EQ(starts[0].second, "  8x, pts0: 5.000000");
    EXPECT_EQ(starts[3].second, " -8x, pts0: 5.000000");
    const auto ends = tracer.named("streamer.endTrickPlay");
    ASSERT_EQ(ends.size(), 5u);
    EXPECT_EQ(ends[2].second, "EOS");
    EXPECT_EQ(ends[4].second, "Ended");
}

// Without a worker to hand over to (stopped, or never loaded) the calls return at once.
TEST(StreamerTrickPlayNoWorker, StartAndEndDoNotWaitForAWorkerThatIsNotThere) {
    installStreamerDoubles();
    periodScript().reset();
    MediaEngine* engine = MediaEngine::instance();
    auto* streamer = static_cast<HTTPStreamer*>(engine->createComponent(kHTTPStreamer));
    EXPECT_EQ(streamer->startTrickPlay(0, 4.0f), kSuccess);
    EXPECT_EQ(streamer->endTrickPlay(5, true), 0);
    EXPECT_EQ(streamer->trickSpeed(), 0.0f);
    engine->destroyComponent(streamer);
    engine->release();
}
