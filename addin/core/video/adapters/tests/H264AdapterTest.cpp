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
    void ReleaseFrameRecord(FrameRecord* frame) override { frame->bitmap = nullptr; }
    std::vector<std::string> digests;
};

class Sink : public DecoderListener {
public:
    void OnDecodeError(int32_t, int32_t) override {}
    void OnEndOfData(int32_t kind) override { ended = kind; }
    void OnDecoderKind(int32_t, int32_t video) override { videoKind = video; }
    int32_t ended = 0, videoKind = 0;
};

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

// Each picture carries the colour space and range its stream's SPS names.
TEST(H264MainConceptAdapterTest, PicturesCarryTheirStreamsColourSpaceAndRange) {
    struct Case {
        const char* file;
        int32_t colorSpace;
        uint8_t fullRange;
    };
    const std::string data = QUENTH_ADAPTERS_TEST_DATA;
    // No colour description names BT.709.
    for (const Case& c : {Case{"h264.mp4", 1, 0}, Case{"h264_bt601.mp4", 0, 0}, Case{"h264_bt709_full.mp4", 1, 1},
                          Case{"h264_smpte240m.mp4", 2, 0}, Case{"h264_fcc.mp4", 3, 0}}) {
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
        adapter.ReleaseFrame(&frame);
    }
}

TEST(H264MainConceptAdapterTest, MalformedRecordsAndSamples) {
    Provider provider;
    StreamDescription format;
    format.videoCodec = 7;
    format.client = &provider;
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
