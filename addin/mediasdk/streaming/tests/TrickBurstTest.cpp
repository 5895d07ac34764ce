// Trick-play bursts: rescaled times, the repeated key frame, silence in each codec.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "mediasdk/engine/CodecIds.h"
#include "mediasdk/engine/samples/MediaBuffer.h"
#include "mediasdk/engine/samples/MediaSample.h"
#include "mediasdk/streaming/TrickBurst.h"

using namespace mediasdk;

namespace {

struct Sent {
    int32_t mediaType;
    int32_t kind;
    int64_t time;
    int32_t size;
    int32_t flag;
    bool operator==(const Sent&) const = default;
};

struct Recorder {
    std::vector<Sent> sent;
    bool active = true;
    TrickBurst burst{[this](MediaSample* s, int32_t flag) {
                         sent.push_back({s->mediaType, s->kind, s->time, s->size, flag});
                         s->release();
                     },
                     [this] { return active; }};
    std::vector<Sent> of(int32_t mediaType) const {
        std::vector<Sent> out;
        for (const auto& s : sent)
            if (s.mediaType == mediaType) out.push_back(s);
        return out;
    }
};

MediaSample* video(int32_t kind, int64_t time, uint8_t fill = 1, int32_t size = 8) {
    MediaBuffer* buffer = MediaBuffer::create(size);
    std::memset(buffer->data(), fill, size_t(size));
    return MediaSample::create(kMediaVideo, kind, time, buffer);
}

constexpr int64_t kSecond = 1'000'000'000;

}  // namespace

TEST(TrickBurstTest, AKeyFrameIsRescaledAndRepeatedUntilItsTime) {
    const struct {
        float speed;
        int64_t origin;
        int64_t keyTime;
    } rows[] = {{8.0f, 0, 2 * kSecond}, {8.0f, 10 * kSecond, 12 * kSecond}, {-8.0f, 10 * kSecond, 8 * kSecond}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.speed);
        Recorder r;
        r.burst.restart(row.origin, row.speed);
        r.burst.send(video(kSampleKeyFrame, row.keyTime - kSecond), kSecond, kCodecAAC, row.speed > 0);
        const std::vector<Sent> expected = {{kMediaVideo, kSampleKeyFrame, 0, 8, 1},
                                            {kMediaVideo, kSampleKeyFrame, 125'000'000, 8, 1},
                                            {kMediaVideo, kSampleKeyFrame, 250'000'000, 8, 1}};
        EXPECT_EQ(r.of(kMediaVideo), expected);
        EXPECT_EQ(r.burst.position, 250'000'000);
        EXPECT_EQ(r.burst.videoPosition, row.keyTime);
        // A second key frame 2 s later (250 ms at 8x) repeats the first one once between them,
        // never at the time of the frame already sent; one 1 s later (125 ms) follows at once.
        r.sent.clear();
        const int64_t second = row.speed > 0 ? kSecond : -kSecond;
        r.burst.send(video(kSampleKeyFrame, row.keyTime + 2 * second, 2), 0, kCodecAAC, row.speed > 0);
        r.burst.send(video(kSampleKeyFrame, row.keyTime + 3 * second, 3), 0, kCodecAAC, row.speed > 0);
        const std::vector<Sent> then = {{kMediaVideo, kSampleKeyFrame, 375'000'000, 8, 1},
                                        {kMediaVideo, kSampleKeyFrame, 500'000'000, 8, 1},
                                        {kMediaVideo, kSampleKeyFrame, 625'000'000, 8, 1}};
        EXPECT_EQ(r.of(kMediaVideo), then);
    }
}

TEST(TrickBurstTest, OtherFramesGoOnlyForwardAndOnlyAfterAKeyFrameOrConfiguration) {
    for (const bool forward : {true, false}) {
        SCOPED_TRACE(forward);
        Recorder r;
        r.burst.restart(0, forward ? 8.0f : -8.0f);
        const int64_t step = forward ? 8'000'000 : -8'000'000;        // 1 ms at 8x
        r.burst.send(video(kSampleFrame, 0), 0, kCodecAAC, forward);  // before any key frame
        r.burst.send(video(kSampleKeyFrame, step), 0, kCodecAAC, forward);
        r.burst.send(video(kSampleFrame, 2 * step), 0, kCodecAAC, forward);
        r.burst.send(video(6, 3 * step), 0, kCodecAAC, forward);
        std::vector<Sent> expected = {{kMediaVideo, kSampleKeyFrame, 1'000'000, 8, 1}};
        if (forward) {
            expected.push_back({kMediaVideo, kSampleFrame, 2'000'000, 8, 1});
            expected.push_back({kMediaVideo, 6, 3'000'000, 8, 1});
        }
        EXPECT_EQ(r.of(kMediaVideo), expected);
        // Audio and data samples never go in a burst.
        r.sent.clear();
        MediaSample* audio = MediaSample::create(kMediaAudio, kSampleAudioFrame, 4 * step, MediaBuffer::create(4));
        r.burst.send(audio, 0, kCodecAAC, forward);
        EXPECT_TRUE(r.sent.empty());
    }
}

TEST(TrickBurstTest, SilenceFollowsTheVideoInTheCurrentCodec) {
    const struct {
        int32_t codec;
        int32_t frameBytes;
        int64_t step;
        bool config;
    } rows[] = {
        {kCodecAC3, 896, 32'000'000, false}, {kCodecEAC3, 1792, 50'000'000, false}, {kCodecAAC, 102, 46'439'909, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.codec);
        Recorder r;
        r.burst.restart(0, 8.0f);
        r.burst.send(video(kSampleKeyFrame, 2 * kSecond), 0, row.codec, true);
        r.burst.send(video(kSampleKeyFrame, 4 * kSecond), 0, row.codec, true);  // at 500 ms
        const auto audio = r.of(kMediaAudio);
        size_t i = 0;
        if (row.config) {
            ASSERT_FALSE(audio.empty());
            EXPECT_EQ(audio[0].kind, kSampleAudioConfig);
            EXPECT_EQ(audio[0].time, 0);
            i = 1;
        }
        int64_t at = 0;
        for (; i < audio.size(); ++i, at += row.step) {
            EXPECT_EQ(audio[i], (Sent{kMediaAudio, kSampleAudioFrame, at, row.frameBytes, 1})) << i;
        }
        // Up to the last video time and not a frame further.
        EXPECT_GE(at, 500'000'000);
        EXPECT_LT(at - row.step, 500'000'000);
        EXPECT_EQ(r.burst.audioPosition, at);
    }
}

TEST(TrickBurstTest, AChangedConfigurationForgetsTheFrameToRepeatAndAnEndedTrickStopsFilling) {
    Recorder r;
    r.burst.restart(0, 8.0f);
    r.burst.send(video(kSampleAVCConfig, 0, 7), 0, kCodecAAC, true);
    r.burst.send(video(kSampleKeyFrame, 0), 0, kCodecAAC, true);
    // The same configuration again keeps the key frame: it is repeated up to the next frame.
    r.burst.send(video(kSampleAVCConfig, 0, 7), 0, kCodecAAC, true);
    ASSERT_NE(r.burst.lastIFrame(), nullptr);
    EXPECT_EQ(r.of(kMediaVideo).back(), (Sent{kMediaVideo, kSampleAVCConfig, 1, 8, 1}));
    // Another one does not: the old key frame cannot be decoded with it.
    r.burst.send(video(kSampleAVCConfig, 0, 9), 0, kCodecAAC, true);
    EXPECT_EQ(r.burst.lastIFrame(), nullptr);
    r.sent.clear();
    r.burst.send(video(kSampleFrame, 2 * kSecond), 0, kCodecAAC, true);
    EXPECT_EQ(r.of(kMediaVideo), (std::vector<Sent>{{kMediaVideo, kSampleFrame, 250'000'000, 8, 1}}));

    // Once trick play ended, a key frame far ahead goes alone, with no copies and no silence.
    Recorder ended;
    ended.burst.restart(0, 8.0f);
    ended.active = false;
    ended.burst.send(video(kSampleKeyFrame, 8 * kSecond), 0, kCodecAC3, true);
    EXPECT_EQ(ended.sent, (std::vector<Sent>{{kMediaVideo, kSampleKeyFrame, kSecond, 8, 1}}));
}
