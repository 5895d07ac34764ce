// A zero-buffer stream's speaker: made and dropped with the direct queue, given the stream's
// audio past the decoder, told when a pause stops the sound, read for the stream time and the
// live delay; the audio the connection hands attached players; a resumed stream's video redrawn.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "StreamTestHost.h"
#include "core/video/NetStream.h"
#include "core/video/StreamController.h"
#include "core/video/StreamJitterAudio.h"

namespace {

// What one speaker heard: the time and the flags byte of each message (-1: empty).
struct Heard {
    std::vector<uint32_t> times;
    std::vector<int> flags;
    std::vector<const TCMessage*> messages;
};

class RecordingSpeaker : public StreamJitterAudio {
public:
    explicit RecordingSpeaker(Heard* heard) : m_heard(heard) {}
    void Post(TCMessage* message) override {
        m_heard->times.push_back(message->Timestamp());
        m_heard->flags.push_back(message->Length() ? message->PayloadByte(0) : -1);
        m_heard->messages.push_back(message);
        DeleteMessage(message);
    }
    bool PlaybackTime(int32_t* timeMs) override {
        if (playingAt < 0) return false;
        *timeMs = playingAt;
        return true;
    }
    uint32_t DelayMs() override { return delay; }
    int32_t playingAt = -1;
    uint32_t delay = 0;

private:
    Heard* m_heard;
};

class SpeakerHost : public StreamTestHost {
public:
    bool ConnectedToNull() override { return toNull; }
    void PostMessage(NetStream*, int32_t, TCMessage* message, bool) override { message->Delete(); }
    std::unique_ptr<StreamJitterAudio> CreateJitterAudio(NetStream*) override {
        ++made;
        auto speaker = std::make_unique<RecordingSpeaker>(&heard);
        last = speaker.get();
        return speaker;
    }
    bool toNull = false;
    int made = 0;
    Heard heard;
    RecordingSpeaker* last = nullptr;
};

// Takes every sample and remembers its type.
class TypeDecoder : public NullDecoder {
public:
    bool QueueSample(MediaSample* sample, bool) override {
        types.push_back(sample->type);
        sample->Release();
        return true;
    }
    std::vector<int32_t> types;
};

class Video : public StreamVideoOutput {
public:
    bool ShowFrame(const FrameRecord&) override { return true; }
    void MarkForRedraw() override { ++redraws; }
    StreamJitterAudio* JitterAudio() override { return speaker.get(); }
    std::unique_ptr<RecordingSpeaker> speaker;
    int redraws = 0;
};

class ZeroBufferStream : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(stream.EnsureController()->AsTeleStream(), nullptr);
        stream.streamKind = 2;
        stream.ApplyBufferTime(0, false);
        ASSERT_TRUE(stream.directQueue.active);
        // The server started the play: what arrives is queued.
        stream.serverPlayStarted = true;
    }
    void TearDown() override { stream.attachedVideos.Clear(); }
    void Direct(TCMessage* message) {
        TMutexLocker hold(&stream.directQueue.Lock());
        stream.directQueue.Add(message);
    }
    void Pause(bool on) {
        StreamCall call;
        call.values = {SolValue::Of(SolValue::kNull), SolValue::String("pause"), SolValue::Of(SolValue::kUndefined),
                       SolValue::Boolean(on)};
        stream.Call(&call);
    }

    SpeakerHost host;
    NetStream stream{&host};
};

TEST_F(ZeroBufferStream, TheSpeakerFollowsTheDirectQueueAndHearsTheAudioPastTheDecoder) {
    stream.Update();
    stream.Update();
    ASSERT_EQ(host.made, 1);
    auto* decoder = new TypeDecoder;
    stream.decoder = decoder;
    stream.feederRun = true;
    stream.timeFrozen = false;
    stream.streamDescription.audioCodec = kSoundFormatAac * 16;
    stream.streamDescription.videoCodec = 2;
    stream.videoCodecId = 2;
    Direct(AacHeader(0));
    Direct(AacRaw(20));
    Direct(Key(20));
    Direct(MakeMessage(TCMessage::kTypeAudio, 40, {}));
    stream.FeedOnce();
    EXPECT_EQ(host.heard.times, (std::vector<uint32_t>{0, 20, 40}));
    EXPECT_EQ(host.heard.flags, (std::vector<int>{0xAF, 0xAF, -1}));
    EXPECT_EQ(decoder->types, (std::vector<int32_t>{kSampleVideo}));
    // The AAC configuration is kept for a decoder restart; the empty message ends the audio.
    ASSERT_NE(stream.audioConfig, nullptr);
    EXPECT_EQ(stream.audioConfig->headerSize, 2);
    EXPECT_EQ(stream.audioConfig->frameKind, kFrameConfig);
    EXPECT_EQ(stream.streamDescription.audioCodec, int32_t(kNoCodec));
    EXPECT_EQ(stream.audioClockTime, 40);

    // A buffer time moves the stream to the receive queue: its speaker goes.
    stream.ApplyBufferTime(500, false);
    stream.Update();
    EXPECT_EQ(stream.jitterAudio, nullptr);
    EXPECT_EQ(host.made, 1);
}

TEST_F(ZeroBufferStream, APauseEmptiesTheQueueAndTellsTheSpeakerTheSoundStopped) {
    Direct(Audio(0));
    Direct(Key(0));
    host.now = 7000;
    Pause(true);
    EXPECT_TRUE(stream.paused);
    EXPECT_EQ(host.made, 1);
    EXPECT_EQ(host.heard.flags, (std::vector<int>{-1}));
    EXPECT_EQ(host.heard.times, (std::vector<uint32_t>{7000}));
    TMutexLocker hold(&stream.directQueue.Lock());
    EXPECT_EQ(stream.directQueue.Head(TCMessage::kKindAudio), nullptr);
    EXPECT_EQ(stream.directQueue.Head(TCMessage::kKindVideo), nullptr);
}

TEST_F(ZeroBufferStream, TimeAndLiveDelayComeFromTheSpeakerWhileItPlays) {
    stream.Update();
    ASSERT_NE(host.last, nullptr);
    stream.streamDescription.audioCodec = 0x0F;
    stream.timeFrozen = false;
    stream.audioClockTime = 1200;
    EXPECT_EQ(stream.GetTime(), 1200);
    host.last->playingAt = 4321;
    EXPECT_EQ(stream.GetTime(), 4321);

    Direct(Audio(0));
    Direct(Audio(300));
    const double span = stream.LiveDelay();
    host.last->delay = uint32_t(span) + 250;
    EXPECT_EQ(stream.LiveDelay(), span + 250);
    // A video that keeps a jitter record answers for the stream.
    Video video;
    video.speaker = std::make_unique<RecordingSpeaker>(&host.heard);
    video.speaker->delay = uint32_t(span) + 900;
    stream.attachedVideos.Append(&video);
    EXPECT_EQ(stream.LiveDelay(), span + 900);
}

TEST_F(ZeroBufferStream, AttachedPlayersGetTheAudioAndTheDirectQueueOnlyWithoutThem) {
    TraceCapture trace;
    Heard first, second;
    Video a, b, plain;
    a.speaker = std::make_unique<RecordingSpeaker>(&first);
    b.speaker = std::make_unique<RecordingSpeaker>(&second);
    for (Video* video : {&a, &plain, &b}) stream.attachedVideos.Append(video);

    // Formats the sound pipeline does not know are dropped: 9, and flags of 192 and above.
    for (uint8_t flags : {uint8_t(0x92), uint8_t(0xC0), uint8_t(0xF2)}) {
        stream.DeliverAttachedAudio(MakeMessage(TCMessage::kTypeAudio, 10, {flags, 1}));
    }
    EXPECT_TRUE(first.times.empty());
    EXPECT_TRUE(trace.Saw("Assert failed: core/video/NetStream"));

    TCMessage* message = MakeMessage(TCMessage::kTypeAudio, 20, {0xB2, 1});
    stream.DeliverAttachedAudio(message);
    stream.DeliverAttachedAudio(MakeMessage(TCMessage::kTypeAudio, 30, {}));
    EXPECT_EQ(first.times, (std::vector<uint32_t>{20, 30}));
    EXPECT_EQ(second.times, (std::vector<uint32_t>{20, 30}));
    EXPECT_EQ(first.flags[0], 0xB2);
    // The last player gets the message itself, the others copies.
    EXPECT_EQ(second.messages[0], message);
    EXPECT_NE(first.messages[0], message);
    {
        TMutexLocker hold(&stream.directQueue.Lock());
        EXPECT_EQ(stream.directQueue.Head(TCMessage::kKindAudio), nullptr);
    }

    // No player: the active direct queue takes it, an inactive one lets it go.
    stream.attachedVideos.Clear();
    stream.DeliverAttachedAudio(MakeMessage(TCMessage::kTypeAudio, 40, {0x2F, 1}));
    {
        TMutexLocker hold(&stream.directQueue.Lock());
        ASSERT_NE(stream.directQueue.Head(TCMessage::kKindAudio), nullptr);
        EXPECT_EQ(stream.directQueue.Head(TCMessage::kKindAudio)->Timestamp(), 40u);
        stream.directQueue.Clear();
        stream.directQueue.active = false;
    }
    stream.DeliverAttachedAudio(MakeMessage(TCMessage::kTypeAudio, 50, {0x2F, 1}));
    TMutexLocker hold(&stream.directQueue.Lock());
    EXPECT_EQ(stream.directQueue.Head(TCMessage::kKindAudio), nullptr);
}

// Counts what it heard and wakes whoever waits for a count.
class CountingSpeaker : public StreamJitterAudio {
public:
    void Post(TCMessage* message) override {
        DeleteMessage(message);
        std::lock_guard<std::mutex> hold(mutex);
        ++heard;
        changed.notify_all();
    }
    // The bound only turns a lost message into a failure.
    bool WaitFor(int count) {
        std::unique_lock<std::mutex> hold(mutex);
        return changed.wait_for(hold, std::chrono::seconds(30), [&] { return heard >= count; });
    }
    std::mutex mutex;
    std::condition_variable changed;
    int heard = 0;
};

// A playing stream whose audio goes to a speaker that counts it.
CountingSpeaker* PlayToASpeaker(NetStream& stream) {
    auto owned = std::make_unique<CountingSpeaker>();
    CountingSpeaker* speaker = owned.get();
    stream.jitterAudio = std::move(owned);
    stream.decoder = new TypeDecoder;
    stream.timeFrozen = false;
    stream.streamDescription.audioCodec = 0x20;
    return speaker;
}

TEST_F(ZeroBufferStream, AudioTheReceivingThreadHandsOverReachesTheSpeakerThroughTheFeeder) {
    constexpr int kMessages = 300;
    CountingSpeaker* speaker = PlayToASpeaker(stream);
    stream.StartFeeder();
    std::thread receiving([&] {
        for (int i = 0; i < kMessages; ++i) {
            stream.DeliverAttachedAudio(MakeMessage(TCMessage::kTypeAudio, uint32_t(i * 20), {0x22, 1}));
        }
    });
    receiving.join();
    EXPECT_TRUE(speaker->WaitFor(kMessages));
    stream.StopFeeder();
}

// Audio for the speaker is timed like decoded audio: it is recorded as the last audio and waits
// behind the switch time.
TEST_F(ZeroBufferStream, TheSpeakersAudioWaitsForTheSwitchTimeAndIsTheLastAudio) {
    CountingSpeaker* speaker = PlayToASpeaker(stream);
    stream.feederRun = true;
    stream.switchTime = 40;
    Direct(MakeMessage(TCMessage::kTypeAudio, 20, {0x22, 1}));
    Direct(MakeMessage(TCMessage::kTypeAudio, 60, {0x22, 1}));
    stream.FeedOnce();
    EXPECT_EQ(speaker->heard, 1);
    EXPECT_EQ(stream.lastAudioTs, 60);
    stream.switchTime = NetStreamQueue::kNone;
    stream.FeedOnce();
    EXPECT_EQ(speaker->heard, 2);
    stream.feederRun = false;
}

// The first video shows the stream paused; going on redraws it, a pause does not.
TEST(StreamResume, TheFirstVideoIsRedrawnWhenThePlayGoesOn) {
    for (bool local : {true, false}) {
        SCOPED_TRACE(local ? "local" : "server");
        SpeakerHost host;
        host.toNull = local;
        NetStream stream(&host);
        ASSERT_NE(stream.EnsureController(), nullptr);
        stream.streamKind = 2;
        stream.receiveQueue.SetBufferTime(1000);
        stream.receiveQueue.isPlayStream = true;
        stream.decoder = new NullDecoder;
        Video first, second;
        stream.attachedVideos.Append(&first);
        stream.attachedVideos.Append(&second);
        auto pause = [&](bool on) {
            StreamCall call;
            call.values = {SolValue::Of(SolValue::kNull), SolValue::String("pause"), SolValue::Of(SolValue::kUndefined),
                           SolValue::Boolean(on)};
            stream.Call(&call);
        };
        pause(true);
        EXPECT_EQ(first.redraws, 0);
        pause(false);
        EXPECT_EQ(first.redraws, 1);
        EXPECT_EQ(second.redraws, 0);
        pause(false);  // already running
        EXPECT_EQ(first.redraws, 1);
        stream.StopFeeder();
        stream.attachedVideos.Clear();
    }
}

}  // namespace
