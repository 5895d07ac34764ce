// The fragment reader: the box layer before mdat, the tags inside it and what each becomes.
#include <gtest/gtest.h>

#include "ZLVTestSupport.h"
#include "mediasdk/engine/samples/MediaSample.h"

using namespace mediasdk;

namespace {

using namespace zlvtest;

struct Expected {
    int32_t mediaType;
    int32_t kind;
    int64_t time;
    int32_t audioCodec;
    int32_t videoCodec;
    Bytes payload;
};

struct FragmentCase {
    const char* name;
    Bytes stream;
    std::vector<Expected> samples;
};

const Bytes kFrame = {0xDE, 0xAD, 0xBE, 0xEF};
const Bytes kScript = {0x02, 0x00, 0x0A, 'o', 'n', 'M', 'e', 't', 'a', 'D', 'a', 't', 'a'};

Bytes withPayload(Bytes body, const Bytes& payload) {
    body.insert(body.end(), payload.begin(), payload.end());
    return body;
}

std::vector<FragmentCase> fragmentCases() {
    const Bytes ftyp = box("ftyp", {'i', 's', 'o', '6', 0, 0, 0, 0});
    const Bytes moof = box("moof", box("mfhd", Bytes(8, 0)));
    return {
        {"BoxesBeforeMdatSkipped",
         concat({ftyp, moof,
                 box("mdat", concat({audioTag(0, 0, {0x12, 0x10}), audioTag(23, 1, kFrame),
                                     videoTag(40, 1, 7, 0, kFrame), videoTag(40, 1, 7, 1, kFrame)}))}),
         {{kMediaAudio, kSampleAudioConfig, 0, kCodecAAC, 0, {0x12, 0x10}},
          {kMediaAudio, kSampleAudioFrame, 23 * kNanosPerMs, kCodecAAC, 0, kFrame},
          {kMediaVideo, kSampleAVCConfig, 40 * kNanosPerMs, 0, kCodecH264, kFrame},
          {kMediaVideo, kSampleKeyFrame, 40 * kNanosPerMs, 0, kCodecH264, kFrame}}},
        {"LargeBoxSkippedBySixtyFourBitSize",
         concat({largeBox("free", Bytes(20, 0x55)), box("mdat", audioTag(5, 1, kFrame))}),
         {{kMediaAudio, kSampleAudioFrame, 5 * kNanosPerMs, kCodecAAC, 0, kFrame}}},
        {"LargeMdatGoesStraightToTags",
         concat({ftyp, largeBox("mdat", audioTag(7, 1, kFrame))}),
         {{kMediaAudio, kSampleAudioFrame, 7 * kNanosPerMs, kCodecAAC, 0, kFrame}}},
        {"EmptyBoxSkipped",
         concat({box("skip", {}), box("mdat", audioTag(1, 1, kFrame))}),
         {{kMediaAudio, kSampleAudioFrame, 1 * kNanosPerMs, kCodecAAC, 0, kFrame}}},
        // The mdat size is no bound: tags are read to the end of the input.
        {"MdatSizeNotABound",
         concat({box("mdat", {}), audioTag(2, 1, kFrame)}),
         {{kMediaAudio, kSampleAudioFrame, 2 * kNanosPerMs, kCodecAAC, 0, kFrame}}},
        {"NonAacSoundFormatDropped",
         box("mdat", concat({audioTag(0, 1, kFrame, 2), audioTag(9, 1, kFrame)})),
         {{kMediaAudio, kSampleAudioFrame, 9 * kNanosPerMs, kCodecAAC, 0, kFrame}}},
        {"VideoFrameTypes",
         box("mdat", concat({videoTag(1, 1, 7, 1, kFrame), videoTag(2, 2, 7, 1, kFrame), videoTag(3, 3, 7, 1, kFrame),
                             videoTag(4, 4, 7, 1, kFrame), videoTag(5, 5, 7, 1, kFrame)})),
         {{kMediaVideo, kSampleKeyFrame, 1 * kNanosPerMs, 0, kCodecH264, kFrame},
          {kMediaVideo, kSampleFrame, 2 * kNanosPerMs, 0, kCodecH264, kFrame},
          {kMediaVideo, kSampleFrame, 3 * kNanosPerMs, 0, kCodecH264, kFrame}}},
        {"VideoPacketTypesAndCodecs",
         box("mdat", concat({videoTag(1, 1, 8, 0, kFrame), videoTag(2, 2, 8, 1, kFrame), videoTag(3, 1, 7, 2, {}),
                             videoTag(4, 1, 7, 3, kFrame), videoTag(5, 1, 4, 1, kFrame)})),
         {{kMediaVideo, kSampleHEVCConfig, 1 * kNanosPerMs, 0, kCodecHEVC, kFrame},
          {kMediaVideo, kSampleFrame, 2 * kNanosPerMs, 0, kCodecHEVC, kFrame},
          {kMediaVideo, kSampleEndOfSequence, 3 * kNanosPerMs, 0, kCodecH264, {}}}},
        {"ScriptDataWhole",
         box("mdat", tag(18, 0x123456, kScript)),
         {{kMediaData, kSampleScriptData, int64_t(0x123456) * kNanosPerMs, 0, 0, kScript}}},
        // Only the low six bits carry the type; 15 and other types are read past.
        {"TypeFromLowSixBits",
         box("mdat", concat({tag(0xC8, 1, withPayload({0xAF, 1}, kFrame)), tag(15, 2, kScript), tag(0x28, 3, kFrame),
                             audioTag(4, 1, kFrame)})),
         {{kMediaAudio, kSampleAudioFrame, 1 * kNanosPerMs, kCodecAAC, 0, kFrame},
          {kMediaAudio, kSampleAudioFrame, 4 * kNanosPerMs, kCodecAAC, 0, kFrame}}},
        {"BodiesShorterThanTheirHeaderDropped",
         box("mdat", concat({tag(8, 1, {0xAF}), tag(9, 2, {0x17, 1, 0, 0}), tag(18, 3, {}), audioTag(4, 1, {})})),
         {{kMediaData, kSampleScriptData, 3 * kNanosPerMs, 0, 0, {}},
          {kMediaAudio, kSampleAudioFrame, 4 * kNanosPerMs, kCodecAAC, 0, {}}}},
        // The extension byte is not part of the time.
        {"TimestampExtensionIgnored",
         box("mdat", audioTag(0x01000010, 1, kFrame)),
         {{kMediaAudio, kSampleAudioFrame, 0x10 * kNanosPerMs, kCodecAAC, 0, kFrame}}},
        {"BodyCutByTheEndDropped",
         [] {
             Bytes s = box("mdat", concat({audioTag(1, 1, kFrame), audioTag(2, 1, kFrame)}));
             s.resize(s.size() - 4 - 2);  // the last previous size and half of the last frame
             return s;
         }(),
         {{kMediaAudio, kSampleAudioFrame, 1 * kNanosPerMs, kCodecAAC, 0, kFrame}}},
    };
}

class FragmentReads : public ::testing::TestWithParam<FragmentCase> {};

TEST_P(FragmentReads, SamplesInEveryBlockSize) {
    const FragmentCase& c = GetParam();
    for (size_t chunk : kChunks) {
        SCOPED_TRACE("chunk " + std::to_string(chunk));
        ZlvRig rig(new ZLVFragmentReader(), c.stream, chunk);
        rig.reader->parseHeader(nullptr);
        rig.drain();
        const auto got = rig.receiver.samples();
        ASSERT_EQ(got.size(), c.samples.size());
        for (size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE("sample " + std::to_string(i));
            EXPECT_EQ(got[i].mediaType, c.samples[i].mediaType);
            EXPECT_EQ(got[i].kind, c.samples[i].kind);
            EXPECT_EQ(got[i].time, c.samples[i].time);
            EXPECT_EQ(got[i].duration, 0);
            EXPECT_EQ(got[i].flags, 0);
            EXPECT_EQ(got[i].audioCodec, c.samples[i].audioCodec);
            EXPECT_EQ(got[i].videoCodec, c.samples[i].videoCodec);
            EXPECT_EQ(got[i].payload, c.samples[i].payload);
            EXPECT_TRUE(got[i].ownedWhole);
        }
        EXPECT_EQ(rig.receiver.endCount(), 0);
        EXPECT_NE(rig.reader->state(), ZLVFragmentReader::kFailed);
        EXPECT_EQ(rig.source.position(), c.stream.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Zlv, FragmentReads, ::testing::ValuesIn(fragmentCases()),
                         [](const auto& info) { return std::string(info.param.name); });

struct FailureCase {
    const char* name;
    Bytes stream;
};

std::vector<FailureCase> failureCases() {
    Bytes tooLarge;
    appendBe(tooLarge, 0xFFFFFFF0u, 4);
    tooLarge.insert(tooLarge.end(), {'f', 'r', 'e', 'e'});
    return {
        {"BoxSizeBelowItsHeader", concat({Bytes{0, 0, 0, 7, 'f', 'r', 'e', 'e'}, box("mdat", audioTag(0, 1, kFrame))})},
        {"BoxSizeZero", Bytes{0, 0, 0, 0, 'm', 'o', 'o', 'v', 0, 0}},
        {"LargeSizeBelowItsHeader", largeBox("free", {}, 15)},
        {"SkipBeyondASignedCount", concat({tooLarge, Bytes(64, 0)})},
        {"LargeSkipBeyondASignedCount", largeBox("free", Bytes(64, 0), int64_t(1) << 40)},
        {"BoxHeaderCutShort", Bytes{0, 0, 0, 16, 'f', 'r'}},
        {"TagHeaderCutShort", concat({box("mdat", {}), Bytes{8, 0, 0, 4, 0}})},
    };
}

class FragmentFailures : public ::testing::TestWithParam<FailureCase> {};

// A broken box layer ends the output: every later pump says so again and reads nothing more.
TEST_P(FragmentFailures, EndOutputAndStayFailed) {
    for (size_t chunk : kChunks) {
        SCOPED_TRACE("chunk " + std::to_string(chunk));
        ZlvRig rig(new ZLVFragmentReader(), GetParam().stream, chunk);
        rig.reader->parseHeader(nullptr);
        rig.drain();
        EXPECT_EQ(rig.reader->state(), ZLVFragmentReader::kFailed);
        EXPECT_EQ(rig.receiver.endCount(), 1);
        EXPECT_TRUE(rig.receiver.samples().empty());
        const size_t requests = rig.source.requests().size();
        EXPECT_EQ(rig.reader->parse(0), kDemuxOk);
        EXPECT_EQ(rig.receiver.endCount(), 2);
        EXPECT_EQ(rig.source.requests().size(), requests);
        for (int32_t n : rig.source.requests()) EXPECT_LE(n, ZLVFragmentReader::kSkipPiece);
    }
}

INSTANTIATE_TEST_SUITE_P(Zlv, FragmentFailures, ::testing::ValuesIn(failureCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ZlvFragmentReader, HeaderCompletesOnlyWhenTheFirstBytesCameDuringTheCall) {
    const Bytes stream = box("mdat", audioTag(3, 1, kFrame));
    {
        ZlvRig rig(new ZLVFragmentReader(), stream, 0);
        RecordingCompletion completion;
        EXPECT_EQ(rig.reader->parseHeader(&completion), kDemuxOk);
        EXPECT_EQ(completion.doneCount, 1);
        EXPECT_EQ(rig.reader->state(), ZLVFragmentReader::kReadBoxType);
    }
    {
        ZlvRig rig(new ZLVFragmentReader(), stream, 3);
        RecordingCompletion completion;
        EXPECT_EQ(rig.reader->parseHeader(&completion), kDemuxParseError);
        EXPECT_EQ(completion.doneCount, 0);
        // The block still arrives later and reading goes on from it.
        rig.serve();
        EXPECT_EQ(rig.reader->state(), ZLVFragmentReader::kReadBoxType);
        rig.drain();
        EXPECT_EQ(rig.receiver.samples().size(), 1u);
    }
}

// A pump while a block is still on its way asks for nothing: asking again would take the next
// bytes for the same request and hand them over out of order once the first block arrives.
TEST(ZlvFragmentReader, APumpWhileABlockIsOnItsWayAsksNothingMore) {
    const Bytes stream = box("mdat", concat({audioTag(3, 1, kFrame), audioTag(4, 1, kFrame)}));
    ZlvRig rig(new ZLVFragmentReader(), stream, 2);
    EXPECT_EQ(rig.reader->parseHeader(nullptr), kDemuxParseError);  // the first 4 bytes not there yet
    const size_t asked = rig.source.requests().size();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(rig.reader->pump(), ExactSource::kPending);
    EXPECT_EQ(rig.source.requests().size(), asked);
    rig.drain();
    ASSERT_EQ(rig.receiver.samples().size(), 2u);
    EXPECT_EQ(rig.receiver.endCount(), 0);
    EXPECT_NE(rig.reader->state(), ZLVFragmentReader::kFailed);
}

// A large box before mdat asks the source for bounded pieces, never one block of its size.
TEST(ZlvFragmentReader, LargeBoxesSkippedInBoundedPieces) {
    const int32_t piece = ZLVFragmentReader::kSkipPiece;
    const Bytes stream = concat({box("moov", Bytes(size_t(piece) * 2 + 5, 0)),
                                 largeBox("free", Bytes(size_t(piece) + 1, 0)), box("mdat", audioTag(3, 1, kFrame))});
    ZlvRig rig(new ZLVFragmentReader(), stream, 0);
    rig.reader->parseHeader(nullptr);
    rig.drain();
    const std::vector<int32_t> expected = {4, 4, piece, piece, 5, 4, 4, 8, piece, 1, 4, 4, 11, 6, 4, 11};
    EXPECT_EQ(rig.source.requests(), expected);
    EXPECT_EQ(rig.receiver.samples().size(), 1u);
}

TEST(ZlvFragmentReader, StreamFormatIsFixed) {
    ZLVFragmentReader reader;
    demux::StreamFormat format;
    EXPECT_EQ(reader.getStreamFormat(&format), kDemuxOk);
    EXPECT_EQ(format.audioCodec, kCodecAAC);
    EXPECT_EQ(format.videoCodec, kCodecH264);
    EXPECT_EQ(format.width, 0);
    EXPECT_EQ(format.height, 0);
    EXPECT_EQ(format.sampleRate, 44100);
    EXPECT_EQ(format.channels, 2);
    EXPECT_EQ(format.bytesPerSample, 2);
}

}  // namespace
