#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "mediasdk/engine/samples/MediaSample.h"
#include "mediasdk/playback/SampleTimeline.h"

using namespace mediasdk;

namespace {

constexpr int64_t kMs = 1000000;
constexpr int64_t kSecond = 1000 * kMs;

MediaSample* sample(int32_t type, int32_t kind, int64_t time, const char* payload = nullptr) {
    auto* s = new MediaSample(type, kind, time);
    if (payload != nullptr) {
        const size_t n = std::strlen(payload);
        s->extra = static_cast<uint8_t*>(std::malloc(n));
        std::memcpy(s->extra, payload, n);
        s->data = s->extra;
        s->size = int32_t(n);
    }
    return s;
}

struct Entry {
    int32_t kind;
    int64_t time;
    bool copy;
    bool operator==(const Entry&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Entry& e) {
    return out << "{" << e.kind << "," << e.time / kMs << "ms" << (e.copy ? ",copy" : "") << "}";
}

std::vector<Entry> entries(const SampleTimeline::SampleQueue& queue) {
    std::vector<Entry> out;
    for (auto* n = queue.head(); n != nullptr; n = n->next)
        out.push_back({n->sample->kind, n->sample->time, (n->sample->flags & 1) != 0});
    return out;
}

class SampleTimelineTest : public ::testing::Test {
protected:
    void SetUp() override { setCodecs(kCodecH264, kCodecAAC); }
    void setCodecs(int32_t video, int32_t audio) {
        PresenterStreamFormat format;
        format.videoCodec = video;
        format.audioCodec = audio;
        timeline.setStreamFormat(format);
    }
    // Hands the pending head of a type on as the presenter does.
    void present(int32_t type) {
        MediaSample* head = timeline.pendingHead(type);
        ASSERT_NE(head, nullptr);
        timeline.popFront(head);
        timeline.recordPresented(head);
        head->release();
    }
    SampleTimeline timeline{nullptr};
};

TEST_F(SampleTimelineTest, DataSamplesAreOrderedByTimeWithTiesInArrivalOrder) {
    timeline.enqueue(sample(kMediaData, 0, 2 * kMs));
    timeline.enqueue(sample(kMediaData, 1, 5 * kMs));
    timeline.enqueue(sample(kMediaData, 25, 2 * kMs));  // tie: after the first
    timeline.enqueue(sample(kMediaData, 7, 1 * kMs));   // earliest: the new head
    EXPECT_EQ(
        entries(timeline.pending(kMediaData)),
        (std::vector<Entry>{{7, 1 * kMs, false}, {0, 2 * kMs, false}, {25, 2 * kMs, false}, {1, 5 * kMs, false}}));
}

TEST_F(SampleTimelineTest, AudioMarkerModeAddsAMarkerBeforeTheNextNonAudioSample) {
    timeline.enqueue(sample(kMediaAudio, kSampleAudioGap, 10 * kMs));
    timeline.enqueue(sample(kMediaVideo, kSampleKeyFrame, 40 * kMs));
    timeline.enqueue(sample(kMediaVideo, kSampleFrame, 80 * kMs));  // mode cleared by nothing: another marker
    timeline.enqueue(sample(kMediaAudio, kSampleAudioFrame, 90 * kMs));
    timeline.enqueue(sample(kMediaVideo, kSampleFrame, 120 * kMs));
    EXPECT_EQ(
        entries(timeline.pending(kMediaAudio)),
        (std::vector<Entry>{{3, 10 * kMs, false}, {3, 40 * kMs, false}, {3, 80 * kMs, false}, {2, 90 * kMs, false}}));
}

TEST_F(SampleTimelineTest, Spans) {
    EXPECT_EQ(timeline.pendingSpan(false, 0, -1), 0);
    EXPECT_EQ(timeline.pendingSpan(false, 0, kMediaAudio), 0);
    timeline.enqueue(sample(kMediaAudio, kSampleAudioFrame, 100 * kMs));
    EXPECT_EQ(timeline.pendingSpan(false, 0, kMediaAudio), 1);
    EXPECT_EQ(timeline.pendingSpan(false, 0, -1), 1);
    // Samples stamped exactly 0 are left out of the all-types span.
    timeline.enqueue(sample(kMediaVideo, kSampleAVCConfig, 0));
    timeline.enqueue(sample(kMediaVideo, kSampleKeyFrame, 40 * kMs));
    timeline.enqueue(sample(kMediaData, 0, 0));
    timeline.enqueue(sample(kMediaAudio, kSampleAudioFrame, 300 * kMs));
    EXPECT_EQ(timeline.pendingSpan(false, 0, -1), 260 * kMs);
    EXPECT_EQ(timeline.pendingSpan(false, 0, kMediaVideo), 40 * kMs);
    // Widening reaches the position and the bound.
    timeline.setPresentationPosition(20 * kMs);
    EXPECT_EQ(timeline.pendingSpan(true, 500 * kMs, kMediaAudio), 480 * kMs);
    EXPECT_EQ(timeline.pendingSpan(true, 10 * kMs, kMediaAudio), 200 * kMs);  // position past the bound
    present(kMediaVideo);
    present(kMediaVideo);
    EXPECT_EQ(timeline.presentedSpan(), 1);
}

TEST_F(SampleTimelineTest, EndsAndNextTimeFollowTheCodecs) {
    EXPECT_EQ(timeline.nextPendingTime(), kTimeNone);
    timeline.enqueue(sample(kMediaVideo, kSampleKeyFrame, 40 * kMs));
    timeline.enqueue(sample(kMediaAudio, kSampleAudioFrame, 100 * kMs));
    timeline.enqueue(sample(kMediaVideo, kSampleFrame, 80 * kMs));
    EXPECT_EQ(timeline.bufferedEnd(), 80 * kMs);
    EXPECT_EQ(timeline.pendingEnd(), 80 * kMs);
    EXPECT_EQ(timeline.nextPendingTime(), 100 * kMs);
    setCodecs(kNoCodec, kCodecAAC);
    EXPECT_EQ(timeline.bufferedEnd(), 100 * kMs);  // audio only: the video queue is ignored
    EXPECT_EQ(timeline.nextPendingTime(), 100 * kMs);
    setCodecs(kCodecH264, kNoCodec);
    EXPECT_EQ(timeline.bufferedEnd(), 80 * kMs);
    EXPECT_EQ(timeline.nextPendingTime(), 40 * kMs);
    setCodecs(kNoCodec, kNoCodec);
    EXPECT_EQ(timeline.bufferedEnd(), kTimeNone);
    // The audio samples of an audio-only profile carry video codec 1: the video tail is ignored.
    auto* audioOnly = sample(kMediaAudio, kSampleAudioFrame, 200 * kMs);
    audioOnly->videoCodec = kNoCodec;
    timeline.enqueue(audioOnly);
    EXPECT_EQ(timeline.pendingEnd(), 200 * kMs);
}

TEST_F(SampleTimelineTest, SnappedSeekTakesTheNearerKeyFrameAndTheEarlierOnATie) {
    struct Case {
        int64_t secondKey;
        int64_t expected;
    };
    for (const Case& c : {Case{6 * kSecond, 4 * kSecond}, Case{5500 * kMs, 5500 * kMs}}) {
        timeline.flush(true);
        timeline.enqueue(sample(kMediaVideo, kSampleAVCConfig, 4 * kSecond, "cfg"));
        timeline.enqueue(sample(kMediaVideo, kSampleKeyFrame, 4 * kSecond));
        for (int64_t t = 4 * kSecond + 250 * kMs; t < c.secondKey; t += 250 * kMs)
            timeline.enqueue(sample(kMediaVideo, kSampleFrame, t));
        timeline.enqueue(sample(kMediaVideo, kSampleKeyFrame, c.secondKey));
        timeline.enqueue(sample(kMediaVideo, kSampleFrame, c.secondKey + 250 * kMs));
        int64_t position = 5 * kSecond;
        ASSERT_TRUE(timeline.seekWithin(&position, true)) << c.secondKey;
        EXPECT_EQ(position, c.expected);
        const std::vector<Entry> pending = entries(timeline.pending(kMediaVideo));
        ASSERT_GE(pending.size(), 2u);
        // The configuration comes first, a copy unless it lies right before the key frame.
        EXPECT_EQ(pending[0].kind, kSampleAVCConfig);
        EXPECT_EQ(pending[0].copy, c.expected != 4 * kSecond);
        EXPECT_EQ(pending[1], (Entry{kSampleKeyFrame, c.expected, false}));
    }
}

TEST_F(SampleTimelineTest, SeekStartsVideoAtAConfigurationCopyAndAudioAtAMarker) {
    timeline.enqueue(sample(kMediaVideo, kSampleAVCConfig, 0, "avcc"));
    timeline.enqueue(sample(kMediaAudio, kSampleAudioConfig, 0, "asc"));
    for (int64_t t = 0; t < 2 * kSecond; t += 100 * kMs) {
        timeline.enqueue(sample(kMediaVideo, t % kSecond == 0 ? kSampleKeyFrame : kSampleFrame, t));
        timeline.enqueue(sample(kMediaAudio, kSampleAudioFrame, t));
    }
    for (int i = 0; i < 4; ++i) present(kMediaVideo), present(kMediaAudio);
    int64_t position = 1250 * kMs;
    ASSERT_TRUE(timeline.seekWithin(&position, false));
    EXPECT_EQ(position, 1250 * kMs);
    const std::vector<Entry> video = entries(timeline.pending(kMediaVideo));
    ASSERT_GE(video.size(), 2u);
    EXPECT_EQ(video[0], (Entry{kSampleAVCConfig, 1 * kSecond, true}));
    EXPECT_EQ(video[1], (Entry{kSampleKeyFrame, 1 * kSecond, false}));
    EXPECT_EQ(entries(timeline.presented(kMediaVideo)).size(), 11u);  // config + frames 0..900 ms
    const std::vector<Entry> audio = entries(timeline.pending(kMediaAudio));
    ASSERT_GE(audio.size(), 3u);
    EXPECT_EQ(audio[0], (Entry{kSampleAudioGap, 1250 * kMs, true}));
    EXPECT_EQ(audio[1], (Entry{kSampleAudioConfig, 1250 * kMs, true}));
    EXPECT_EQ(audio[2], (Entry{kSampleAudioFrame, 1300 * kMs, false}));
    // A second seek back into the history finds the original configuration right before the key.
    position = 300 * kMs;
    ASSERT_TRUE(timeline.seekWithin(&position, false));
    EXPECT_EQ(entries(timeline.pending(kMediaVideo))[0], (Entry{kSampleAVCConfig, 0, false}));
    EXPECT_TRUE(entries(timeline.presented(kMediaVideo)).empty());
    // Outside what is held: nothing moves.
    position = 5 * kSecond;
    const size_t before = entries(timeline.pending(kMediaVideo)).size();
    EXPECT_FALSE(timeline.seekWithin(&position, false));
    EXPECT_EQ(entries(timeline.pending(kMediaVideo)).size(), before);
}

TEST_F(SampleTimelineTest, SeekCoveredOnlyByAudioMovesVideoToItsLastKeyOrIntoTheHistory) {
    for (bool withKey : {true, false}) {
        timeline.flush(true);
        timeline.enqueue(sample(kMediaVideo, kSampleAVCConfig, 0, "avcc"));
        present(kMediaVideo);  // stored as the queue's configuration
        timeline.enqueue(sample(kMediaVideo, withKey ? kSampleKeyFrame : kSampleFrame, 100 * kMs));
        timeline.enqueue(sample(kMediaVideo, kSampleFrame, 200 * kMs));
        for (int64_t t = 0; t <= kSecond; t += 100 * kMs) timeline.enqueue(sample(kMediaAudio, kSampleAudioFrame, t));
        int64_t position = 700 * kMs;
        ASSERT_TRUE(timeline.seekWithin(&position, false)) << withKey;
        if (withKey) {
            EXPECT_EQ(entries(timeline.pending(kMediaVideo)), (std::vector<Entry>{{kSampleAVCConfig, 0, false},
                                                                                  {kSampleKeyFrame, 100 * kMs, false},
                                                                                  {kSampleFrame, 200 * kMs, false}}));
        } else {
            EXPECT_TRUE(entries(timeline.pending(kMediaVideo)).empty());
            EXPECT_EQ(entries(timeline.presented(kMediaVideo)).size(), 3u);
        }
    }
    // Snap with no key frame at all fails.
    int64_t position = 700 * kMs;
    EXPECT_FALSE(timeline.seekWithin(&position, true));
}

TEST_F(SampleTimelineTest, NoAudioMarkerWhenTheAudioCodecIsAnnouncedWithoutData) {
    setCodecs(kCodecH264, kNoCodec);
    timeline.enqueue(sample(kMediaVideo, kSampleKeyFrame, 0));
    timeline.enqueue(sample(kMediaVideo, kSampleFrame, 40 * kMs));
    int64_t position = 20 * kMs;
    ASSERT_TRUE(timeline.seekWithin(&position, false));
    EXPECT_TRUE(entries(timeline.pending(kMediaAudio)).empty());
}

TEST_F(SampleTimelineTest, FrameStepFollowsPresentationOrder) {
    const int64_t f = 40 * kMs;
    timeline.enqueue(sample(kMediaVideo, kSampleKeyFrame, 0));
    present(kMediaVideo);
    for (int64_t t : {3, 1, 2}) timeline.enqueue(sample(kMediaVideo, kSampleFrame, t * f));
    EXPECT_EQ(timeline.frameTimeAfter(0, 0), kTimeNone);
    EXPECT_EQ(timeline.frameTimeAfter(1, 0), 1 * f);
    EXPECT_EQ(timeline.frameTimeAfter(2, 0), 2 * f);
    EXPECT_EQ(timeline.frameTimeAfter(3, 0), 3 * f);
    EXPECT_EQ(timeline.frameTimeAfter(4, 0), kTimeNone);
    // Longer steps count frames first; backwards walks the history.
    for (int64_t t = 4; t < 30; ++t) timeline.enqueue(sample(kMediaVideo, kSampleFrame, t * f));
    for (int i = 0; i < 20; ++i) present(kMediaVideo);
    EXPECT_EQ(timeline.frameTimeAfter(8, 10 * f), 18 * f);
    EXPECT_EQ(timeline.frameTimeAfter(-3, 10 * f), 7 * f);
    EXPECT_EQ(timeline.presentedDepth(), 21);
}

TEST_F(SampleTimelineTest, CopiesUpdateTheStoredConfigurationButStayOutOfTheHistory) {
    MediaSample* original = sample(kMediaVideo, kSampleAVCConfig, 0, "one");
    MediaSample* copy = SampleTimeline::copyOf(original, 0);
    EXPECT_TRUE(copy->flags & 1);
    timeline.recordPresented(copy);
    EXPECT_TRUE(entries(timeline.presented(kMediaVideo)).empty());
    EXPECT_EQ(timeline.pending(kMediaVideo).configSample, copy);
    EXPECT_FALSE(timeline.videoConfigDiffers(original));
    MediaSample* other = sample(kMediaVideo, kSampleAVCConfig, 0, "two");
    EXPECT_TRUE(timeline.videoConfigDiffers(other));
    // A decoder starting on the queue meets the configuration first.
    timeline.enqueue(sample(kMediaVideo, kSampleKeyFrame, 80 * kMs));
    timeline.ensureVideoConfigAtFront();
    EXPECT_EQ(entries(timeline.pending(kMediaVideo))[0], (Entry{kSampleAVCConfig, 80 * kMs, true}));
    for (MediaSample* s : {original, copy, other}) s->release();
}

TEST_F(SampleTimelineTest, HistoryIsCutAtTheLastKeyFrameBehindTheLookAhead) {
    timeline.setLookAhead(500 * kMs);
    timeline.enqueue(sample(kMediaVideo, kSampleAVCConfig, 0, "cfg"));
    for (int64_t t = 0; t < 3 * kSecond; t += 100 * kMs) {
        timeline.enqueue(sample(kMediaVideo, t % kSecond == 0 ? kSampleKeyFrame : kSampleFrame, t));
        timeline.enqueue(sample(kMediaAudio, kSampleAudioFrame, t));
    }
    timeline.setPresentationPosition(2 * kSecond);
    present(kMediaAudio);
    while (timeline.pendingHead(kMediaVideo) != nullptr) present(kMediaVideo);
    // Key frames at 0 and 1 s lie behind 2 s - 0.5 s: the cut is at 1 s, the configuration kept.
    const std::vector<Entry> video = entries(timeline.presented(kMediaVideo));
    ASSERT_GE(video.size(), 2u);
    EXPECT_EQ(video[0], (Entry{kSampleAVCConfig, 900 * kMs, false}));  // the last removed sample's time
    EXPECT_EQ(video[1], (Entry{kSampleKeyFrame, 1 * kSecond, false}));
    EXPECT_TRUE(entries(timeline.presented(kMediaAudio)).empty());  // the audio before 1 s went too
}

// The audio history is cut at the same time as the video's, keeping its newest configuration in
// front, so that a seek back into what is left restarts the audio with it.
TEST_F(SampleTimelineTest, TheAudioHistoryKeepsItsNewestConfigurationThroughACut) {
    timeline.setLookAhead(500 * kMs);
    timeline.enqueue(sample(kMediaVideo, kSampleAVCConfig, 0, "cfg"));
    timeline.enqueue(sample(kMediaAudio, kSampleAudioConfig, 0, "a"));
    for (int64_t t = 0; t < 3 * kSecond; t += 100 * kMs) {
        timeline.enqueue(sample(kMediaVideo, t % kSecond == 0 ? kSampleKeyFrame : kSampleFrame, t));
        timeline.enqueue(sample(kMediaAudio, kSampleAudioFrame, t));
        if (t == 500 * kMs) timeline.enqueue(sample(kMediaAudio, kSampleAudioConfig, t, "b"));
    }
    timeline.setPresentationPosition(2 * kSecond);
    while (timeline.pendingHead(kMediaAudio)->time < 1200 * kMs) present(kMediaAudio);
    while (timeline.pendingHead(kMediaVideo) != nullptr) present(kMediaVideo);
    const std::vector<Entry> audio = entries(timeline.presented(kMediaAudio));
    EXPECT_EQ(audio, (std::vector<Entry>{{kSampleAudioConfig, 900 * kMs, false},
                                         {kSampleAudioFrame, 1000 * kMs, false},
                                         {kSampleAudioFrame, 1100 * kMs, false}}));
    EXPECT_EQ(std::memcmp(timeline.presented(kMediaAudio).head()->sample->data, "b", 1), 0);
    // A seek back to the cut starts the audio, after its gap marker, with that configuration.
    int64_t position = 1000 * kMs;
    ASSERT_TRUE(timeline.seekWithin(&position, false));
    const auto* marker = timeline.pending(kMediaAudio).head();
    ASSERT_NE(marker, nullptr);
    ASSERT_NE(marker->next, nullptr);
    EXPECT_EQ(marker->next->sample->kind, kSampleAudioConfig);
    EXPECT_EQ(marker->next->sample->time, 1000 * kMs);
    EXPECT_EQ(std::memcmp(marker->next->sample->data, "b", 1), 0);
}

TEST_F(SampleTimelineTest, DropUntilKeepsTheNewestConfiguration) {
    timeline.enqueue(sample(kMediaAudio, kSampleAudioConfig, 0, "a"));
    timeline.enqueue(sample(kMediaAudio, kSampleAudioFrame, 10 * kMs));
    timeline.enqueue(sample(kMediaAudio, kSampleAudioConfig, 20 * kMs, "b"));
    timeline.enqueue(sample(kMediaAudio, kSampleAudioFrame, 30 * kMs));
    MediaSample* marker = sample(kMediaAudio, 17, 40 * kMs);
    marker->addRef();
    timeline.enqueue(marker);
    timeline.dropUntil(marker, true);
    EXPECT_EQ(entries(timeline.pending(kMediaAudio)),
              (std::vector<Entry>{{kSampleAudioConfig, 40 * kMs, false}, {17, 40 * kMs, false}}));
    EXPECT_EQ(std::memcmp(timeline.pendingHead(kMediaAudio)->data, "b", 1), 0);
    marker->release();
}

TEST_F(SampleTimelineTest, QueueTimesAndFindOperations) {
    timeline.enqueue(sample(kMediaVideo, kSampleKeyFrame, 40 * kMs));
    timeline.enqueue(sample(kMediaVideo, kSampleFrame, 80 * kMs));
    timeline.enqueue(sample(kMediaAudio, kSampleAudioFrame, 50 * kMs));
    present(kMediaVideo);
    QueueTimes report;
    timeline.fillQueueTimes(&report);
    EXPECT_EQ(report.presentedFirst[kMediaVideo], 40 * kMs);
    EXPECT_EQ(report.pendingLast[kMediaVideo], 80 * kMs);
    EXPECT_EQ(report.presentedFirst[kMediaAudio], kTimeNone);
    EXPECT_EQ(report.pendingFirst[kMediaAudio], 50 * kMs);
    EXPECT_EQ(report.pendingFirst[kMediaData], kTimeNone);
    EXPECT_NE(timeline.findPending(kMediaAudio, kSampleAudioFrame, kTimeNone), nullptr);
    EXPECT_EQ(timeline.findPending(kMediaVideo, kSampleKeyFrame, kTimeNone), nullptr);
    EXPECT_EQ(timeline.findPresentedVideo(10 * kMs)->time, 40 * kMs);
    EXPECT_EQ(timeline.findPresentedVideo(50 * kMs), nullptr);
}

// A queue whose free list is full gives a removed node back to the heap: LeakSanitizer checks
// that none is lost.
TEST(SampleQueueTest, ANodeBeyondAFullFreeListIsFreed) {
    SampleTimeline::SampleQueue queue;
    const uint32_t n = SampleTimeline::kFreeListLimit + 3;
    for (uint32_t i = 0; i < n; ++i) queue.append(new MediaSample(kMediaVideo, kSampleFrame, i));
    while (!queue.empty()) queue.remove(queue.head())->release();
    EXPECT_EQ(queue.freeCount(), SampleTimeline::kFreeListLimit);
    // Reuse still works.
    queue.append(new MediaSample(kMediaVideo, kSampleFrame, 0));
    EXPECT_EQ(queue.freeCount(), SampleTimeline::kFreeListLimit - 1);
}

TEST(SampleQueueTest, SamplesOfAnUnknownMediaTypeAreReleased) {
    SampleTimeline timeline(nullptr);
    auto* odd = new MediaSample(7, kSampleFrame, 0);
    odd->addRef();
    timeline.enqueue(odd);
    EXPECT_EQ(odd->count(), 1);
    odd->release();
}

}  // namespace

namespace {

// A configuration kind on the wrong media type is not taken as that type's configuration: a copy
// of it in the video queue would be popped from the audio queue and freed while still queued.
TEST(SampleQueueTest, AMislabelledConfigurationStaysOutOfTheOtherQueue) {
    SampleTimeline timeline(nullptr);
    PresenterStreamFormat format;
    format.videoCodec = kCodecH264;
    format.audioCodec = kCodecAAC;
    timeline.setStreamFormat(format);
    timeline.enqueue(new MediaSample(kMediaAudio, kSampleAVCConfig, 0));
    MediaSample* head = timeline.pendingHead(kMediaAudio);
    timeline.popFront(head);
    timeline.recordPresented(head);
    head->release();
    EXPECT_EQ(timeline.pending(kMediaVideo).configSample, nullptr);
    timeline.ensureVideoConfigAtFront();
    EXPECT_TRUE(timeline.pendingEmpty(kMediaVideo));
}

}  // namespace
