// The data feeder: interleaving by time, switch points, refusals as back-pressure, markers and
// command frames, the end of data, and the thread itself against a decoder that releases samples
// at once.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "StreamTestHost.h"
#include "core/video/AVDecoder.h"
#include "core/video/NetStream.h"

namespace {

struct Fed {
    int32_t type;
    int32_t time;
    int32_t headerSize;
    int32_t frameKind;
    bool operator==(const Fed&) const = default;
};

// Takes samples until `accept` is used up, remembers them and releases each at once, as a decoder
// thread would after decoding.
class RecordingDecoder : public NullDecoder {
public:
    bool QueueSample(MediaSample* sample, bool) override {
        std::lock_guard<std::mutex> hold(mutex);
        if (accept == 0) return false;
        if (accept > 0) --accept;
        fed.push_back({sample->type, sample->timestamp, sample->headerSize, sample->frameKind});
        sample->Release();
        changed.notify_all();
        return true;
    }
    bool GetSupportedCodecs(DecoderClient*, SupportedCodecs* lists) override {
        for (int32_t codec : {0x00, 0x20, 0xA0, 2048}) lists->audio[lists->audioCount++] = codec;
        for (int32_t codec : {2, 4, 7, 2048}) lists->video[lists->videoCount++] = codec;
        return true;
    }
    bool CanSwitchCodec(const StreamDescription*, const AudioFormat*) override { return canSwitch; }
    void Seek(int32_t ms) override { seeks.push_back(ms); }
    void EndOfData() override { ++endOfData; }
    std::vector<int32_t> Times() {
        std::lock_guard<std::mutex> hold(mutex);
        std::vector<int32_t> times;
        for (const Fed& f : fed) times.push_back(f.time);
        return times;
    }
    // Waits for `count` samples; the limit only turns a lost wake-up into a failure.
    bool WaitFor(size_t count) {
        std::unique_lock<std::mutex> hold(mutex);
        return changed.wait_for(hold, std::chrono::seconds(30), [&] { return fed.size() >= count; });
    }

    std::mutex mutex;
    std::condition_variable changed;
    int accept = -1;
    bool canSwitch = false;
    std::vector<Fed> fed;
    std::vector<int32_t> seeks;
    int endOfData = 0;
};

class Feeder : public ::testing::Test {
protected:
    Feeder() : stream(&host) {
        stream.receiveQueue.SetBufferTime(100);
        stream.receiveQueue.buffering = false;
        stream.streamDescription.audioCodec = 0;
        stream.streamDescription.videoCodec = 2;
        stream.videoCodecId = 2;
        stream.audioFormatByte = 0x0F;
        decoder = new RecordingDecoder;
        stream.decoder = decoder;
        stream.feederRun = true;
    }
    void Add(TCMessage* message) { stream.receiveQueue.Add(message); }

    StreamTestHost host;
    NetStream stream;
    RecordingDecoder* decoder;
};

TEST_F(Feeder, InterleavesByTimeWithVideoFirstOnEqualTimes) {
    Add(Key(0));
    Add(Inter(40));
    Add(Audio(0));
    Add(Audio(20));
    Add(Audio(40));
    stream.FeedOnce();
    EXPECT_EQ(decoder->Times(), (std::vector<int32_t>{0, 0, 20, 40, 40}));
    EXPECT_EQ(decoder->fed[0].type, kSampleVideo);
    EXPECT_EQ(decoder->fed[3].type, kSampleVideo);
    EXPECT_EQ(decoder->fed[1], (Fed{kSampleAudio, 0, 1, kFrameUnknown}));
    EXPECT_EQ(decoder->fed[0].frameKind, kFrameKey);
    EXPECT_TRUE(stream.receiveQueue.Forward(0).Empty());
    EXPECT_TRUE(stream.receiveQueue.Forward(1).Empty());
    EXPECT_EQ(stream.lastAudioTs, 40);
    EXPECT_EQ(stream.lastVideoTs, 40);
}

// The software audio path: the adapter's PCM goes to the decoder as audio samples that carry
// the stream's sound-flags byte, behind whatever the adapter still had before it took the input.
TEST_F(Feeder, SoftwareAudioHandsTheAdaptersPcmToTheDecoder) {
    using Chunk = ScriptedAudioAdapter::Chunk;
    struct Case {
        const char* name;
        bool adapter;
        bool takes;
        std::vector<Chunk> ready;
        std::vector<Chunk> after;
        std::vector<Fed> fed;
        std::vector<uint32_t> lengths;
        size_t queued;  // audio messages still waiting
    };
    const std::vector<Case> cases = {
        {"decoded after the input", true, true, {}, {{100, 30}}, {{kSampleAudio, 30, 1, 0}}, {101}, 0},
        // Once the input is taken the rest stays in the adapter for the next message.
        {"older PCM first",
         true,
         true,
         {{64, 10}},
         {{80, 30}, {16, 33}},
         {{kSampleAudio, 10, 1, 0}, {kSampleAudio, 30, 1, 0}},
         {65, 81},
         0},
        {"a chunk larger than the buffer",
         true,
         true,
         {},
         {{9000, 30}},
         {{kSampleAudio, 30, 1, 0}},
         {NetStream::kSoftwareAudioBytes - 3},
         0},
        {"taken without output", true, true, {}, {}, {}, {}, 0},
        {"refused", true, false, {}, {}, {}, {}, 1},
        {"no adapter", false, true, {}, {}, {}, {}, 1},
    };
    for (const Case& c : cases) {
        NetStream s(&host);
        s.receiveQueue.SetBufferTime(100);
        s.receiveQueue.buffering = false;
        s.streamDescription.audioCodec = 0;
        s.streamDescription.videoCodec = int32_t(kNoCodec);
        s.audioFormatByte = 0x6E;
        s.audioFormat.rate = 22050;
        s.audioFormat.bytesPerSample = 2;
        s.audioFormat.channels = 1;
        auto* recording = new RecordingDecoder;
        s.decoder = recording;
        s.softwareAudio = true;
        auto* adapter = c.adapter ? new ScriptedAudioAdapter : nullptr;
        if (adapter) {
            adapter->takes = c.takes;
            adapter->ready = c.ready;
            adapter->after = c.after;
        }
        s.audioAdapter = adapter;
        s.feederRun = true;
        s.receiveQueue.Add(MakeMessage(TCMessage::kTypeAudio, 30, {0x6E, 1, 2, 3}));
        std::vector<uint32_t> lengths;
        std::vector<uint8_t> flags;
        recording->accept = -1;
        s.FeedOnce();
        // What the adapter made waits among the pending samples for the next delivery.
        for (uint32_t i = 0; i < s.pendingSamples.Count(); ++i) {
            lengths.push_back(s.pendingSamples.Get(i)->length);
            flags.push_back(s.pendingSamples.Get(i)->payload[0]);
        }
        s.FeedOnce();
        EXPECT_EQ(recording->fed, c.fed) << c.name;
        EXPECT_EQ(lengths, c.lengths) << c.name;
        for (uint8_t f : flags) EXPECT_EQ(f, SoundFlagsFromFormat(22050, 2, 1)) << c.name;
        EXPECT_EQ(s.receiveQueue.Forward(0).Count(), c.queued) << c.name;
        if (adapter) EXPECT_EQ(adapter->taken.size(), c.takes ? 1u : 0u) << c.name;
        s.feederRun = false;
    }
}

TEST_F(Feeder, SwitchTimeHoldsLaterMessages) {
    stream.switchTime = 5000;
    Add(Key(4960));
    Add(Inter(5000));
    Add(Inter(5001));
    stream.FeedOnce();
    EXPECT_EQ(decoder->Times(), (std::vector<int32_t>{4960, 5000}));
    EXPECT_EQ(stream.receiveQueue.Forward(1).Count(), 1u);
    stream.switchTime = NetStreamQueue::kNone;
    stream.FeedOnce();
    EXPECT_EQ(decoder->Times().back(), 5001);
}

TEST_F(Feeder, RefusedPendingSampleBlocksEveryQueuedMessage) {
    auto* marker = new MediaSample(kSampleEmptyAudio, nullptr);
    marker->timestamp = 7;
    stream.QueuePendingSample(marker);
    Add(Key(10));
    decoder->accept = 0;
    stream.FeedOnce();
    EXPECT_TRUE(decoder->fed.empty());
    EXPECT_EQ(stream.receiveQueue.Forward(1).Count(), 1u);
    decoder->accept = -1;
    stream.FeedOnce();
    EXPECT_EQ(decoder->Times(), (std::vector<int32_t>{7, 10}));
}

TEST_F(Feeder, EmptyAudioBecomesAMarkerWithoutHeader) {
    Add(MakeMessage(8, 30, {}));
    stream.FeedOnce();
    ASSERT_EQ(decoder->fed.size(), 1u);
    EXPECT_EQ(decoder->fed[0], (Fed{kSampleEmptyAudio, 30, 0, kFrameUnknown}));
    EXPECT_TRUE(stream.audioEmpty);
}

TEST_F(Feeder, ConfigurationsAreKeptAndHeaderSizesFollowTheCodec) {
    stream.streamDescription.videoCodec = stream.videoCodecId = 7;
    stream.streamDescription.audioCodec = 0xA0;
    stream.audioFormatByte = 0xAF;
    Add(AvcConfig(0));
    Add(AvcKey(0));
    Add(AacHeader(0));
    Add(AacRaw(0));
    stream.FeedOnce();
    ASSERT_EQ(decoder->fed.size(), 4u);
    EXPECT_EQ(decoder->fed[0], (Fed{kSampleVideo, 0, 5, kFrameConfig}));
    EXPECT_EQ(decoder->fed[1], (Fed{kSampleVideo, 0, 5, kFrameKey}));
    EXPECT_EQ(decoder->fed[2], (Fed{kSampleAudio, 0, 2, kFrameConfig}));
    ASSERT_NE(stream.videoConfig, nullptr);
    ASSERT_NE(stream.audioConfig, nullptr);
    EXPECT_TRUE(IsAvcSequenceHeader(stream.videoConfig->message));
    EXPECT_TRUE(IsAacSequenceHeader(stream.audioConfig->message));
}

TEST_F(Feeder, SeekCommandFramesSeekTheDecoderUnlessTheSequenceEndsAtOnce) {
    stream.awaitingFirstFrame = true;
    Add(Key(0));
    Add(MakeMessage(9, 500, {0x50, 0}));
    Add(MakeMessage(9, 500, {0x50, 1}));
    stream.FeedOnce();
    EXPECT_TRUE(decoder->seeks.empty());
    EXPECT_FALSE(stream.inClientSeek);

    Add(MakeMessage(9, 900, {0x50, 2}));
    Add(Key(1000));
    Add(Inter(1040));
    stream.FeedOnce();
    EXPECT_EQ(decoder->seeks, (std::vector<int32_t>{901}));
    EXPECT_TRUE(stream.inClientSeek);
    // The last frame waits until the one after it is known; frames before are stamped 1 ms early.
    EXPECT_EQ(decoder->Times(), (std::vector<int32_t>{0, 901, 999}));
    EXPECT_EQ(decoder->fed[1].type, kSampleEmptyAudio);
    EXPECT_EQ(stream.receiveQueue.Forward(1).Count(), 1u);
    Add(MakeMessage(9, 1080, {0x50, 3}));
    stream.FeedOnce();
    EXPECT_EQ(decoder->Times().back(), 1041);
    EXPECT_FALSE(stream.inClientSeek);
}

TEST_F(Feeder, RefusedVideoWithAudioGoneMakesTheStreamVideoOnly) {
    stream.currentTimeMs = 1000;
    stream.lastAudioTs = 950;
    Add(Key(1000));
    decoder->accept = 0;
    stream.FeedOnce();
    EXPECT_EQ(stream.streamDescription.audioCodec, int32_t(kNoCodec));
    EXPECT_EQ(stream.audioFormatByte, int32_t(kNoCodec));
    EXPECT_TRUE(stream.timeFrozen);
    EXPECT_EQ(stream.frozenTime, 1000u);
}

TEST_F(Feeder, VideoOnlyFileJumpingBackRestartsTheClock) {
    int dummy = 0;
    stream.fileStream = reinterpret_cast<FileStream*>(&dummy);
    stream.streamDescription.audioCodec = int32_t(kNoCodec);
    stream.timeFrozen = false;
    stream.lastVideoTs = 20000;
    stream.currentTimeMs = 20000;
    stream.receiveQueue.SetBufferTime(100);
    stream.receiveQueue.AppendData(nullptr);
    // A local file's messages reach the queue directly.
    stream.receiveQueue.Forward(1).Append(Key(0));
    stream.FeedOnce();
    EXPECT_TRUE(stream.timeFrozen);
    EXPECT_EQ(stream.frozenTime, 0u);
    stream.fileStream = nullptr;
}

TEST_F(Feeder, EndOfDataIsSignalledOnceForAnEndedStream) {
    Add(Key(0));
    stream.serverPlayStopped = true;
    stream.FeedOnce();
    stream.FeedOnce();
    EXPECT_EQ(decoder->endOfData, 1);
    EXPECT_TRUE(stream.endOfDataSignalled);
}

TEST_F(Feeder, ThreadMovesWhatArrivesWhileItRuns) {
    stream.feederRun = false;
    stream.StartFeeder();
    ASSERT_TRUE(stream.FeederRunning());
    for (uint32_t t = 0; t < 200; t += 10) {
        Add(t % 100 == 0 ? Key(t) : Inter(t));
        Add(Audio(t));
        stream.feederEvent.Set();
    }
    EXPECT_TRUE(decoder->WaitFor(40));
    stream.StopFeeder();
    EXPECT_FALSE(stream.FeederRunning());
    const std::vector<int32_t> times = decoder->Times();
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
}

TEST_F(Feeder, CodecChanges) {
    // The same AVC header again: no marker, no restart.
    stream.streamDescription.videoCodec = stream.videoCodecId = 7;
    Add(AvcConfig(0));
    Add(AvcKey(0));
    stream.FeedOnce();
    Add(AvcConfig(40));
    Add(AvcKey(40));
    stream.FeedOnce();
    EXPECT_FALSE(stream.restartPending);
    EXPECT_EQ(decoder->fed.size(), 4u);
    // A different header on a decoder that switches: a type-12 marker, then the header.
    decoder->canSwitch = true;
    Add(MakeMessage(9, 80, {0x17, 0, 0, 0, 0, 2, 0x4D}));
    stream.FeedOnce();
    ASSERT_EQ(decoder->fed.size(), 6u);
    EXPECT_EQ(decoder->fed[4].type, kSampleVideoCodecChange);
    EXPECT_EQ(decoder->fed[5].frameKind, kFrameConfig);
    // VP6 to AVC on a decoder that cannot switch: audio is fed up to the change point first.
    stream.receiveQueue.Clear(false, false);
    stream.receiveQueue.buffering = false;
    decoder->fed.clear();
    decoder->canSwitch = false;
    stream.streamDescription.videoCodec = stream.videoCodecId = 4;
    Add(MakeMessage(9, 9960, {0x14, 0}));
    for (uint32_t t = 9960; t <= 10040; t += 20) Add(Audio(t));
    Add(AvcConfig(10000));
    Add(AvcKey(10000));
    stream.FeedOnce();
    EXPECT_FALSE(stream.restartPending);  // the audio catches up to the change point first
    stream.FeedOnce();
    EXPECT_TRUE(stream.restartPending);
    EXPECT_EQ(decoder->Times(), (std::vector<int32_t>{9960, 9960, 9980, 10000}));
    EXPECT_EQ(stream.receiveQueue.Forward(0).Count(), 2u);
}

TEST_F(Feeder, AudioOnlyMp3ToAacRestartsAtOnce) {
    stream.streamDescription.videoCodec = stream.videoCodecId = int32_t(kNoCodec);
    stream.streamDescription.audioCodec = 0x20;
    stream.audioFormatByte = 0x2F;
    Add(MakeMessage(8, 0, {0x2F, 1}));
    Add(AacRaw(20));
    stream.FeedOnce();
    EXPECT_EQ(decoder->Times(), (std::vector<int32_t>{0}));
    EXPECT_TRUE(stream.restartPending);
}

}  // namespace
