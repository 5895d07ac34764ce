// The GOP store's bounds, pruning, trimming and replay, and the feeder's restart time after a
// clock freeze.

#include <gtest/gtest.h>

#include <vector>

#include "StreamTestHost.h"
#include "core/video/GopStore.h"
#include "core/video/NetStream.h"

namespace {

MediaSample* Sample(int32_t type, int32_t time, int32_t kind, uint32_t bytes = 10) {
    auto* sample = new MediaSample(type, nullptr);
    sample->timestamp = time;
    sample->frameKind = kind;
    sample->length = bytes;
    return sample;
}

// Adds a sample and drops the caller's reference (the store keeps its own).
void Put(GopStore& store, MediaSample* sample) {
    store.Add(sample, false);
    sample->Release();
}

std::vector<int32_t> Times(const PtrArray<MediaSample>& samples) {
    std::vector<int32_t> times;
    for (uint32_t i = 0; i < samples.Count(); ++i) times.push_back(samples.Get(i)->timestamp);
    return times;
}

TEST(GopStore, GroupsTrimAndReplay) {
    GopStore store;
    Put(store, Sample(kSampleVideo, 0, kFrameConfig));
    Put(store, Sample(kSampleVideo, 0, kFrameKey));
    Put(store, Sample(kSampleVideo, 40, kFrameDisposable));
    Put(store, Sample(kSampleVideo, 80, kFrameInter));
    Put(store, Sample(kSampleVideo, 120, kFrameKey));
    Put(store, Sample(kSampleVideo, 160, kFrameInter));
    for (int32_t t : {9940, 9963, 9986, 10009}) Put(store, Sample(kSampleAudio, t, kFrameUnknown));
    EXPECT_EQ(store.Groups(), 2u);
    store.Trim(10000);
    EXPECT_EQ(Times(store.Audio()), (std::vector<int32_t>{9986, 10009}));
    // The first group went; its configuration is kept for the replay.
    EXPECT_EQ(Times(store.Video()), (std::vector<int32_t>{120, 160}));
    ASSERT_NE(store.SavedConfig(), nullptr);
    EXPECT_EQ(store.TotalBytes(), 40u);
    PtrArray<MediaSample> pending;
    store.Replay(pending);
    std::vector<int32_t> replayed;
    for (uint32_t i = 0; i < pending.Count(); ++i) replayed.push_back(pending.Get(i)->timestamp);
    EXPECT_EQ(replayed, (std::vector<int32_t>{0, 120, 160, 9986, 10009}));
    while (MediaSample* sample = pending.PopLast()) sample->Release();
    EXPECT_EQ(store.FirstTime(), 9986);
}

TEST(GopStore, FullWithOneGroupStartsOverAtTheNextKeyframe) {
    GopStore store;
    const uint32_t big = 1100000;
    Put(store, Sample(kSampleVideo, 0, kFrameKey, big));
    Put(store, Sample(kSampleVideo, 40, kFrameInter, big));
    Put(store, Sample(kSampleAudio, 0, kFrameUnknown, 10));
    Put(store, Sample(kSampleVideo, 80, kFrameInter, big));  // now 3.3 MB
    EXPECT_GT(store.TotalBytes(), GopStore::kFullBytes);
    Put(store, Sample(kSampleVideo, 120, kFrameInter));  // refused
    EXPECT_EQ(store.Video().Count(), 3u);
    Put(store, Sample(kSampleVideo, 160, kFrameKey));  // the video goes, the audio stays
    EXPECT_EQ(Times(store.Video()), (std::vector<int32_t>{160}));
    EXPECT_EQ(store.Audio().Count(), 1u);
    EXPECT_EQ(store.TotalBytes(), 20u);
    EXPECT_EQ(store.Groups(), 1u);
}

TEST(GopStore, FullWithTwoGroupsPrunesTheOldest) {
    GopStore store;
    const uint32_t big = 1100000;
    Put(store, Sample(kSampleVideo, 0, kFrameKey, big));
    Put(store, Sample(kSampleVideo, 40, kFrameDisposable, big));
    Put(store, Sample(kSampleVideo, 80, kFrameKey, big));
    Put(store, Sample(kSampleVideo, 120, kFrameInter, big));
    // Over 3 MB: the disposable frame goes first, then the first group.
    Put(store, Sample(kSampleVideo, 160, kFrameInter));
    EXPECT_EQ(Times(store.Video()), (std::vector<int32_t>{80, 120, 160}));
}

class RestartTime : public ::testing::Test {
protected:
    RestartTime() : stream(&host) {
        stream.receiveQueue.SetBufferTime(1000);
        stream.receiveQueue.buffering = false;
        stream.timeFrozen = true;
        stream.frozenTime = NetStreamQueue::kNone;
    }
    ~RestartTime() override {
        while (MediaSample* sample = stream.pendingSamples.PopLast()) sample->Release();
    }
    StreamTestHost host;
    NetStream stream;
};

TEST_F(RestartTime, VideoUpToHalfASecondBeforeTheAudioIsShown) {
    struct Case {
        uint32_t video;
        uint32_t restart;
    };
    for (Case c : {Case{7200, 7500}, Case{7800, 7800}, Case{8100, 8000}}) {
        stream.receiveQueue.Clear(false, false);
        stream.receiveQueue.buffering = false;
        while (MediaSample* sample = stream.pendingSamples.PopLast()) sample->Release();
        stream.streamDescription.audioCodec = 0;
        stream.frozenTime = NetStreamQueue::kNone;
        stream.receiveQueue.Add(Audio(8000));
        stream.receiveQueue.Add(Key(c.video));
        stream.ComputeRestartTime();
        EXPECT_EQ(stream.frozenTime, c.restart) << c.video;
        EXPECT_EQ(stream.pendingSamples.Count(), c.restart != 8000 ? 1u : 0u) << c.video;
    }
}

TEST_F(RestartTime, VideoOnlyServerStreamRestartsAtTheSeekTarget) {
    stream.streamDescription.audioCodec = int32_t(kNoCodec);
    stream.seekTarget = 30000;
    stream.receiveQueue.Add(Key(29960));
    stream.ComputeRestartTime();
    EXPECT_EQ(stream.frozenTime, 30000u);
    stream.frozenTime = NetStreamQueue::kNone;
    stream.seekTarget = -1;
    stream.ComputeRestartTime();
    EXPECT_EQ(stream.frozenTime, 29960u);
}

TEST_F(RestartTime, WithoutAudioQueuedSilenceStartsAtTheVideo) {
    stream.streamDescription.audioCodec = 0;
    stream.receiveQueue.Add(Key(5000));
    stream.ComputeRestartTime();
    EXPECT_EQ(stream.frozenTime, 5000u);
    EXPECT_TRUE(stream.audioEmpty);
    ASSERT_EQ(stream.pendingSamples.Count(), 1u);
    EXPECT_EQ(stream.pendingSamples.Get(0)->type, kSampleEmptyAudio);
    // Nothing queued and the data not ended: the time stays unknown.
    stream.receiveQueue.Clear(false, false);
    stream.frozenTime = NetStreamQueue::kNone;
    stream.streamDescription.audioCodec = int32_t(kNoCodec);
    stream.ComputeRestartTime();
    EXPECT_EQ(stream.frozenTime, NetStreamQueue::kNone);
}

}  // namespace
