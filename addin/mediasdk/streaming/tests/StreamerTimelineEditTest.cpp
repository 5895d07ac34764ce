#include <gtest/gtest.h>

#include <thread>

#include "StreamerFixture.h"

namespace {

constexpr int64_t kSec = 1'000'000'000;

class StreamerTimelineEditTest : public StreamerFixture {
protected:
    // A loaded streamer that played once and now waits paused, so only the edits move it.
    void loadStartedAndPaused() {
        periodScript().endTime = 60 * kSec;
        streamer->setSink(&sink);
        ASSERT_EQ(streamer->load("http://h/m.m3u8", 3, 16, 0), kAsyncOperationInProgress);
        listener.awaitLoaded(1);
        awaitState(kStreamerPaused);
        streamer->setPlayMode(kPlayModePlaying);
        awaitState(kStreamerStreaming);
        streamer->setPlayMode(kPlayModePaused);
        streamer->resumeThread();
        awaitState(kStreamerPaused);
    }
    void awaitState(int32_t state) {
        while (streamer->state() != state) std::this_thread::yield();
    }
    std::vector<RecordingSink::Delivered> gaps() {
        std::vector<RecordingSink::Delivered> out;
        for (const auto& s : sink.samplesCopy())
            if (s.kind == kMarkerGap || s.kind == kMarkerGapPassed) out.push_back(s);
        return out;
    }
};

TEST_F(StreamerTimelineEditTest, WithoutATimelineEveryEditWaitsForInit) {
    EXPECT_EQ(streamer->insertAt(0, nullptr), kWaitingForInit);
    EXPECT_EQ(streamer->insertInPeriod(1, 0, nullptr), kWaitingForInit);
    EXPECT_EQ(streamer->replaceRange(0, kSec, nullptr), kWaitingForInit);
    EXPECT_EQ(streamer->replaceRangeInPeriod(1, 0, kSec, nullptr, 0), kWaitingForInit);
    EXPECT_EQ(streamer->updatePeriods(1, nullptr), kWaitingForInit);
    EXPECT_EQ(streamer->selectTrack(4, 1), kWaitingForInit);
    EXPECT_EQ(periodScript().edits.load(), 0);
}

// An edit before the download position moves what was sent: the sink hears a gap of the shift
// (kind 21 when it already plays past the edit), and its timeline end is raised each time.
TEST_F(StreamerTimelineEditTest, AnEditBeforeTheDownloadPositionSendsTheShiftAsAGap) {
    ASSERT_NO_FATAL_FAILURE(loadStartedAndPaused());
    periodScript().downloadAt = 20 * kSec;
    const struct {
        const char* name;
        int32_t (*edit)(HTTPStreamer*);
        int64_t shift;
        int64_t playing;
        int32_t kind;  // 0: no gap
    } cases[] = {
        {"insert before", [](HTTPStreamer* s) { return s->insertAt(10 * kSec, nullptr); }, 30 * kSec, 0, kMarkerGap},
        {"insert behind the play position", [](HTTPStreamer* s) { return s->insertAt(10 * kSec, nullptr); }, 5 * kSec,
         15 * kSec, kMarkerGapPassed},
        {"insert after", [](HTTPStreamer* s) { return s->insertAt(25 * kSec, nullptr); }, 30 * kSec, 0, 0},
        // Period 1 starts at 1 s on the scripted timeline.
        {"insert in a period", [](HTTPStreamer* s) { return s->insertInPeriod(1, 2 * kSec, nullptr); }, 4 * kSec, 0,
         kMarkerGap},
        {"erase a range", [](HTTPStreamer* s) { return s->replaceRange(5 * kSec, 8 * kSec, nullptr); }, -3 * kSec, 0,
         kMarkerGap},
        {"the caller moves playback itself",
         [](HTTPStreamer* s) { return s->replaceRangeInPeriod(1, 0, kSec, nullptr, 1); }, -kSec, 0, 0},
    };
    size_t extensions = sink.extensionsCopy().size();
    size_t expectedGaps = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        periodScript().editShift = c.shift;
        sink.now = c.playing;
        ASSERT_EQ(c.edit(streamer), kSuccess);
        sink.awaitExtensions(++extensions);
        const auto sent = gaps();
        if (c.kind == 0) {
            EXPECT_EQ(sent.size(), expectedGaps);
            continue;
        }
        ASSERT_EQ(sent.size(), ++expectedGaps);
        EXPECT_EQ(sent.back().kind, c.kind);
        EXPECT_EQ(sent.back().duration, c.shift);
        EXPECT_EQ(sent.back().mediaType, kMediaData);
    }
}

TEST_F(StreamerTimelineEditTest, ARefusedEditChangesNothingAndRemovingThePlayingPeriodHalts) {
    ASSERT_NO_FATAL_FAILURE(loadStartedAndPaused());
    periodScript().downloadAt = 20 * kSec;
    periodScript().editResult = kInvalidParameter;
    periodScript().editShift = 5 * kSec;
    EXPECT_EQ(streamer->insertAt(kSec, nullptr), kInvalidParameter);
    EXPECT_EQ(periodScript().endTime.load(), 60 * kSec);

    const size_t extensions = sink.extensionsCopy().size();
    periodScript().editResult = kSuccess;
    periodScript().editRemovesCurrent = true;
    periodScript().editShift = -10 * kSec;
    ASSERT_EQ(streamer->replaceRange(kSec, 11 * kSec, nullptr), kSuccess);
    // The refused edit left nothing behind: one extension, one gap, and the end of output.
    sink.awaitExtensions(extensions + 1);
    EXPECT_EQ(gaps().size(), 1u);
    EXPECT_EQ(sink.extensionsCopy().size(), extensions + 1);
    awaitState(kStreamerHalted);
}

}  // namespace
