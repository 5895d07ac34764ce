// Packed audio: raw ADTS, AC-3 and E-AC-3 streams from ffmpeg behind an ID3 tag that carries the
// transport-stream timestamp, and the demuxer's header, codec detection and failure paths.
#include <gtest/gtest.h>

#include "DemuxTestSupport.h"
#include "mediasdk/demux/PackedAudioDemuxer.h"
#include "mediasdk/engine/samples/MediaSample.h"

using namespace mediasdk;

namespace {

using demuxtest::Bytes;

Bytes withTag(const Bytes& tag, const Bytes& audio) {
    Bytes out = tag;
    out.insert(out.end(), audio.begin(), audio.end());
    return out;
}

struct PackedRun {
    PackedRun(Bytes data, int32_t block) : rig(new PackedAudioDemuxer(), std::move(data), block) {}
    PackedAudioDemuxer& packed() { return *static_cast<PackedAudioDemuxer*>(rig.demuxer.get()); }
    demuxtest::Rig rig;
};

TEST(PackedAudio, StreamsFromFfmpegTakeTheTagsTimeForEveryBlockSize) {
    struct Case {
        const char* file;
        int32_t codec;
        int header;    // ADTS header bytes ffprobe counts and we strip
        int64_t step;  // ns per frame
        int32_t rate;
    };
    const Case cases[] = {
        {"tone_44100.aac", kCodecAAC, 7, 23219954, 44100},
        {"tone_44100.ac3", kCodecAC3, 0, 34830000, 44100},
        {"tone_48000.eac3", kCodecEAC3, 0, 32000000, 48000},
    };
    const Bytes tag = demuxtest::id3Tag(900000, 16);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = demuxtest::dataPath(c.file);
        const Bytes data = withTag(tag, demuxtest::readFile(path));
        const auto probed = demuxtest::probePackets(path);
        ASSERT_FALSE(probed.empty()) << "ffprobe is needed";
        std::vector<RecordedSample> first;
        for (int32_t block : {int32_t(data.size()), 1, 7, 188, 4096}) {
            SCOPED_TRACE(block);
            PackedRun r(data, block);
            r.rig.run();
            EXPECT_EQ(r.rig.completion.doneCount, 1);
            EXPECT_EQ(r.packed().getState(), PackedAudioDemuxer::kEnded);
            EXPECT_EQ(r.rig.receiver.endCount(), 1);
            const auto all = r.rig.receiver.samples();
            const auto frames = r.rig.receiver.samplesOf(kMediaAudio, kSampleAudioFrame);
            const auto tags = r.rig.receiver.samplesOf(kMediaData, kSampleID3Tag);
            ASSERT_EQ(tags.size(), 1u);
            EXPECT_EQ(tags[0].payload, tag);
            EXPECT_EQ(tags[0].time, 10000000000);
            ASSERT_EQ(frames.size(), probed.size());
            for (size_t i = 0; i < frames.size(); ++i) {
                ASSERT_EQ(int(frames[i].payload.size()) + c.header, probed[i].size) << i;
                ASSERT_EQ(frames[i].time, 10000000000 + int64_t(i) * c.step) << i;
                ASSERT_EQ(frames[i].audioCodec, c.codec);
            }
            EXPECT_EQ(r.packed().format().sampleRate, c.rate);
            if (first.empty()) {
                first = all;
                continue;
            }
            ASSERT_EQ(all.size(), first.size());
            for (size_t i = 0; i < all.size(); ++i) {
                ASSERT_EQ(all[i].kind, first[i].kind) << i;
                ASSERT_EQ(all[i].time, first[i].time) << i;
                ASSERT_EQ(all[i].payload, first[i].payload) << i;
            }
        }
    }
}

TEST(PackedAudio, HeldTagComesBeforeTheAudioTheParseCuts) {
    const Bytes audio = demuxtest::readFile(demuxtest::dataPath("tone_44100.aac"));
    const Bytes data = withTag(demuxtest::id3Tag(900000), audio);
    // The header's pulls stop once the codec is known; the parse reads the rest.
    PackedRun r(data, 200);
    r.packed().parseHeader(&r.rig.completion);
    ASSERT_EQ(r.rig.completion.doneCount, 1);
    EXPECT_FALSE(r.packed().needsHeader());
    const size_t beforeParse = r.rig.receiver.samples().size();
    EXPECT_EQ(r.packed().parse(0), kDemuxEndOfData);
    const auto all = r.rig.receiver.samples();
    ASSERT_GT(all.size(), beforeParse);
    EXPECT_EQ(all[beforeParse].kind, kSampleID3Tag);
    for (size_t i = 0; i < beforeParse; ++i) EXPECT_NE(all[i].kind, kSampleID3Tag);
}

// A source that reads a whole segment at once answers its end with its bytes: the header is read
// from them, and the parse delivers every frame.
TEST(PackedAudio, ASegmentReadWholeWithItsEndIsParsed) {
    const Bytes data = withTag(demuxtest::id3Tag(900000), demuxtest::readFile(demuxtest::dataPath("tone_44100.aac")));
    const auto probed = demuxtest::probePackets(demuxtest::dataPath("tone_44100.aac"));
    ASSERT_FALSE(probed.empty()) << "ffprobe is needed";
    PackedRun r(data, int32_t(data.size()));
    r.rig.source.endWithLastBlock();
    r.rig.run();
    EXPECT_EQ(r.rig.completion.doneCount, 1);
    EXPECT_EQ(r.rig.receiver.samplesOf(kMediaAudio, kSampleAudioFrame).size(), probed.size());
    EXPECT_EQ(r.rig.receiver.samplesOf(kMediaData, kSampleID3Tag).size(), 1u);
}

TEST(PackedAudio, DetectionAndFailures) {
    struct Case {
        const char* name;
        Bytes data;
        int32_t headerCode;
        int32_t state;  // after a parse that follows the header
        std::vector<int32_t> errors;
    };
    Bytes bsid10(64, 0);
    bsid10[0] = 0x0B;
    bsid10[1] = 0x77;
    bsid10[5] = 0x50;
    Bytes badTag = demuxtest::id3Tag(900000);
    badTag[8] |= 0x80;
    badTag.insert(badTag.end(), 64, 0);
    const Case cases[] = {
        {"no sync word before the end",
         withTag(demuxtest::id3Tag(0), Bytes(100, 0x12)),
         kDemuxEndOfData,
         PackedAudioDemuxer::kEnded,
         {}},
        {"bsid 10 is neither AC-3 nor E-AC-3", bsid10, kDemuxEndOfData, PackedAudioDemuxer::kEnded, {}},
        {"a tag size byte with its top bit set",
         badTag,
         kDemuxParseError,
         PackedAudioDemuxer::kBadTag,
         {kDemuxParseError}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PackedRun r(c.data, 16);
        r.packed().parseHeader(&r.rig.completion);
        EXPECT_EQ(r.rig.completion.lastCode, c.headerCode);
        r.packed().parseFor(0, INT64_MAX);
        EXPECT_EQ(r.packed().getState(), c.state);
        EXPECT_EQ(r.rig.receiver.errors(), c.errors);
        EXPECT_TRUE(r.rig.receiver.samplesOf(kMediaAudio).empty());
        EXPECT_TRUE(r.packed().needsHeader());
    }
}

TEST(PackedAudio, SourceFailureCodes) {
    const Bytes data = withTag(demuxtest::id3Tag(0), demuxtest::readFile(demuxtest::dataPath("tone_44100.aac")));
    struct Case {
        int32_t code;
        int32_t state;
        int32_t reported;
    };
    const Case cases[] = {{kDemuxSourceAborted, PackedAudioDemuxer::kAborted, kDemuxSourceAborted},
                          {7, PackedAudioDemuxer::kSourceFailed, kDemuxParseError}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        PackedRun r(data, 512);
        r.rig.source.failAt(2048, c.code);
        r.rig.run();
        EXPECT_EQ(r.packed().getState(), c.state);
        EXPECT_EQ(r.rig.receiver.errors(), (std::vector<int32_t>{c.reported}));
    }
}

TEST(PackedAudio, ParseForStopsAtTheEndOfItsWindow) {
    const Bytes data = withTag(demuxtest::id3Tag(900000), demuxtest::readFile(demuxtest::dataPath("tone_44100.aac")));
    PackedRun r(data, 256);
    r.packed().parseHeader(&r.rig.completion);
    EXPECT_EQ(r.packed().parseFor(0, 200000000), kDemuxOk);
    const auto frames = r.rig.receiver.samplesOf(kMediaAudio, kSampleAudioFrame);
    ASSERT_FALSE(frames.empty());
    EXPECT_GE(frames.back().time, 10200000000 - 23219954);
    EXPECT_LT(frames.back().time, 10400000000);
    EXPECT_LT(r.rig.source.position(), data.size());
    EXPECT_EQ(r.packed().parse(0), kDemuxEndOfData);
    EXPECT_EQ(r.rig.receiver.endCount(), 1);
}

TEST(PackedAudio, TagWithoutTimestampTakesTheLastTime) {
    Bytes body = demuxtest::id3Tag(-1, 30);
    const Bytes audio = demuxtest::readFile(demuxtest::dataPath("tone_44100.aac"));
    PackedRun r(withTag(body, audio), 4096);
    r.rig.run();
    const auto tags = r.rig.receiver.samplesOf(kMediaData, kSampleID3Tag);
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(r.rig.receiver.samplesOf(kMediaAudio, kSampleAudioFrame)[0].time, 0);
}

}  // namespace
