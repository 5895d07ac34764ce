// The audio pull through the process-wide mixer: the decoder's PCM reaches the device, the audio
// clock follows the consumed samples, drift is corrected past 50 ms, the hour wraps without a
// jump, and an underflow with a short buffer turns into buffering.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "StreamTestHost.h"
#include "core/sndmix/testing/SoundMixTesting.h"
#include "core/video/AVDecoder.h"
#include "core/video/NetStream.h"
#include "platform/PlayerTrace.h"

namespace {

// Hands out 16-bit samples counting up from 1, stamped with the time the test sets.
class PcmDecoder : public NullDecoder {
public:
    void ReadAudio(AudioReadRequest* request) override {
        std::lock_guard<std::mutex> hold(mutex);
        ++reads;
        lastWanted = request->wanted;
        int32_t bytes = request->wanted;
        if (available >= 0 && bytes > available) bytes = available;
        bytes &= ~1;
        auto* samples = reinterpret_cast<int16_t*>(request->buffer);
        for (int32_t i = 0; i < bytes / 2; ++i) samples[i] = int16_t(next++);
        if (available >= 0) available -= bytes;
        request->delivered = bytes;
        request->timeMs = bytes ? timeMs : 0;
    }
    std::mutex mutex;
    int32_t available = -1;  // bytes left to hand out; -1 endless
    int32_t timeMs = 0;
    int32_t next = 1;
    int32_t reads = 0;
    int32_t lastWanted = 0;
};

class MixerHost : public StreamTestHost {
public:
    CoreSoundMix* SoundMix() override { return mix; }
    SoundMixPlayer* SoundPlayer() override { return &player; }
    SecurityContext* SoundSecurityContext(NetStream*, bool) override { return TestSecurityContext(); }
    PlatformCriticalSection* AudioCallbackLock() override { return &soundLock; }
    SoundTimeline* SoundTimelineOf(NetStream*) override { return root; }
    ~MixerHost() override {
        mix->Shutdown();
        mix->Destroy();
    }

    FakeSoundPlayer player;
    SoundTimeline* root = nullptr;
    PlatformCriticalSection soundLock;
    MemoryDevice* mix = MemoryDevice::Create(&soundLock);
};

class AudioPull : public ::testing::Test {
protected:
    AudioPull() : stream(&host) {
        stream.audioFormat = AudioFormat{44100, 2, 2};
        stream.streamDescription.audioCodec = 0;
        decoder = new PcmDecoder;
        stream.decoder = decoder;
        SetPlayerTraceObserver([this](const char* line) {
            // Feeder and render threads trace too.
            std::lock_guard<std::mutex> hold(traceLock);
            trace.emplace_back(line);
        });
    }
    ~AudioPull() override {
        SetPlayerTraceObserver(nullptr);
        stream.receiveQueue.StopSound();
    }
    bool Saw(const std::string& text) {
        std::lock_guard<std::mutex> hold(traceLock);
        for (const std::string& line : trace) {
            if (line.find(text) != std::string::npos) return true;
        }
        return false;
    }

    MixerHost host;
    NetStream stream;
    PcmDecoder* decoder;
    std::mutex traceLock;
    std::vector<std::string> trace;
};

TEST_F(AudioPull, DecodedPcmReachesTheDeviceAndDrivesTheClock) {
    stream.receiveQueue.StartSound();
    CSoundChannel* channel = stream.receiveQueue.SoundChannel();
    ASSERT_NE(channel, nullptr);
    EXPECT_FALSE(stream.audioDisabled);
    host.mix->OpenDevice();
    std::vector<int16_t> played;
    size_t fadeIn = 0;
    for (int i = 0; i < 6; ++i) {
        std::vector<int16_t> buffer = host.mix->Pull();
        if (i == 0) fadeIn = buffer.size();
        played.insert(played.end(), buffer.begin(), buffer.end());
    }
    ASSERT_GT(decoder->reads, 0);
    // Past the mixer's fade-in (its first buffer) the device plays the decoder's samples unchanged.
    ASSERT_GT(played.size(), fadeIn + 4096);
    const int16_t first = played[fadeIn];
    for (size_t i = fadeIn; i < fadeIn + 4096; ++i) ASSERT_EQ(played[i], int16_t(first + (i - fadeIn))) << i;
    // The clock counts what the mixer took, in 44.1 kHz samples.
    const int32_t frames = (decoder->next - 1) / 2;
    EXPECT_EQ(stream.receiveQueue.audioSamplesPlayed, frames);
}

// A timeline of the display tree, with its own sound settings.
class ClipTimeline : public SoundTimeline {
public:
    SoundSettings& GetSoundSettings() override { return settings; }
    SoundTimeline* ParentTimeline() override { return nullptr; }
    SoundSettings settings;
};

// A video object sitting in a clip.
class VideoInClip : public StreamVideoOutput {
public:
    explicit VideoInClip(SoundTimeline* clip) : m_clip(clip) {}
    bool ShowFrame(const FrameRecord&) override { return true; }
    SoundTimeline* SoundOwner() override { return m_clip; }

private:
    SoundTimeline* m_clip;
};

// The stream's sound belongs to the clip of the first video showing it, else to the player's
// root, as videos come and go while it plays.
TEST_F(AudioPull, TheSoundFollowsTheFirstAttachedVideosClip) {
    ClipTimeline root, first, second;
    host.root = &root;
    VideoInClip a(&first), b(&second);
    stream.AttachDisplayObject(&a);
    stream.receiveQueue.StartSound();
    CSoundChannel* channel = stream.receiveQueue.SoundChannel();
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->timeline, &first);
    stream.AttachDisplayObject(&b);
    EXPECT_EQ(channel->timeline, &first);
    stream.DetachDisplayObject(&a);
    EXPECT_EQ(channel->timeline, &second);
    stream.DetachDisplayObject(&b);
    EXPECT_EQ(channel->timeline, &root);
    stream.receiveQueue.StopSound();
}

// A live stream buffered past its maximum hands its catch-up level to the mixer, whose shifter then
// takes k / (k - 1) times the frames it plays; caught up (level 0) it takes them one for one.
TEST_F(AudioPull, ALiveStreamPastItsMaximumBufferPlaysFasterUntilCaughtUp) {
    stream.bufferTimeMax = 500;
    stream.receiveQueue.SetBufferTime(100);
    stream.receiveQueue.StartSound();
    CSoundChannel* channel = stream.receiveQueue.SoundChannel();
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->streamSource, &stream.receiveQueue);
    EXPECT_EQ(stream.receiveQueue.CatchUpFactor(), 0);
    // 2000 ms buffered, 1500 past the maximum: the fastest level.
    stream.receiveQueue.Add(Key(0));
    stream.receiveQueue.Add(Inter(2000));
    ASSERT_EQ(stream.receiveQueue.GetCatchUpLevel(), NetStreamQueue::kCatchUpFast);
    EXPECT_EQ(stream.receiveQueue.CatchUpFactor(), 16);
    stream.receiveQueue.EnableTimeStretch();
    host.mix->OpenDevice();
    auto next = [&] {
        std::lock_guard<std::mutex> hold(decoder->mutex);
        return decoder->next;
    };
    // Frames the device played and frames the stream's decoder gave, over that many buffers.
    auto taken = [&](int buffers) {
        const int32_t before = next();
        size_t played = 0;
        for (int i = 0; i < buffers; ++i) played += host.mix->Pull().size() / 2;
        return std::make_pair(played, static_cast<size_t>(next() - before) / 2);
    };
    taken(2);  // the fade-in and the converters' first blocks
    // Long enough that what the converters hold back does not count.
    const auto [fastPlayed, fastTaken] = taken(200);
    EXPECT_NEAR(static_cast<double>(fastTaken) / fastPlayed, 16.0 / 15.0, 0.01);
    // Caught up (here: no maximum any more), the next level read lets the mixer play at the
    // stream's own speed.
    stream.bufferTimeMax = 0;
    ASSERT_EQ(stream.receiveQueue.GetCatchUpLevel(), 0u);
    taken(2);
    const auto [evenPlayed, evenTaken] = taken(200);
    EXPECT_NEAR(static_cast<double>(evenTaken) / evenPlayed, 1.0, 0.01);
}

TEST_F(AudioPull, DriftAboveFiftyMillisecondsIsCorrected) {
    CSoundChannel* channel = NewChannel(&host.player, &stream.receiveQueue.SoundRecord());
    stream.receiveQueue.SoundRecord().format = 0x0F;
    uint8_t buffer[4 * 441];
    struct Case {
        int32_t reported;
        int32_t offsetAfter;
        bool logged;
    };
    // The clock reads offset 1000 + 0 samples; each pull reports a time.
    for (const Case& c : {Case{950, 1000, false}, Case{949, 949, true}, Case{1051 + 0, 0, true}}) {
        {
            std::lock_guard<std::mutex> hold(traceLock);
            trace.clear();
        }
        stream.receiveQueue.clockOffset = 1000;
        stream.receiveQueue.audioSamplesPlayed = 0;
        decoder->timeMs = c.reported;
        EXPECT_EQ(stream.PullAudio(channel, buffer, 441), 441);
        if (c.reported == 1051) {
            EXPECT_EQ(stream.receiveQueue.clockOffset, 1051);
            EXPECT_TRUE(Saw("NetStream:High drift -51 ms, fixing AVSync\n"));
        } else {
            EXPECT_EQ(stream.receiveQueue.clockOffset, c.offsetAfter);
            EXPECT_EQ(Saw("NetStream:High drift 51 ms, fixing AVSync\n"), c.logged);
        }
        EXPECT_EQ(stream.receiveQueue.audioSamplesPlayed, 441);
    }
    channel->Release();
}

TEST_F(AudioPull, RequestSizeAndSampleCountFollowTheChannelFormat) {
    CSoundChannel* channel = NewChannel(&host.player, &stream.receiveQueue.SoundRecord());
    stream.receiveQueue.SoundRecord().format = 0x0B;  // 22050 Hz, 16-bit, stereo
    std::vector<uint8_t> buffer(4096);
    EXPECT_EQ(stream.PullAudio(channel, buffer.data(), 1024), 1024);
    EXPECT_EQ(decoder->lastWanted, 4096);
    EXPECT_EQ(stream.receiveQueue.audioSamplesPlayed, 2048);
    EXPECT_EQ(stream.PullAudio(channel, buffer.data(), -5), 0);
    channel->Release();
}

TEST_F(AudioPull, TheHourWrapsWithoutAJump) {
    CSoundChannel* channel = NewChannel(&host.player, &stream.receiveQueue.SoundRecord());
    stream.receiveQueue.SoundRecord().format = 0x0F;
    NetStreamQueue& queue = stream.receiveQueue;
    queue.clockOffset = 5;
    queue.audioSamplesPlayed = NetStream::kSamplesPerHour - 100;
    channel->framesPlayed = NetStream::kSamplesPerHour - 100;
    const int64_t before = queue.clockOffset + int64_t(queue.audioSamplesPlayed) * 10 / 441;
    std::vector<uint8_t> buffer(4 * 441);
    stream.PullAudio(channel, buffer.data(), 441);
    EXPECT_EQ(queue.audioSamplesPlayed, 341);
    EXPECT_EQ(channel->framesPlayed, -100);
    const int64_t after = queue.clockOffset + int64_t(queue.audioSamplesPlayed) * 10 / 441;
    EXPECT_NEAR(double(after - before), 10.0, 1.0);
    channel->Release();
}

TEST_F(AudioPull, UnderflowBuffersOnlyWithAShortBuffer) {
    CSoundChannel* channel = NewChannel(&host.player, &stream.receiveQueue.SoundRecord());
    stream.receiveQueue.SoundRecord().format = 0x0F;
    NetStreamQueue& queue = stream.receiveQueue;
    queue.SetBufferTime(1000);
    queue.buffering = false;
    decoder->available = 0;
    std::vector<uint8_t> buffer(4 * 441);
    // At the very start: silence, no log line, no buffering.
    EXPECT_EQ(stream.PullAudio(channel, buffer.data(), 441), 0);
    EXPECT_FALSE(Saw("NetStream::Audio Underflow\n"));
    EXPECT_FALSE(stream.underflowPending);

    stream.audioClockTime = 500;
    queue.audioSamplesPlayed = 100;
    stream.timeFrozen = true;
    stream.frozenTime = 0;
    queue.Add(Key(0));
    queue.Add(Inter(250));
    stream.timeFrozen = false;
    stream.time = 0.0;
    EXPECT_EQ(stream.PullAudio(channel, buffer.data(), 441), 0);
    EXPECT_TRUE(Saw("NetStream::Audio Underflow\n"));
    stream.ApplyAudioUnderflow();
    EXPECT_FALSE(queue.buffering);  // 250 ms queued

    stream.time = 0.1;
    queue.Forward(1).DeleteAll();
    queue.Add(Key(150));
    EXPECT_EQ(stream.PullAudio(channel, buffer.data(), 441), 0);
    stream.ApplyAudioUnderflow();
    EXPECT_TRUE(queue.buffering);
    EXPECT_TRUE(stream.timeFrozen);
    channel->Release();
}

TEST_F(AudioPull, RenderThreadPullsWhileTheMainThreadReadsTheClock) {
    // No buffer time: nothing here freezes the clock, so every pull reads the decoder.
    stream.receiveQueue.StartSound();
    ASSERT_NE(stream.receiveQueue.SoundChannel(), nullptr);
    host.mix->OpenDevice();
    std::atomic<int> pulled{0};
    std::thread render([&] {
        for (int i = 0; i < 200; ++i) {
            host.mix->Pull();
            ++pulled;
        }
    });
    // The main thread's clock reads and frame updates meet the pulls.
    while (pulled < 200) {
        stream.receiveQueue.GetPlayTime();
        stream.Update();
        stream.ApplyAudioUnderflow();
    }
    render.join();
    EXPECT_GT(decoder->reads, 0);
}

}  // namespace
