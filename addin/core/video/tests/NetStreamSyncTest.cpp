// A minute of a buffered audio and video stream on a fake clock: messages arrive, the feeder
// hands them to a decoder double, the mixer pulls the decoded audio a device buffer at a time and
// the per-frame update presents the due frames. The decoder's PCM carries its own sample index,
// so what the device plays tells the time that is heard; the figure is the worst distance
// between the frame on screen and the audio heard at that moment.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "StreamTestHost.h"
#include "core/sndmix/testing/SoundMixTesting.h"
#include "core/video/AVDecoder.h"
#include "core/video/NetStream.h"
#include "platform/PlatformClock.h"

namespace {

std::atomic<uint64_t> g_micros{0};
uint64_t FakeMicros() { return g_micros.load(); }

constexpr int32_t kFramesPerMessage = 1024;
constexpr double kMixRate = 44100.0;
constexpr int32_t kVideoPeriodMs = 40;

// Queues what it is given (100 per kind at most) and hands out PCM and frames by time.
class SyncDecoder : public NullDecoder {
public:
    bool GetSupportedCodecs(DecoderClient*, SupportedCodecs* lists) override {
        lists->audio[lists->audioCount++] = 0x00;
        lists->video[lists->videoCount++] = 2;
        return true;
    }
    bool Open(StreamDescription*, AudioFormat*, int32_t) override { return true; }
    bool QueueSample(MediaSample* sample, bool) override {
        std::lock_guard<std::mutex> hold(mutex);
        if (sample->type == kSampleAudio) {
            if (audio.size() >= 100) return false;
            Chunk chunk{sample->timestamp, {}};
            chunk.bytes.assign(sample->payload + sample->headerSize, sample->payload + sample->length);
            audio.push_back(std::move(chunk));
        } else if (sample->type == kSampleVideo) {
            if (video.size() >= 100) return false;
            video.push_back(sample->timestamp);
        }
        sample->Release();
        return true;
    }
    void ReadAudio(AudioReadRequest* request) override {
        std::lock_guard<std::mutex> hold(mutex);
        int32_t written = 0;
        request->timeMs = 0;
        while (written < request->wanted && !audio.empty()) {
            Chunk& chunk = audio.front();
            if (written == 0) request->timeMs = chunk.time + int32_t(std::lround(readOffset / 4 * 1000.0 / kMixRate));
            const int32_t take = std::min<int32_t>(request->wanted - written, int32_t(chunk.bytes.size()) - readOffset);
            std::memcpy(request->buffer + written, chunk.bytes.data() + readOffset, size_t(take));
            written += take;
            readOffset += take;
            if (readOffset == int32_t(chunk.bytes.size())) {
                audio.pop_front();
                readOffset = 0;
            }
        }
        request->delivered = written;
    }
    bool GetFrame(int32_t timeMs, FrameRecord* frame, bool awaitingFirst) override {
        std::lock_guard<std::mutex> hold(mutex);
        if (video.empty() || (!awaitingFirst && video.front() > timeMs)) return false;
        int32_t time = video.front();
        video.pop_front();
        while (!video.empty() && video.front() <= timeMs) {
            time = video.front();
            video.pop_front();
            ++skipped;
        }
        static int picture = 0;
        frame->time = time;
        frame->planes = &picture;
        frame->width = 160;
        frame->height = 120;
        return true;
    }

    struct Chunk {
        int32_t time;
        std::vector<uint8_t> bytes;
    };
    std::mutex mutex;
    std::deque<Chunk> audio;
    std::deque<int32_t> video;
    int32_t readOffset = 0;
    int skipped = 0;
};

class SyncHost : public StreamTestHost {
public:
    explicit SyncHost(uint32_t clockBase) : clockBase(clockBase) {}
    // The host's clock need not share the mixer's base: the heard time must not depend on it.
    uint32_t StreamClock() override { return uint32_t(GetTickMillis()) + clockBase; }
    CoreSoundMix* SoundMix() override { return mix; }
    SoundMixPlayer* SoundPlayer() override { return &player; }
    SecurityContext* SoundSecurityContext(NetStream*, bool) override { return TestSecurityContext(); }
    PlatformCriticalSection* AudioCallbackLock() override { return &soundLock; }
    AVDecoder* CreateDecoder(NetStream*) override { return decoder = new SyncDecoder; }
    ~SyncHost() override {
        mix->Shutdown();
        mix->Destroy();
    }
    FakeSoundPlayer player;
    PlatformCriticalSection soundLock;
    MemoryDevice* mix = MemoryDevice::Create(&soundLock);
    SyncDecoder* decoder = nullptr;
    uint32_t clockBase;
};

// Audio message k: 1024 stereo 16-bit frames whose left sample is the low 15 bits of the frame
// index and whose right sample the bits above.
TCMessage* AudioMessage(int32_t k) {
    std::vector<uint8_t> payload(1 + kFramesPerMessage * 4);
    payload[0] = 0x0F;
    for (int32_t i = 0; i < kFramesPerMessage; ++i) {
        const int32_t index = k * kFramesPerMessage + i;
        const int16_t left = int16_t(index & 0x7FFF);
        const int16_t right = int16_t(index >> 15);
        std::memcpy(&payload[1 + i * 4], &left, 2);
        std::memcpy(&payload[3 + i * 4], &right, 2);
    }
    const uint32_t time = uint32_t(std::lround(k * kFramesPerMessage * 1000.0 / kMixRate));
    return TCMessage::Create(TCMessage::kTypeAudio, time, 1, payload.data(), uint32_t(payload.size()));
}

class AvSync : public ::testing::Test {
protected:
    void SetUp() override {
        g_micros = 1000000;
        SetMonotonicSourceForTesting(&FakeMicros);
        SetTickBaseForTesting(0);
    }
    void TearDown() override {
        SetMonotonicSourceForTesting(nullptr);
        SetTickBaseForTesting(0);
        InitTickBase();
    }
};

void PlayAMinute(uint32_t hostClockBase) {
    SyncHost host(hostClockBase);
    NetStream stream(&host);
    stream.serverPlayStarted = true;
    stream.receiveQueue.SetBufferTime(500);
    stream.startRequested = true;
    host.mix->OpenDevice();

    constexpr int32_t kDurationMs = 60000;
    constexpr int32_t kArrivalLeadMs = 600;  // the network delivers this far ahead of playback
    const double pullPeriodMs = 1024 * 1000.0 / kMixRate;
    const int32_t start = GetTickMillis();
    int32_t nextAudio = 0;
    int32_t nextVideo = 0;
    double nextPull = start;
    int32_t nextUpdate = start;
    int32_t nextFeed = start;
    // What the device plays: the audio time at the start of the current buffer and when it began.
    double heardTime = -1;
    double heardSince = 0;
    double worst = 0;
    int presented = 0;
    int32_t lastShown = -1;
    int repeatsOrGoesBack = 0;
    for (int32_t elapsed = 0; elapsed < kDurationMs + 2000; ++elapsed) {
        g_micros += 1000;
        const int32_t now = GetTickMillis();
        const int32_t mediaNow = now - start + kArrivalLeadMs;
        while (nextAudio * kFramesPerMessage * 1000.0 / kMixRate <= std::min(mediaNow, kDurationMs)) {
            stream.receiveQueue.Add(AudioMessage(nextAudio++));
        }
        while (nextVideo * kVideoPeriodMs <= std::min(mediaNow, kDurationMs)) {
            const uint32_t time = uint32_t(nextVideo * kVideoPeriodMs);
            stream.receiveQueue.Add(nextVideo % 25 == 0 ? Key(time) : Inter(time));
            ++nextVideo;
        }
        if (now >= nextFeed && stream.decoder) {
            // The feeder's cycle, run here on the test's clock instead of on its thread.
            stream.feederRun = true;
            stream.FeedOnce();
            nextFeed += 15;
        }
        if (now >= nextPull) {
            const std::vector<int16_t> played = host.mix->Pull();
            nextPull += pullPeriodMs;
            if (played.size() >= 2 && (played[0] != 0 || played[1] != 0)) {
                const int32_t index = (int32_t(played[1]) << 15) | (played[0] & 0x7FFF);
                heardTime = index * 1000.0 / kMixRate;
                heardSince = now;
            } else {
                heardTime = -1;
            }
        }
        if (now >= nextUpdate) {
            const bool shown = stream.Update();
            // A decoder start also starts the feeder thread; here the test runs its cycles.
            if (stream.FeederRunning()) stream.StopFeeder();
            nextUpdate += 16;
            if (shown && heardTime >= 0) {
                const int32_t frame = stream.currentFrame.time;
                if (frame <= lastShown) ++repeatsOrGoesBack;
                lastShown = frame;
                ++presented;
                // Counted once audio plays past its first buffer, which the mixer fades in.
                if (heardTime > 100) {
                    const double heard = heardTime + (now - heardSince);
                    worst = std::max(worst, std::fabs(frame - heard));
                }
            }
        }
    }
    stream.StopFeeder();
    std::printf("A/V sync over %d s: %d frames presented, worst |frame time - heard audio time| = %.1f ms, "
                "%d skipped by the decoder, %d repeated or out of order\n",
                kDurationMs / 1000, presented, worst, host.decoder ? host.decoder->skipped : -1, repeatsOrGoesBack);
    EXPECT_GT(presented, kDurationMs / kVideoPeriodMs * 9 / 10);
    EXPECT_LE(worst, 40.0);
    EXPECT_EQ(repeatsOrGoesBack, 0);
}

TEST_F(AvSync, FramesFollowTheHeardAudioForAMinute) {
    for (const uint32_t base : {0u, 86000000u}) {
        SCOPED_TRACE(base);
        PlayAMinute(base);
    }
}

}  // namespace
