// The software H.264 adapter on a committed stream with reordered frames: its pictures, in
// display order, equal ffmpeg's framemd5 of the same file; a repeated header changes nothing;
// a seek drops what comes before its time.
#include <gtest/gtest.h>

#include "H264TestStream.h"
#include "TestSamples.h"

#include "core/video/adapters/H264HWCodecAdapter.h"
#include "core/video/adapters/H264MainConceptAdapter.h"
#include "core/videocodec/testing/VideoCodecTesting.h"
#include "platform/osx/Mac/MacVDACodec.h"
#include "platform/testing/TraceRecorder.h"

namespace {

class Provider : public DecoderClient {
public:
    bool FillFrameFromPicture(FrameRecord* frame, const KitPlanes& picture, int32_t, int32_t, bool) override {
        digests.push_back(PictureMd5(picture));
        frame->bitmap = this;
        return true;
    }
    void ReleaseFrameRecord(FrameRecord* frame) override {
        frame->bitmap = nullptr;
        ++released;
    }
    std::vector<std::string> digests;
    int32_t released = 0;
};

class Sink : public DecoderListener {
public:
    void OnDecodeError(int32_t, int32_t) override {}
    void OnEndOfData(int32_t kind) override { ended = kind; }
    void OnDecoderKind(int32_t, int32_t video) override { videoKind = video; }
    int32_t ended = 0, videoKind = 0;
};

// An H.264 stream's description for an adapter.
StreamDescription AvcFormat(DecoderClient* client, DecoderListener* listener = nullptr) {
    StreamDescription format;
    format.videoCodec = 7;
    format.client = client;
    format.listener = listener;
    return format;
}

TEST(H264MainConceptAdapterTest, PicturesEqualFfmpegFrameMd5) {
    const std::string data = QUENTH_ADAPTERS_TEST_DATA;
    const Stream stream = ReadStream(data + "/h264.mp4");
    const auto expected = FrameMd5Column(ReadFile(data + "/h264.framemd5"));
    ASSERT_EQ(stream.samples.size(), 10u);
    ASSERT_EQ(expected.size(), 10u);
    Provider provider;
    Sink sink;
    StreamDescription format;
    format.videoCodec = 7;
    format.client = &provider;
    format.listener = &sink;
    H264MainConceptAdapter adapter(nullptr);
    StreamDescription none;
    EXPECT_FALSE(adapter.Open(&none, nullptr, 0));
    ASSERT_TRUE(adapter.Open(&format, nullptr, 0));
    ASSERT_TRUE(Offer(adapter, stream.header, 0));
    EXPECT_TRUE(adapter.configured());
    EXPECT_EQ(sink.videoKind, 1);
    {
        TraceRecorder trace;
        ASSERT_TRUE(Offer(adapter, stream.header, 0));
        EXPECT_TRUE(trace.contains("SameAVCCRejected:0\n"));
    }
    std::vector<int32_t> times;
    FrameRecord frame;
    for (size_t i = 0; i < stream.samples.size(); ++i) {
        while (!Offer(adapter, stream.samples[i], stream.times[i])) {
            ASSERT_TRUE(adapter.GetFrame(0, &frame, false));
            times.push_back(frame.time);
            adapter.ReleaseFrame(&frame);
        }
    }
    adapter.EndOfData();
    EXPECT_EQ(sink.ended, kSampleVideo);
    while (adapter.GetFrame(0, &frame, false)) times.push_back(frame.time), adapter.ReleaseFrame(&frame);
    EXPECT_EQ(provider.digests, expected);
    ASSERT_EQ(times.size(), 10u);
    for (size_t i = 1; i < times.size(); ++i) EXPECT_LT(times[i - 1], times[i]);  // display order
    char text[64];
    ASSERT_TRUE(adapter.GetCodecInfo(text, sizeof(text)));
    EXPECT_STREQ(text, "Software,H264,MainConcept,,");

    // From the start again after a seek to 500 ms: only pictures from 500 ms on come out.
    adapter.Seek(500);
    provider.digests.clear();
    for (size_t i = 0; i < stream.samples.size(); ++i)
        while (!Offer(adapter, stream.samples[i], stream.times[i]))
            if (adapter.GetFrame(0, &frame, false)) adapter.ReleaseFrame(&frame);
    adapter.EndOfData();
    times.clear();
    while (adapter.GetFrame(0, &frame, false)) times.push_back(frame.time), adapter.ReleaseFrame(&frame);
    ASSERT_FALSE(times.empty());
    EXPECT_GE(times.front(), 500);
}

// Each picture carries the colour space and range its stream's SPS names, and is as wide as its
// sample aspect ratio shows it.
TEST(H264MainConceptAdapterTest, PicturesCarryTheirStreamsColourSpaceAndRange) {
    struct Case {
        const char* file;
        int32_t colorSpace;
        uint8_t fullRange;
        int32_t width;  // shown, after the sample aspect ratio
    };
    const std::string data = QUENTH_ADAPTERS_TEST_DATA;
    // No colour description names BT.709.
    for (const Case& c :
         {Case{"h264.mp4", 1, 0, 176}, Case{"h264_bt601.mp4", 0, 0, 64}, Case{"h264_bt709_full.mp4", 1, 1, 64},
          Case{"h264_smpte240m.mp4", 2, 0, 64}, Case{"h264_fcc.mp4", 3, 0, 64}, Case{"h264_sar2.mp4", 1, 0, 128}}) {
        const Stream stream = ReadStream(data + "/" + c.file);
        ASSERT_FALSE(stream.samples.empty()) << c.file;
        Provider provider;
        Sink sink;
        StreamDescription format;
        format.videoCodec = 7;
        format.client = &provider;
        format.listener = &sink;
        H264MainConceptAdapter adapter(nullptr);
        ASSERT_TRUE(adapter.Open(&format, nullptr, 0));
        ASSERT_TRUE(Offer(adapter, stream.header, 0)) << c.file;
        ASSERT_TRUE(Offer(adapter, stream.samples[0], stream.times[0])) << c.file;
        adapter.EndOfData();
        FrameRecord frame;
        ASSERT_TRUE(adapter.GetFrame(0, &frame, false)) << c.file;
        EXPECT_EQ(frame.colorSpace, c.colorSpace) << c.file;
        EXPECT_EQ(frame.fullRange, c.fullRange) << c.file;
        EXPECT_EQ(frame.width, c.width) << c.file;
        adapter.ReleaseFrame(&frame);
    }
}

TEST(H264MainConceptAdapterTest, MalformedRecordsAndSamples) {
    Provider provider;
    StreamDescription format = AvcFormat(&provider);
    H264MainConceptAdapter adapter(nullptr);
    ASSERT_TRUE(adapter.Open(&format, nullptr, 0));
    // A record whose set runs past its end, and one of an unknown version.
    const std::vector<uint8_t> cut = {0x17, 0, 0, 0, 0, 1, 66, 0, 30, 0xff, 0xe1, 0x00, 0x40, 0x67};
    EXPECT_FALSE(Offer(adapter, cut, 0));
    EXPECT_FALSE(adapter.configured());
    // Samples before any configuration are taken and dropped.
    const std::vector<uint8_t> sample = {0x17, 1, 0, 0, 0, 0, 0, 0, 2, 0x65, 0x88};
    EXPECT_TRUE(Offer(adapter, sample, 0));
    EXPECT_EQ(H264StreamParser::PresentationTime(1000, std::vector<uint8_t>{0x27, 1, 0xff, 0xff, 0x9c}.data(), 5), 900);
    EXPECT_EQ(H264StreamParser::PresentationTime(1000, std::vector<uint8_t>{0x27, 1, 0x01, 0x00, 0x00}.data(), 5),
              9000);
}

// What the parser hands on: each piece with its first flag; refuses the piece numbered refuseAt.
class PieceSink : public H264DataSink {
public:
    bool OnParameterSet(const uint8_t*, int32_t, bool, bool, bool) override { return true; }
    bool OnNalData(int64_t, const uint8_t* data, int32_t length, bool first) override {
        if (calls++ == refuseAt) return false;
        pieces.emplace_back(std::vector<uint8_t>(data, data + length), first);
        return true;
    }
    std::vector<std::pair<std::vector<uint8_t>, bool>> pieces;
    int32_t calls = 0;
    int32_t refuseAt = -1;
};

TEST(H264StreamParserTest, StartCodesInsideAUnitSplitItAndARefusedUnitIsSentAgain) {
    // A record with one SPS and one PPS, two-byte NAL lengths.
    const std::vector<uint8_t> record = {1, 66, 0, 30, 0xfd, 0xe1, 0, 4, 0x67, 66, 0, 30, 1, 0, 2, 0x68, 0xce};
    using Piece = std::pair<std::vector<uint8_t>, bool>;
    const std::vector<uint8_t> sample = {0,    2,  0x09, 0xf0,  // one unit
                                         0,    13, 0x65, 0xaa, 0, 0,    1,    0x41,
                                         0xbb, 0,  0,    0,    1, 0x41, 0xcc,  // three, by start codes
                                         0,    2,  0x41, 0xdd};
    const std::vector<Piece> all = {{{0, 0, 0, 1, 0x09, 0xf0}, true},
                                    {{0, 0, 0, 1, 0x65, 0xaa}, false},
                                    {{0, 0, 0, 1, 0x41, 0xbb}, false},
                                    {{0, 0, 0, 1, 0x41, 0xcc}, false},
                                    {{0, 0, 0, 1, 0x41, 0xdd}, false}};
    {
        PieceSink sink;
        H264StreamParser parser(&sink);
        ASSERT_TRUE(parser.ParseConfigRecord(record.data(), static_cast<int32_t>(record.size()), true, false));
        EXPECT_EQ(parser.FeedSample(sample.data(), static_cast<int32_t>(sample.size()), 0, false),
                  H264StreamParser::kDone);
        EXPECT_EQ(sink.pieces, all);
    }
    // A refusal in the second unit: it goes out again whole, and nothing after it went out twice.
    PieceSink sink;
    sink.refuseAt = 2;
    H264StreamParser parser(&sink);
    ASSERT_TRUE(parser.ParseConfigRecord(record.data(), static_cast<int32_t>(record.size()), true, false));
    EXPECT_EQ(parser.FeedSample(sample.data(), static_cast<int32_t>(sample.size()), 0, false),
              H264StreamParser::kSinkFull);
    EXPECT_EQ(parser.resumeOffset(), 4);
    EXPECT_EQ(parser.FeedSample(sample.data(), static_cast<int32_t>(sample.size()), 0, false), H264StreamParser::kDone);
    EXPECT_EQ(parser.resumeOffset(), 0);
    std::vector<Piece> expected = {all[0], all[1]};
    expected.insert(expected.end(), all.begin() + 1, all.end());
    EXPECT_EQ(sink.pieces, expected);
}

// A decoder-options message sets the value and bits; a Baseline stream that the player wants
// without a queue decodes with low delay; a suspended adapter drops its waiting pictures.
TEST(H264MainConceptAdapterTest, DecoderOptionsLowDelayAndSuspend) {
    struct Case {
        uint8_t profile;
        int32_t queueLimitMs;
        bool lowDelay;
    };
    for (const Case& c : {Case{66, 0, true}, Case{66, 100, false}, Case{100, 0, false}}) {
        Provider provider;
        StreamDescription format = AvcFormat(&provider);
        format.queueLimitMs = c.queueLimitMs;
        H264MainConceptAdapter adapter(nullptr);
        ASSERT_TRUE(adapter.Open(&format, nullptr, 0));
        const std::vector<uint8_t> header = {0x17, 0, 0,    0,         0, 1,  c.profile, 0, 30, 0xff, 0xe1,
                                             0,    4, 0x67, c.profile, 0, 30, 1,         0, 2,  0x68, 0xce};
        ASSERT_TRUE(Offer(adapter, header, 0));
        EXPECT_EQ(adapter.lowDelay(), c.lowDelay) << int(c.profile) << " " << c.queueLimitMs;
    }
    Provider provider;
    StreamDescription format = AvcFormat(&provider);
    H264MainConceptAdapter adapter(nullptr);
    ASSERT_TRUE(adapter.Open(&format, nullptr, 0));
    EXPECT_EQ(adapter.decoderOptions().value, -1);
    ASSERT_TRUE(Offer(adapter, {0x17, 3, 0, 0, 0}, 0));  // too short: nothing set
    EXPECT_EQ(adapter.decoderOptions().bits[0], -1);
    ASSERT_TRUE(Offer(adapter, {0x17, 3, 0, 0, 0, 0xf5}, 0));
    EXPECT_EQ(adapter.decoderOptions().value, 16);
    EXPECT_EQ(adapter.decoderOptions().bits[0], 1);
    EXPECT_EQ(adapter.decoderOptions().bits[1], 0);
    EXPECT_EQ(adapter.decoderOptions().bits[2], 1);

    const Stream stream = ReadStream(std::string(QUENTH_ADAPTERS_TEST_DATA) + "/h264.mp4");
    ASSERT_TRUE(Offer(adapter, stream.header, 0));
    size_t i = 0;
    while (i < stream.samples.size() && Offer(adapter, stream.samples[i], stream.times[i])) ++i;
    ASSERT_LT(i, stream.samples.size());  // stopped by the waiting pictures
    EXPECT_TRUE(adapter.Suspend(false));
    FrameRecord frame;
    EXPECT_FALSE(adapter.GetFrame(0, &frame, false));
    EXPECT_EQ(provider.released, static_cast<int32_t>(H264MainConceptAdapter::kMinOutput));
    EXPECT_TRUE(Offer(adapter, stream.samples[i], stream.times[i]));
}

// Damaged slice data in the first inter frame: the decoder's error status makes the adapter give
// up its kit, refuse that sample once, drop what follows up to the next key frame and go on there
// with a new kit made from the stored header, whose pictures are ffmpeg's own again.
TEST(H264MainConceptAdapterTest, ADecoderErrorRebuildsTheDecoderAtTheNextKeyFrame) {
    const std::string data = QUENTH_ADAPTERS_TEST_DATA;
    Stream stream = ReadStream(data + "/h264.mp4");
    const auto expected = FrameMd5Column(ReadFile(data + "/h264.framemd5"));
    ASSERT_EQ(stream.samples.size(), 10u);
    ASSERT_EQ(stream.samples[5][0], 0x17);  // the second group starts at sample 5
    // The inter frame's only slice, garbled after its first bytes (5 bytes of message header and
    // 4 of unit length before it).
    std::vector<uint8_t>& damaged = stream.samples[1];
    ASSERT_EQ(damaged[0], 0x27);
    for (size_t i = 5 + 4 + 4; i < damaged.size(); ++i) damaged[i] ^= 0x5a;
    Provider provider;
    H264MainConceptAdapter adapter(nullptr);
    StreamDescription format = AvcFormat(&provider);
    ASSERT_TRUE(adapter.Open(&format, nullptr, 0));
    ASSERT_TRUE(Offer(adapter, stream.header, 0));
    TraceRecorder trace;
    FrameRecord frame;
    std::vector<int32_t> times;
    int32_t refusals = 0;
    const auto take = [&] {
        while (adapter.GetFrame(0, &frame, false)) times.push_back(frame.time), adapter.ReleaseFrame(&frame);
    };
    for (size_t i = 0; i < stream.samples.size(); ++i) {
        while (!Offer(adapter, stream.samples[i], stream.times[i])) {
            ++refusals;
            ASSERT_LT(refusals, 20);
            take();
        }
        take();
    }
    adapter.EndOfData();
    take();
    EXPECT_TRUE(trace.contains("H264MainConceptAdapter: decoder error, rebuilding at the next key frame\n"));
    ASSERT_GE(provider.digests.size(), 5u);
    const std::vector<std::string> lastGroup(provider.digests.end() - 5, provider.digests.end());
    EXPECT_EQ(lastGroup, std::vector<std::string>(expected.begin() + 5, expected.end()));
    // Nothing of the damaged group after the error: the dropped samples made no pictures.
    EXPECT_LT(provider.digests.size(), 10u);
}

// The pictures out count those taken and not yet given back: at the threshold the adapter
// refuses, one frame back lets the next sample in. The threshold grows with the stream's reorder
// count only past what three pictures cover.
TEST(H264MainConceptAdapterTest, TakenFramesCountTowardsAFullOutput) {
    for (const auto& [reorder, threshold] :
         std::vector<std::pair<int32_t, int32_t>>{{0, 3}, {2, 3}, {6, 3}, {7, 4}, {16, 13}}) {
        EXPECT_EQ(H264MainConceptAdapter::OutputThreshold(reorder), threshold) << reorder;
    }
    const Stream stream = ReadStream(std::string(QUENTH_ADAPTERS_TEST_DATA) + "/h264.mp4");
    Provider provider;
    H264MainConceptAdapter adapter(nullptr);
    StreamDescription format = AvcFormat(&provider);
    ASSERT_TRUE(adapter.Open(&format, nullptr, 0));
    ASSERT_TRUE(Offer(adapter, stream.header, 0));
    std::vector<FrameRecord> held;
    size_t i = 0;
    for (; i < stream.samples.size(); ++i) {
        if (!Offer(adapter, stream.samples[i], stream.times[i])) break;
        FrameRecord frame;
        while (adapter.GetFrame(0, &frame, false)) held.push_back(frame);  // taken, kept
    }
    ASSERT_LT(i, stream.samples.size());
    EXPECT_EQ(held.size(), 3u);
    adapter.ReleaseFrame(&held.back());
    held.pop_back();
    EXPECT_TRUE(Offer(adapter, stream.samples[i], stream.times[i]));
    for (FrameRecord& frame : held) adapter.ReleaseFrame(&frame);
}

// The platform has no hardware decoder: the hardware adapter cannot open, so the software one
// takes the stream; a platform decoder that refuses the sequence header is reported as failed.
class RefusingDecoder : public AVDecoder {
public:
    bool Open(StreamDescription*, AudioFormat*, int32_t) override { return true; }
    bool QueueSample(MediaSample*, bool) override { return false; }
};

class HardwareProvider : public Provider {
public:
    AVDecoder* CreateDecoderForCodec(int32_t codecId) override {
        return codecId == 7 ? new RefusingDecoder() : nullptr;
    }
};

class ErrorSink : public Sink {
public:
    void OnDecodeError(int32_t kind, int32_t code) override { errors.push_back(kind * 100 + code); }
    std::vector<int32_t> errors;
};

TEST(H264HWCodecAdapterTest, ThePlatformHasNoHardwareDecoder) {
    EXPECT_FALSE(MacVDACodec::LoadFramework());
    for (auto variant : {MacVDACodec::kVideo, MacVDACodec::kStageVideo, MacVDACodec::kVideoTexture})
        EXPECT_EQ(MacVDACodec::Create(variant), nullptr);
    char text[64];
    ASSERT_TRUE(MacVDACodec::CodecInfo(MacVDACodec::kStageVideo, text, sizeof(text)));
    EXPECT_STREQ(text, "AppleVA,H264,,,StageVideo");
}

TEST(H264HWCodecAdapterTest, UnavailableWithoutAPlatformDecoderAndFailsOver) {
    Provider provider;
    ErrorSink sink;
    StreamDescription format;
    format.videoCodec = 7;
    format.client = &provider;
    format.listener = &sink;
    H264HWCodecAdapter unavailable(nullptr);
    EXPECT_FALSE(unavailable.Open(&format, nullptr, 0));
    EXPECT_TRUE(unavailable.failed());
    char text[64];
    EXPECT_FALSE(unavailable.GetCodecInfo(text, sizeof(text)));
    const std::vector<uint8_t> header = {0x17, 0, 0, 0, 0, 1, 66, 0, 30, 0xff, 0xe0, 0x00};
    EXPECT_FALSE(Offer(unavailable, header, 0));

    HardwareProvider hardware;
    format.client = &hardware;
    H264HWCodecAdapter failing(nullptr);
    ASSERT_TRUE(failing.Open(&format, nullptr, 0));
    EXPECT_FALSE(Offer(failing, header, 0));
    EXPECT_EQ(sink.errors, (std::vector<int32_t>{903}));
    EXPECT_TRUE(failing.failed());
}

}  // namespace
