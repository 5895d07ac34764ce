// Holds, recovery counts, the alignment threshold and seek requests, on the scripted neighbours.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "StreamerFixture.h"
#include "mediasdk/engine/samples/MediaSample.h"
#include "mediasdk/streaming/HTTPStreamer.h"

using namespace mediasdk;

namespace {

TEST(StreamerHold, WaitFollowsTargetBufferAndNextRefresh) {
    const struct {
        int32_t targetMs;
        int32_t bufferedMs;
        uint32_t untilRefreshMs;
        int32_t delayMs;
    } cases[] = {
        {10000, 15000, 4000, 4000},                                // the sooner refresh ends the hold
        {10000, 15000, 20000, 10000},                              // a full target fits the buffer
        {10000, 9000, 20000, 5000},                                // halved
        {10000, 9000, 3000, 3000},    {10000, 6000, 20000, 2000},  // halved is still too much: (6000 - 2000) / 2
        {10000, 6000, 1000, 1000},    {10000, 1000, 20000, 500},   // negative: the shortest hold
        {10000, 15000, 0, 500},                                    // a refresh due now still waits the shortest hold
    };
    const uint32_t now = 4'000'000'000u;  // the refresh time wraps past 32 bits
    for (const auto& c : cases)
        EXPECT_EQ(HTTPStreamer::holdDelayMs(c.targetMs, c.bufferedMs, now, now + c.untilRefreshMs), c.delayMs)
            << c.targetMs << " " << c.bufferedMs << " " << c.untilRefreshMs;
}

TEST(StreamerAlignment, ThresholdIsAQuarterOfTheTargetDuration) {
    EXPECT_EQ(HTTPStreamer::alignmentThreshold(2000), 500'000'000);
    EXPECT_EQ(HTTPStreamer::alignmentThreshold(6000), 1'500'000'000);
    EXPECT_EQ(HTTPStreamer::alignmentThreshold(10), 2'000'000);
}

TEST(StreamerCues, MarkerTimeFollowsOffsetAndPodEnd) {
    const auto cue = [](std::vector<std::pair<std::string, std::string>> attributes) {
        return SegmentCue{std::move(attributes)};
    };
    constexpr int64_t kSegment = 10'000'000'000;
    const struct {
        const char* name;
        SegmentCue cue;
        bool live;
        uint8_t flagByte;
        int64_t time;
    } cases[] = {
        {"offset", cue({{"OFFSET", "2.5"}}), false, 0, 12'500'000'000},
        {"pod end, recorded, flag 1", cue({{"OFFSET", "2.5"}, {"TYPE", "PodEnd"}}), false, 1, 11'500'000'000},
        {"pod end, live", cue({{"OFFSET", "2.5"}, {"TYPE", "PodEnd"}}), true, 1, 12'500'000'000},
        {"pod end, flag 0", cue({{"OFFSET", "2.5"}, {"TYPE", "PodEnd"}}), false, 0, 12'500'000'000},
        {"another type", cue({{"OFFSET", "2.5"}, {"TYPE", "PodStart"}}), false, 1, 12'500'000'000},
        {"nearest nanosecond", cue({{"OFFSET", "0.0000000006"}}), false, 0, kSegment + 1},
        {"no offset", cue({{"TYPE", "PodEnd"}}), false, 1, 9'000'000'000},
        {"an offset that is no number", cue({{"OFFSET", "soon"}}), false, 0, kSegment},
        {"an offset beyond the time range", cue({{"OFFSET", "1e300"}}), false, 0, kSegment},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HTTPStreamer::cueMarkerTime(c.cue, kSegment, c.live, c.flagByte), c.time) << c.name;
}

// A scripted other list: kinds and times in order; the flags the SEI runs leave.
std::vector<int32_t> seiFlags(const std::vector<std::pair<int32_t, int64_t>>& list) {
    kernel::Array<MediaSample*> other;
    for (const auto& [kind, time] : list) EXPECT_TRUE(other.append(new MediaSample(kMediaData, kind, time)));
    HTTPStreamer::markSeiRuns(other);
    std::vector<int32_t> flags;
    for (uint32_t i = 0; i < other.count(); ++i) {
        flags.push_back(other[i]->flags);
        other[i]->release();
    }
    return flags;
}

TEST(StreamerCues, SeiRunsAreFlaggedAtBothEnds) {
    EXPECT_EQ(seiFlags({{kSampleSEI, 5}, {kSampleScriptData, 5}, {kSampleScriptData, 5}}),
              (std::vector<int32_t>{8 | 16, 8, 8}));
    EXPECT_EQ(seiFlags({{kSampleScriptData, 1}, {kSampleSEI, 2}, {kSampleSEI, 3}, {kSampleScriptData, 3}}),
              (std::vector<int32_t>{0, 8, 16, 0}));
    EXPECT_EQ(seiFlags({{kSampleScriptData, 3}, {kSampleSEI, 3}, {kSampleScriptData, 4}}),
              (std::vector<int32_t>{16, 8 | 16, 0}));
    EXPECT_EQ(seiFlags({{kSampleScriptData, 3}}), std::vector<int32_t>{0});
}

class StreamerRecoveryTest : public StreamerFixture {
protected:
    void SetUp() override {
        StreamerFixture::SetUp();
        streamer->setTracer(&tracer);
        streamer->setSink(&sink);
    }
    // Loads and parks the worker, so that the test drives the steps itself.
    void loadAndPark() {
        ASSERT_EQ(streamer->load("http://h/m.m3u8", 3, 16, 0), kAsyncOperationInProgress);
        listener.awaitLoaded(1);
        streamer->pauseThread();
        streamer->setEndLimit(0);
    }
    // Loads without starting the worker: the test runs the recovery steps on its own thread, and
    // nothing else touches the streamer. There is no period manager then.
    void loadWithoutWorker() {
        streamer->setThreadStarter([](kernel::Thread*, const char*, kernel::ThreadEntry, void*) { return true; });
        ASSERT_EQ(streamer->load("http://h/m.m3u8", 3, 16, 0), kAsyncOperationInProgress);
        streamer->setThreadStarter(&kernel::Thread::start);
    }
    std::vector<int32_t> statusCodes(uint8_t fatal) {
        std::vector<int32_t> codes;
        for (const auto& s : listener.statusCopy())
            if (s.fatal == fatal) codes.push_back(s.code);
        return codes;
    }

    RecordingTracer tracer;
};

TEST_F(StreamerRecoveryTest, FailuresAreSkippedUntilTheLimitThenStop) {
    loadWithoutWorker();
    streamer->setSkipOnFailure(true, 3);
    streamer->hold(kHttpTimeOut);
    streamer->hold(kHttpTimeOut);
    EXPECT_EQ(statusCodes(0), (std::vector<int32_t>{kSegmentSkippedOnFailure, kSegmentSkippedOnFailure}));
    EXPECT_EQ(streamer->cycle().advanceMask(), -1);  // the next cycle moves past the failing segment
    EXPECT_EQ(streamer->state(), kStreamerStreaming);
    streamer->hold(kHttpTimeOut);
    EXPECT_EQ(statusCodes(1), std::vector<int32_t>{kHttpTimeOut});
    EXPECT_EQ(streamer->state(), kStreamerStopped);
    EXPECT_EQ(streamer->retryCount(), 0);
}

TEST_F(StreamerRecoveryTest, WithoutSkippingARecoverableFailureStopsAtOnce) {
    loadWithoutWorker();
    streamer->hold(kFileNotFound);
    EXPECT_EQ(statusCodes(1), std::vector<int32_t>{kFileNotFound});
    EXPECT_EQ(streamer->state(), kStreamerStopped);
}

TEST_F(StreamerRecoveryTest, CodesThatChangeNothingAndFatalCodes) {
    loadWithoutWorker();
    streamer->hold(kOperationAborted);
    EXPECT_TRUE(listener.statusCopy().empty());
    EXPECT_EQ(streamer->state(), kStreamerLoading);
    streamer->hold(kCurrentPeriodExpired);
    ASSERT_EQ(listener.statusCopy().size(), 1u);
    EXPECT_EQ(listener.statusCopy()[0].detail, "periodIndex::=0");
    EXPECT_EQ(streamer->cycle().advanceMask(), -1);
    streamer->hold(kInvalidParameter);
    EXPECT_EQ(statusCodes(1), std::vector<int32_t>{kInvalidParameter});
    EXPECT_EQ(streamer->state(), kStreamerStopped);
}

TEST_F(StreamerRecoveryTest, LiveHoldTracesItsWait) {
    loadWithoutWorker();
    streamer->hold(kLiveHold);  // no target duration and an empty buffer: the shortest hold
    const auto spans = tracer.named("streamer.liveHold");
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0].second, "delay:0.500000, buffer:0.000000, target:0.000000");
    ASSERT_EQ(listener.statusCopy().size(), 1u);
    EXPECT_EQ(listener.statusCopy()[0].code, kLiveHold);
    EXPECT_EQ(listener.statusCopy()[0].fatal, 0);
}

// A segment set of n tracks, each of one demuxer type.
class ScriptedSet : public SegmentSet {
public:
    ScriptedSet(int32_t tracks, int32_t type) : m_tracks(tracks), m_type(type) {}
    int64_t start() const override { return 0; }
    int64_t duration() const override { return 2'000'000'000; }
    int32_t numberOfTracks() const override { return m_tracks; }
    std::string mediaUrl(int32_t track) const override { return "http://h/" + std::to_string(track) + ".ts"; }
    int32_t demuxerType(int32_t) const override { return m_type; }
    int32_t trackContentCode(int32_t) const override { return 0; }
    int64_t trackTimeOffset(int32_t) const override { return 0; }

private:
    int32_t m_tracks;
    int32_t m_type;
};

TEST_F(StreamerRecoveryTest, DownloadPassRefusesWhatItCannotCarry) {
    loadWithoutWorker();
    constexpr int32_t kNoDemuxer = 44;
    const struct {
        const char* name;
        int32_t tracks;
        uint32_t firstTrack;
        int32_t type;
        int32_t expected;
    } cases[] = {
        {"no tracks", 0, 0, kDemuxerHub, kInvalidParameter},
        {"five tracks", 5, 0, kDemuxerHub, kUnsupportedConfig},
        {"a side set past the fourth track", 2, 3, kDemuxerHub, kUnsupportedConfig},
        {"a first track beyond every slot", 1, 4, kDemuxerHub, kUnsupportedConfig},
        {"a format without demuxer", 1, 0, kNoDemuxer, kInternalError},
    };
    for (const auto& c : cases) {
        ScriptedSet set(c.tracks, c.type);
        SampleBatch batch;
        EXPECT_EQ(streamer->downloadSegments(&set, c.firstTrack, &batch, nullptr, 1), c.expected) << c.name;
        EXPECT_EQ(streamer->tracks().trackDemuxers.count(), 0u) << c.name;
    }
    SampleBatch batch;
    EXPECT_EQ(streamer->downloadSegments(nullptr, 0, &batch, nullptr, 1), kInvalidParameter);
}

TEST_F(StreamerRecoveryTest, SeekRequests) {
    EXPECT_EQ(streamer->seek(0, 1), kWaitingForInit);
    // The worker may apply a request before it parks: the targets lie inside the presentation,
    // and an applied seek keeps its target until its data is sent, which never happens here.
    periodScript().endTime = 100'000'000'000;
    loadAndPark();
    ASSERT_EQ(streamer->requestSeek(12'500'000'000, 2, 1, kSeekByPlayer), kSuccess);
    ASSERT_EQ(streamer->seek(-1, 3'000'000'000), kSuccess);
    EXPECT_EQ(streamer->pendingSeek(), 3'000'000'000);  // only the last target counts
    const auto spans = tracer.named("streamer.seek");
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[0].second, "pts: 12.500000, period: 2, tokey: true");
    EXPECT_EQ(spans[1].second, "pts: 3.000000, period: -1, tokey: false");
    // Only an unsupported video profile asks for the clamped recovery seek.
    streamer->seekToClamped(kFileNotFound, 1);
    EXPECT_EQ(streamer->pendingSeek(), 3'000'000'000);
    streamer->seekToClamped(kVideoProfileNotSupported, 5'000'000'000);
    EXPECT_EQ(streamer->pendingSeek(), 5'000'000'000);
    streamer->seekToClamped(kVideoProfileNotSupported, 500'000'000'000);
    EXPECT_EQ(streamer->pendingSeek(), 100'000'000'000);  // clamped to the presentation's end
    // Outside the presentation, and live positions.
    EXPECT_EQ(streamer->seekToTime(100'000'000'001, 0), kInvalidSeekTime);
    periodScript().liveStart = -1;
    EXPECT_EQ(streamer->seekToLive(), kInvalidOperation);
    periodScript().liveStart = 0;
    EXPECT_EQ(streamer->seekToLive(), kSuccess);
}

}  // namespace
