// The frame parsers of the elementary-stream base: ADTS, AC-3, E-AC-3 cutting, timing, and the
// ID3 handling they share.
#include <gtest/gtest.h>

#include "DemuxTestSupport.h"
#include "mediasdk/engine/samples/MediaSample.h"

using namespace mediasdk;

namespace {

using demuxtest::Bytes;

class FrameParserProbe : public ElementaryStreamDemuxer {
public:
    void parseHeader(ParseCompletion*) override {}
    bool receiveData(const uint8_t*, int32_t) override { return true; }
    int32_t getStreamFormat(demux::StreamFormat* out) override {
        *out = m_format;
        return 0;
    }
    using ElementaryStreamDemuxer::handleId3;
    using ElementaryStreamDemuxer::parseAc3;
    using ElementaryStreamDemuxer::parseAdts;
    using ElementaryStreamDemuxer::parseEac3;
};

struct Fixture {
    Fixture() { probe.link(&receiver); }
    ~Fixture() { probe.link(nullptr); }
    FrameParserProbe probe;
    RecordingReceiver receiver;
};

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// An AC-3 sync frame: bsid 8, the given rate and size codes and acmod.
Bytes ac3Frame(int fscod, int frmsizecod, int acmod, int bytes) {
    Bytes f(size_t(bytes), 0);
    f[0] = 0x0B;
    f[1] = 0x77;
    f[4] = uint8_t(fscod << 6 | frmsizecod);
    f[5] = 8 << 3;
    f[6] = uint8_t(acmod << 5);
    return f;
}

// An E-AC-3 sync frame of (frmsiz + 1) * 2 bytes: bsid 16.
Bytes eac3Frame(int fscod, int fscod2, int frmsiz) {
    Bytes f(size_t((frmsiz + 1) * 2), 0x22);
    f[0] = 0x0B;
    f[1] = 0x77;
    f[2] = uint8_t(frmsiz >> 8 & 7);
    f[3] = uint8_t(frmsiz);
    f[4] = uint8_t(fscod << 6 | fscod2 << 4);
    f[5] = 16 << 3;
    return f;
}

std::vector<int64_t> timesOf(const std::vector<RecordedSample>& samples) {
    std::vector<int64_t> t;
    for (const RecordedSample& s : samples) t.push_back(s.time);
    return t;
}

TEST(AdtsCutting, TwoFramesAt48kHzEachAfterItsConfiguration) {
    Fixture f;
    const Bytes stream = cat({demuxtest::adtsFrame(3, 20), demuxtest::adtsFrame(3, 30)});
    int64_t time = 0;
    f.probe.parseAdts(time, stream.data(), int32_t(stream.size()));
    const auto s = f.receiver.samples();
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(timesOf(s), (std::vector<int64_t>{0, 0, 21333333, 21333333}));
    EXPECT_EQ(s[0].kind, kSampleAudioConfig);
    EXPECT_EQ(s[0].payload, (Bytes{0x11, 0x88}));  // LC, index 3, one channel
    EXPECT_EQ(s[1].kind, kSampleAudioFrame);
    EXPECT_EQ(s[1].payload, Bytes(20, 0x11));
    EXPECT_EQ(s[3].payload.size(), 30u);
    EXPECT_EQ(s[1].audioCodec, kCodecAAC);
    EXPECT_EQ(time, 2 * 21333333);
    EXPECT_EQ(f.probe.format().sampleRate, 48000);
    EXPECT_EQ(f.probe.format().channels, 1);
}

TEST(AdtsCutting, HeaderEdgeCases) {
    struct Case {
        const char* name;
        Bytes stream;
        size_t frames;
        int32_t rate;
    };
    const Case cases[] = {
        {"frame_length 7 has no payload and is passed over",
         cat({demuxtest::adtsFrame(4, 0), demuxtest::adtsFrame(4, 12)}), 1, 44100},
        {"index 15 gives rate 0 and the frame still comes", cat({demuxtest::adtsFrame(15, 12), Bytes(4, 0)}), 1, 0},
        {"CRC header of 9 bytes", cat({demuxtest::adtsFrame(3, 12, true), Bytes(4, 0)}), 1, 48000},
        {"garbage before the sync is passed over", cat({Bytes{1, 2, 3, 0xFF, 0x00}, demuxtest::adtsFrame(3, 12)}), 1,
         48000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        int64_t time = 0;
        f.probe.parseAdts(time, c.stream.data(), int32_t(c.stream.size()));
        EXPECT_EQ(f.receiver.samplesOf(kMediaAudio, kSampleAudioFrame).size(), c.frames);
        EXPECT_EQ(f.probe.format().sampleRate, c.rate);
    }
}

TEST(AdtsCutting, FrameCutByTheCallEndWaitsAndKeepsItsTime) {
    Fixture f;
    const Bytes stream = cat({demuxtest::adtsFrame(3, 20), demuxtest::adtsFrame(3, 40)});
    int64_t time = 1000;
    f.probe.parseAdts(time, stream.data(), 40);
    EXPECT_EQ(f.receiver.samplesOf(kMediaAudio, kSampleAudioFrame).size(), 1u);
    // The next call comes with a later clock; the held bytes keep theirs.
    int64_t later = 5000000000;
    f.probe.parseAdts(later, stream.data() + 40, int32_t(stream.size() - 40));
    const auto frames = f.receiver.samplesOf(kMediaAudio, kSampleAudioFrame);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].time, 1000 + 21333333);
    EXPECT_EQ(frames[1].payload.size(), 40u);
}

TEST(AdtsCutting, CrcProtectedFrameWithTwoBlocksGivesTwoFrames) {
    // Header 7 + one block position + CRC; each block carries 2 CRC bytes of its own.
    const int block = 10;
    const int frameLength = 7 + 2 + 2 + 2 * (block + 2);
    Bytes f{0xFF,
            0xF0,
            uint8_t(1 << 6 | 3 << 2),
            uint8_t(1 << 6 | (frameLength >> 11 & 3)),
            uint8_t(frameLength >> 3),
            uint8_t((frameLength & 7) << 5),
            0x01};
    f.insert(f.end(), {0, uint8_t(block + 2), 0, 0});
    f.insert(f.end(), size_t(block), 0xAA);
    f.insert(f.end(), 2, 0xCC);
    f.insert(f.end(), size_t(block), 0xBB);
    f.insert(f.end(), 2, 0xCC);
    f.insert(f.end(), 4, 0);
    Fixture fx;
    int64_t time = 0;
    fx.probe.parseAdts(time, f.data(), int32_t(f.size()));
    const auto frames = fx.receiver.samplesOf(kMediaAudio, kSampleAudioFrame);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].payload, Bytes(size_t(block), 0xAA));
    EXPECT_EQ(frames[1].payload, Bytes(size_t(block), 0xBB));
    EXPECT_EQ(frames[1].time, 21333333);
}

TEST(Ac3Cutting, FrameAt44kHzStepsByTheFixedDuration) {
    Fixture f;
    // frmsizecod 1 at 44.1 kHz: 70 words.
    const Bytes stream = cat({ac3Frame(1, 1, 7, 140), ac3Frame(1, 1, 7, 140), Bytes(2, 0)});
    int64_t time = INT64_MAX;
    f.probe.parseAc3(time, stream.data(), int32_t(stream.size()));
    const auto s = f.receiver.samples();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].time, 0);
    EXPECT_EQ(s[1].time, 34830000);
    EXPECT_EQ(s[0].payload.size(), 140u);
    EXPECT_EQ(s[0].audioCodec, kCodecAC3);
    EXPECT_EQ(f.probe.format().sampleRate, 44100);
    EXPECT_EQ(f.probe.format().channels, 5);
}

TEST(Ac3Cutting, ReservedSizeCodeIsNoFrame) {
    Fixture f;
    Bytes bad = ac3Frame(0, 40, 2, 16);
    const Bytes stream = cat({bad, ac3Frame(0, 0, 2, 128), Bytes(8, 0)});
    int64_t time = 0;
    f.probe.parseAc3(time, stream.data(), int32_t(stream.size()));
    const auto s = f.receiver.samples();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].payload.size(), 128u);
    EXPECT_EQ(time, 32000000);
}

TEST(Eac3Cutting, RatesAndSteps) {
    struct Case {
        int fscod, fscod2;
        int32_t rate;
        int64_t step;
    };
    const Case cases[] = {{0, 0, 48000, 32000000}, {1, 0, 44100, 34830000}, {3, 0, 24000, 0}, {3, 2, 16000, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        Fixture f;
        const Bytes stream =
            cat({eac3Frame(c.fscod, c.fscod2, 63), eac3Frame(c.fscod, c.fscod2, 63), eac3Frame(c.fscod, c.fscod2, 63)});
        int64_t time = 0;
        f.probe.parseEac3(time, stream.data(), int32_t(stream.size()));
        const auto s = f.receiver.samples();
        // The last frame ends exactly at the end of the data and is not held back.
        ASSERT_EQ(s.size(), 3u);
        EXPECT_EQ(timesOf(s), (std::vector<int64_t>{0, c.step, 2 * c.step}));
        EXPECT_EQ(s[0].payload.size(), 128u);
        EXPECT_EQ(s[0].audioCodec, kCodecEAC3);
        EXPECT_EQ(f.probe.format().sampleRate, c.rate);
    }
}

TEST(Id3Handling, PartialTagIsHeldUntilTheNextTagStarts) {
    Fixture f;
    const Bytes tag = demuxtest::id3Tag(-1, 100);
    f.probe.handleId3(7, tag.data(), 50, true);
    EXPECT_TRUE(f.receiver.samples().empty());
    EXPECT_EQ(f.probe.handleId3(9, tag.data() + 50, int32_t(tag.size() - 50), true), 1);
    EXPECT_TRUE(f.receiver.samples().empty());
    const Bytes next = demuxtest::id3Tag(-1, 4);
    EXPECT_EQ(f.probe.handleId3(11, next.data(), int32_t(next.size()), true), 1);
    const auto s = f.receiver.samplesOf(kMediaData, kSampleID3Tag);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].payload, tag);
    EXPECT_EQ(s[0].time, 9);
    EXPECT_EQ(s[1].payload, next);
    EXPECT_EQ(s[1].time, 11);
}

TEST(Id3Handling, RefusalsAndTheHeldTagsBound) {
    Fixture f;
    Bytes bad = demuxtest::id3Tag(-1, 4);
    bad[7] |= 0x80;
    EXPECT_EQ(f.probe.handleId3(0, bad.data(), int32_t(bad.size()), true), 0);
    EXPECT_EQ(f.receiver.errors(), (std::vector<int32_t>{kDemuxParseError}));
    EXPECT_EQ(f.probe.handleId3(0, bad.data(), 9, true), 0);
    // A continuation never grows the held tag past the size its header gave.
    const Bytes tag = demuxtest::id3Tag(-1, 20);
    f.probe.handleId3(0, tag.data(), 15, true);
    const Bytes flood(1000, 0x55);
    f.probe.handleId3(0, flood.data(), int32_t(flood.size()), true);
    f.probe.handleId3(0, tag.data(), int32_t(tag.size()), true);
    const auto s = f.receiver.samplesOf(kMediaData, kSampleID3Tag);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].payload.size(), tag.size());
}

TEST(Id3Handling, WholeTagInsideAdtsIsDeliveredBetweenTheFrames) {
    Fixture f;
    const Bytes tag = demuxtest::id3Tag(-1, 8);
    const Bytes stream = cat({demuxtest::adtsFrame(3, 12), tag, demuxtest::adtsFrame(3, 12), Bytes(4, 0)});
    int64_t time = 0;
    f.probe.parseAdts(time, stream.data(), int32_t(stream.size()));
    const auto s = f.receiver.samples();
    ASSERT_EQ(s.size(), 5u);
    EXPECT_EQ(s[2].kind, kSampleID3Tag);
    EXPECT_EQ(s[2].payload, tag);
    EXPECT_EQ(s[2].time, 21333333);
}

}  // namespace
