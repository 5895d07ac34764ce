#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "StreamerFixture.h"
#include "mediasdk/demux/ElementaryStreamDemuxer.h"
#include "mediasdk/engine/samples/MediaBuffer.h"
#include "mediasdk/streaming/HTTPStreamer.h"
#include "mediasdk/streaming/SampleBatch.h"
#include "mediasdk/streaming/SampleCopies.h"

using namespace mediasdk;

namespace {

MediaSample* sample(int32_t type, int32_t kind, int64_t time) { return new MediaSample(type, kind, time); }

std::vector<int64_t> times(const kernel::Array<MediaSample*>& list) {
    std::vector<int64_t> out;
    for (uint32_t i = 0; i < list.count(); ++i) out.push_back(list[i]->time);
    return out;
}

TEST(SampleBatch, ListsAndSpansPerMediaType) {
    SampleBatch batch;
    EXPECT_EQ(batch.audioFirst, INT64_MAX);
    EXPECT_EQ(batch.videoLast, 0);
    batch.append(sample(kMediaVideo, kSampleFrame, 40));
    batch.append(sample(kMediaAudio, kSampleAudioFrame, 30));
    batch.append(sample(kMediaVideo, kSampleKeyFrame, 10));
    batch.append(sample(kMediaData, kSampleID3Tag, 5));
    batch.prepend(sample(kMediaAudio, kSampleAudioFrame, 20));
    EXPECT_EQ(times(batch.video), (std::vector<int64_t>{40, 10}));
    EXPECT_EQ(times(batch.audio), (std::vector<int64_t>{20, 30}));
    EXPECT_EQ(times(batch.other), (std::vector<int64_t>{5}));
    EXPECT_EQ(batch.videoFirst, 10);
    EXPECT_EQ(batch.videoLast, 40);
    EXPECT_EQ(batch.audioFirst, 20);
    EXPECT_EQ(batch.audioLast, 30);

    SampleBatch earlier;
    earlier.append(sample(kMediaVideo, kSampleKeyFrame, 1));
    earlier.append(sample(kMediaVideo, kSampleFrame, 2));
    batch.prependAll(&earlier);
    EXPECT_EQ(times(batch.video), (std::vector<int64_t>{1, 2, 40, 10}));
    EXPECT_EQ(batch.videoFirst, 1);
    EXPECT_EQ(earlier.video.count(), 0u);
    EXPECT_EQ(earlier.videoFirst, INT64_MAX);

    batch.clear();
    EXPECT_EQ(batch.video.count() + batch.audio.count() + batch.other.count(), 0u);
    EXPECT_EQ(batch.audioFirst, INT64_MAX);
    EXPECT_EQ(batch.audioLast, 0);
}

TEST(SampleCopies, CloneOwnsItsPayload) {
    MediaBuffer* buffer = MediaBuffer::create(4);
    std::memcpy(buffer->data(), "abcd", 4);
    MediaSample* original = MediaSample::create(kMediaVideo, kSampleKeyFrame, 77, buffer);
    original->duration = 33;
    original->videoCodec = kCodecH264;
    MediaSample* copy = cloneSample(original);
    ASSERT_NE(copy, nullptr);
    original->data[0] = 'z';
    original->release();
    EXPECT_EQ(copy->count(), 1);
    EXPECT_EQ(copy->time, 77);
    EXPECT_EQ(copy->duration, 33);
    EXPECT_EQ(copy->videoCodec, kCodecH264);
    ASSERT_EQ(copy->size, 4);
    EXPECT_EQ(std::memcmp(copy->data, "abcd", 4), 0);
    copy->release();

    MediaSample* empty = sample(kMediaData, kSampleScriptData, 1);
    MediaSample* emptyCopy = cloneSample(empty);
    ASSERT_NE(emptyCopy, nullptr);
    EXPECT_EQ(emptyCopy->size, 0);
    empty->release();
    emptyCopy->release();
}

TEST(SampleCopies, SilentAudioIsOneConfigAndOneFrame) {
    SilentAudioSource silence;
    const MediaSample* config = silence.configuration();
    const MediaSample* frame = silence.frame();
    ASSERT_EQ(config->size, 2);
    EXPECT_EQ(config->data[0], 0x13);
    EXPECT_EQ(config->data[1], 0x90);
    EXPECT_EQ(config->kind, kSampleAudioConfig);
    ASSERT_EQ(frame->size, 102);
    EXPECT_EQ(frame->kind, kSampleAudioFrame);
    EXPECT_EQ(frame->data[0], 0x21);
    EXPECT_EQ(frame->data[6], 0xD4);
    EXPECT_EQ(frame->data[7], 0);
    EXPECT_EQ(frame->data[100], 0);
    EXPECT_EQ(frame->data[101], 0x38);
    for (const MediaSample* s : {config, frame}) {
        EXPECT_EQ(s->mediaType, kMediaAudio);
        EXPECT_EQ(s->audioCodec, kCodecAAC);
        EXPECT_EQ(s->time, 0);
    }
}

class IntakeTest : public StreamerFixture {
protected:
    void SetUp() override {
        StreamerFixture::SetUp();
        ASSERT_TRUE(streamer->tracks().downloadedUntil.append(0));
        ASSERT_TRUE(streamer->tracks().downloadStats.append(DownloadStats{}));
    }

    SampleBatch batch;
};

TEST_F(IntakeTest, ContentCodeDropsOneMediaType) {
    const struct {
        int32_t content;
        uint32_t audioKept;
        uint32_t videoKept;
    } cases[] = {{0, 1, 1}, {1, 1, 0}, {3, 0, 1}};
    for (const auto& c : cases) {
        batch.clear();
        streamer->cycle().setActiveBatch(&batch);
        streamer->tracks().trackContent = c.content;
        streamer->deliver(sample(kMediaAudio, kSampleAudioFrame, 100), 0);
        streamer->deliver(sample(kMediaVideo, kSampleFrame, 200), 0);
        streamer->deliver(sample(kMediaData, kSampleID3Tag, 300), 0);
        EXPECT_EQ(batch.audio.count(), c.audioKept) << c.content;
        EXPECT_EQ(batch.video.count(), c.videoKept) << c.content;
        EXPECT_EQ(batch.other.count(), 1u) << c.content;
    }
}

TEST_F(IntakeTest, TimesAreRebasedAndRecordedPerTrack) {
    streamer->cycle().setActiveBatch(&batch);
    streamer->tracks().segmentTimeOffset = 1000;
    streamer->deliver(sample(kMediaVideo, kSampleKeyFrame, 5000), 0);
    streamer->deliver(sample(kMediaVideo, kSampleFrame, 3000), 0);
    EXPECT_EQ(times(batch.video), (std::vector<int64_t>{4000, 2000}));
    EXPECT_EQ(streamer->tracks().downloadedUntil[0], 2000);
    // The pass's statistics see the times as the demuxer gave them.
    EXPECT_EQ(streamer->tracks().downloadStats[0].firstSampleTime, 3000);
    EXPECT_EQ(streamer->tracks().downloadStats[0].lastSampleTime, 5000);
}

// The MP4 demuxer tells its receiver of a fragment that ends at an indexed segment; the
// download interface holds the current track for it, as the end of output marks it done.
TEST_F(IntakeTest, TheDownloadInterfaceHoldsAndEndsTheCurrentTrack) {
    auto* position = dynamic_cast<DemuxPositionListener*>(streamer->downloadInterface());
    ASSERT_NE(position, nullptr);
    streamer->tracks().currentTrack = 2;
    position->holdTrack(4096);
    EXPECT_EQ(streamer->tracks().trackHoldMask, 4u);
    EXPECT_EQ(streamer->tracks().segmentDoneMask, 0u);
    streamer->downloadInterface()->endOfOutput(0);
    EXPECT_EQ(streamer->tracks().segmentDoneMask, 4u);
}

TEST_F(IntakeTest, WithoutABatchASampleIsOnlyReleased) {
    streamer->cycle().setActiveBatch(nullptr);
    streamer->deliver(sample(kMediaVideo, kSampleFrame, 10), 0);
    EXPECT_EQ(streamer->tracks().downloadedUntil[0], 0);
    EXPECT_EQ(streamer->tracks().downloadStats[0].firstSampleTime, INT64_MAX);
    EXPECT_FALSE(streamer->cycle().flushing());
}

TEST_F(IntakeTest, SplicePassStopsAtTheCutTimesOfItsContent) {
    const struct {
        int32_t content;
        int64_t audioTime;
        int64_t videoTime;
        bool stops;
    } cases[] = {
        {0, 600, 100, false},                       // only audio reached its cut
        {0, 100, 600, false},                       // only video reached its cut
        {0, 600, 600, true},  {3, 100, 600, true},  // video only: video reaching its cut ends it
        {1, 600, 100, true},                        // audio only
        {1, 100, 600, false},
    };
    for (const auto& c : cases) {
        batch.clear();
        streamer->cycle().setActiveBatch(&batch);
        streamer->tracks().trackContent = c.content;
        streamer->spliceCut().clear();
        streamer->spliceCut().set(500, 500);
        streamer->cycle().clearFlush();
        streamer->deliver(sample(kMediaAudio, kSampleAudioFrame, c.audioTime), 0);
        streamer->deliver(sample(kMediaVideo, kSampleFrame, c.videoTime), 0);
        EXPECT_EQ(streamer->cycle().keeping(), c.stops) << c.content << " " << c.audioTime;
        // The sample that ends the pass is not kept.
        if (c.stops) EXPECT_LE(batch.audio.count() + batch.video.count(), 1u);
    }
}

std::atomic<bool> g_configAccepted{true};
bool formatCheck(const StreamFormat*) { return g_configAccepted.load(); }

class HookDecoder : public MediaDecoder {
public:
    FormatCheckHook getFormatCheckHook() override { return &formatCheck; }
    ForwardedHook getForwardedHook() override { return nullptr; }
    bool getCapabilities(int32_t, DecoderCapabilities*) override { return true; }
    bool open(const StreamDescription*, void*) override { return true; }
};

// A demuxer that only reports a stream format.
class FormatDemuxer : public ElementaryStreamDemuxer {
public:
    explicit FormatDemuxer(const demux::StreamFormat& format) : m_format(format) {}
    void parseHeader(ParseCompletion*) override {}
    int32_t getStreamFormat(demux::StreamFormat* out) override {
        *out = m_format;
        return kDemuxOk;
    }
    bool receiveData(const uint8_t*, int32_t) override { return true; }

private:
    demux::StreamFormat m_format;
};

demux::StreamFormat formatOf(int32_t audio, int32_t video, int32_t width, int32_t rate) {
    demux::StreamFormat f;
    f.audioCodec = audio;
    f.videoCodec = video;
    f.width = width;
    f.height = width / 2;
    f.sampleRate = rate;
    return f;
}

TEST_F(IntakeTest, MergedStreamFormatKeepsTheFirstUnlessALaterTrackHasTheStream) {
    EXPECT_EQ(streamer->collectStreamFormat().videoCodec, 0);  // no demuxer: all zero
    // Video track first, then an audio rendition, then a track without either stream.
    ASSERT_TRUE(streamer->tracks().trackDemuxers.append(new FormatDemuxer(formatOf(1, kCodecH264, 640, 0))));
    ASSERT_TRUE(streamer->tracks().trackDemuxers.append(nullptr));
    ASSERT_TRUE(streamer->tracks().trackDemuxers.append(new FormatDemuxer(formatOf(kCodecAAC, 1, 0, 48000))));
    ASSERT_TRUE(streamer->tracks().trackDemuxers.append(new FormatDemuxer(formatOf(1, 1, 0, 0))));
    demux::StreamFormat merged = streamer->collectStreamFormat();
    EXPECT_EQ(merged.videoCodec, kCodecH264);
    EXPECT_EQ(merged.width, 640);
    EXPECT_EQ(merged.height, 320);
    EXPECT_EQ(merged.audioCodec, kCodecAAC);
    EXPECT_EQ(merged.sampleRate, 48000);
    // A later video track replaces the video part.
    ASSERT_TRUE(streamer->tracks().trackDemuxers.append(new FormatDemuxer(formatOf(1, kCodecHEVC, 1280, 0))));
    merged = streamer->collectStreamFormat();
    EXPECT_EQ(merged.videoCodec, kCodecHEVC);
    EXPECT_EQ(merged.width, 1280);
    EXPECT_EQ(merged.audioCodec, kCodecAAC);
}

TEST_F(IntakeTest, MergedStreamFormatDropsTheAudioOfAVideoOnlyTrack) {
    ASSERT_TRUE(
        streamer->tracks().trackDemuxers.append(new FormatDemuxer(formatOf(kCodecAAC, kCodecH264, 640, 48000))));
    const struct {
        int32_t content;
        int32_t audio;
    } cases[] = {{0, kCodecAAC}, {3, 0}};
    for (const auto& c : cases) {
        streamer->tracks().trackContent = c.content;
        const demux::StreamFormat merged = streamer->collectStreamFormat();
        EXPECT_EQ(merged.videoCodec, kCodecH264) << c.content;
        EXPECT_EQ(merged.width, 640) << c.content;
        EXPECT_EQ(merged.audioCodec, c.audio) << c.content;
    }
}

// Two profiles the bitrate switcher picks from.
struct TwoProfiles : StreamSet {
    StreamProfile low, high;
    StreamProfile* list[2] = {&low, &high};
    TwoProfiles() {
        low.bandwidth = 500000;
        high.bandwidth = 3000000;
        low.generation = 1;
        high.generation = 2;
    }
    int32_t profileList(int32_t, StreamProfile*** out, float) override {
        *out = list;
        return 2;
    }
    int32_t trickProfileList(int32_t, StreamProfile*** out) override {
        *out = nullptr;
        return 0;
    }
    int32_t segmentDurationMs() override { return 2000; }
    int32_t selectProfile(int32_t*, bool, int32_t) override { return 0; }
    int32_t selectTrickProfile(int32_t*, bool, int32_t) override { return 0; }
    int64_t segmentIntervalNs() override { return 2'000'000'000; }
};

struct RejectCase {
    int32_t profile;
    bool ends;
};

void PrintTo(const RejectCase& c, std::ostream* os) { *os << "profile " << c.profile; }

class RejectedConfiguration : public IntakeTest, public ::testing::WithParamInterface<RejectCase> {};

// The lowest profile leaves nothing to fall back to; a higher one falls back and abandons the pass.
TEST_P(RejectedConfiguration, EndsOnTheLowestProfileAndFallsBackAboveIt) {
    const RejectCase c = GetParam();
    TwoProfiles profiles;
    AbrParameters fixed;
    fixed.policy = AbrParameters::kFixedProfile;
    fixed.fixedIndex = c.profile;
    streamer->abr()->setParameters(fixed);
    bool changed = false, second = false;
    (void)streamer->abr()->decide(&profiles, 10000, &changed, &second);
    ASSERT_EQ(streamer->abr()->currentIndex(), c.profile);

    HookDecoder decoder;
    engine->captureDecoderHooks(&decoder);
    g_configAccepted = false;
    streamer->cycle().setActiveBatch(&batch);
    static const uint8_t avcc[] = {1, 0x64, 0, 0x28, 0xFF, 0xE1, 0,    4,    0x67, 0x64,
                                   0, 0x28, 1, 0,    4,    0x68, 0xEE, 0x3C, 0x80};
    MediaBuffer* buffer = MediaBuffer::create(sizeof(avcc));
    std::memcpy(buffer->data(), avcc, sizeof(avcc));
    streamer->deliver(MediaSample::create(kMediaVideo, kSampleAVCConfig, 0, buffer), 0);
    g_configAccepted = true;

    EXPECT_EQ(batch.video.count(), 0u);
    EXPECT_TRUE(streamer->cycle().aborting());
    EXPECT_EQ(streamer->cycle().switchReason(), 3);
    EXPECT_EQ(streamer->cycle().profileSwitchRequested(), true);
    EXPECT_EQ(profiles.high.failedNormal, 1);
    EXPECT_EQ(profiles.low.failedNormal, c.profile == 0 ? 1 : 0);
    const auto status = listener.statusCopy();
    if (c.ends) {
        EXPECT_EQ(streamer->state(), kStreamerStopped);
        ASSERT_EQ(status.size(), 1u);
        EXPECT_EQ(status[0].code, kVideoProfileNotSupported);
        EXPECT_TRUE(status[0].hasDetail);
        EXPECT_EQ(status[0].fatal, 1);
    } else {
        EXPECT_NE(streamer->state(), kStreamerStopped);
        EXPECT_TRUE(status.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Intake, RejectedConfiguration, ::testing::Values(RejectCase{0, true}, RejectCase{1, false}));

}  // namespace
