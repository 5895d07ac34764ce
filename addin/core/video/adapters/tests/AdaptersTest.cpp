// The software adapters: VP6 (our encoder's frames, with alpha and size adjustments) and
// Sorenson (our encoder's frames, a size change) give the codecs' pictures; the base holds one
// frame, refuses while it waits, and drops frames before a seek's time.
#include <gtest/gtest.h>

#include "TestSamples.h"

#include <cstring>
#include <vector>

#include "core/SorensonCodec/SorensonCodec.h"
#include "core/VP6Codec/Vp6Codec.h"
#include "core/video/adapters/SorensonSWAdapter.h"
#include "core/video/adapters/VP6SWAdapter.h"
#include "core/videocodec/testing/VideoCodecTesting.h"

namespace {

// Keeps the digest of each picture it is given; the frame's first reference marks it.
class Provider : public DecoderClient {
public:
    bool FillFrameFromPicture(FrameRecord* frame, const KitPlanes& picture, int32_t width, int32_t height,
                              bool alpha) override {
        KitPlanes cut = picture;
        cut.width = width, cut.height = height;
        if (!alpha) cut.a = nullptr;
        digests.push_back(PictureMd5(cut));
        frame->bitmap = &digests;
        return true;
    }
    void ReleaseFrameRecord(FrameRecord* frame) override {
        if (frame->HoldsAnything()) ++released;
        frame->bitmap = nullptr;
    }
    std::vector<std::string> digests;
    int released = 0;
};

class Sink : public DecoderListener {
public:
    void OnDecodeError(int32_t, int32_t) override {}
    void OnEndOfData(int32_t kind) override { ended = kind; }
    void OnDecoderKind(int32_t, int32_t) override {}
    int32_t ended = 0;
};

struct Vp6Stream {
    std::vector<std::vector<uint8_t>> payloads;  // frame byte, adjustment byte, data
};

Vp6Stream EncodeVp6(bool alpha, uint8_t adjustment, int frames) {
    Vp6Stream stream;
    Vp6TestEncoder encoder(64, 48, 300), alphaEncoder(64, 48, 300);
    for (int i = 0; i < frames; ++i) {
        const auto picture = TestPicture(64, 48, i);
        std::vector<uint8_t> frame, alphaFrame;
        bool key = false, alphaKey = false;
        encoder.Encode(picture, false, &frame, &key);
        std::vector<uint8_t> payload = {static_cast<uint8_t>((key ? 0x10 : 0x20) | (alpha ? 5 : 4)), adjustment};
        if (alpha) {
            std::vector<uint8_t> a = picture;
            std::fill(a.begin() + 64 * 48, a.end(), 128);
            alphaEncoder.Encode(a, key, &alphaFrame, &alphaKey);
            const size_t offset = frame.size();
            payload.push_back(static_cast<uint8_t>(offset >> 16));
            payload.push_back(static_cast<uint8_t>(offset >> 8));
            payload.push_back(static_cast<uint8_t>(offset));
        }
        payload.insert(payload.end(), frame.begin(), frame.end());
        payload.insert(payload.end(), alphaFrame.begin(), alphaFrame.end());
        stream.payloads.push_back(payload);
    }
    return stream;
}

TEST(VP6SWAdapterTest, PicturesEqualTheCodecsAndTheBaseHoldsOneFrame) {
    for (const bool alpha : {false, true}) {
        const uint8_t adjustment = alpha ? 0x00 : 0x4c;
        const Vp6Stream stream = EncodeVp6(alpha, adjustment, 5);
        Provider provider;
        Sink sink;
        StreamDescription format;
        format.videoCodec = alpha ? 5 : 4;
        format.listener = &sink;
        format.client = &provider;
        auto* adapter = new VP6SWAdapter(nullptr);
        ASSERT_TRUE(adapter->Open(&format, nullptr, 0));
        char text[64];
        ASSERT_TRUE(adapter->GetCodecInfo(text, sizeof(text)));
        EXPECT_STREQ(text, "Software,VP6,On2,,");
        TestHost host;
        Vp6Codec codec(nullptr, &host, 0);
        codec.AddRef();
        for (size_t i = 0; i < stream.payloads.size(); ++i) {
            const auto time = static_cast<int32_t>(i * 100);
            ASSERT_TRUE(Offer(*adapter, stream.payloads[i], time));
            EXPECT_FALSE(Offer(*adapter, stream.payloads[i], time));  // a frame waits: refused, not lost
            FrameRecord frame;
            ASSERT_TRUE(adapter->GetFrame(0, &frame, false)) << i;
            EXPECT_EQ(frame.time, static_cast<int32_t>(i * 100));
            EXPECT_EQ(frame.width, 64 - (adjustment >> 4));
            EXPECT_EQ(frame.height, 48 - (adjustment & 0x0f));
            adapter->ReleaseFrame(&frame);
            const auto full = VideoMessage(stream.payloads[i]);
            ASSERT_TRUE(codec.DecodeMessage(nullptr, full.data(), static_cast<int32_t>(full.size()), false, false));
            KitPlanes picture;
            ASSERT_TRUE(codec.CurrentPicture(&picture));
            EXPECT_EQ(provider.digests.back(), PictureMd5(picture)) << i;
        }
        EXPECT_EQ(provider.released, 5);
        // After a seek, earlier frames are decoded but not handed out.
        adapter->Seek(10000);
        ASSERT_TRUE(Offer(*adapter, stream.payloads[0], 500));
        EXPECT_FALSE(adapter->framePending());
        adapter->EndOfData();
        EXPECT_EQ(sink.ended, kSampleVideo);
        adapter->Release();
    }
}

TEST(VP6SWAdapterTest, RefusesOtherFormatsAndShortAlphaPayloads) {
    Provider provider;
    StreamDescription format;
    format.client = &provider;
    VP6SWAdapter adapter(nullptr);
    format.videoCodec = 2;
    EXPECT_FALSE(adapter.Open(&format, nullptr, 0));
    format.videoCodec = 5;
    format.audioCodec = 0xa0;
    EXPECT_FALSE(adapter.Open(&format, nullptr, 0));
    format.audioCodec = int32_t(kNoCodec);
    ASSERT_TRUE(adapter.Open(&format, nullptr, 0));
    const std::vector<uint8_t> payload = {0x15, 0x00, 0x00, 0x00, 0x09, 1, 2, 3};
    EXPECT_TRUE(Offer(adapter, payload, 0));  // consumed, nothing out
    EXPECT_FALSE(adapter.framePending());
    EXPECT_TRUE(Offer(adapter, {}, 0, kSampleVideoCodecChange));
}

TEST(SorensonSWAdapterTest, PicturesAndASizeChange) {
    TestHost host;
    BandwidthWindow window([] { return int64_t{0}; });
    auto* compressor = new SorensonCompressor(&host, &window);
    std::vector<std::vector<uint8_t>> messages;
    for (const auto& size : {std::pair{176, 144}, std::pair{176, 144}, std::pair{352, 288}}) {
        std::vector<uint8_t> pixels(static_cast<size_t>(size.first) * size.second * 4);
        for (size_t k = 0; k < pixels.size(); ++k) pixels[k] = static_cast<uint8_t>(k * 13);
        CameraFrameInfo info;
        info.quality = 70;
        info.width = size.first, info.height = size.second, info.pixels = pixels.data();
        int32_t quality = 0;
        EncodedVideoMessage* m = compressor->CompressFrame(info, &quality);
        ASSERT_NE(m, nullptr);
        messages.push_back(m->bytes);
        delete m;
    }
    compressor->Release();
    Provider provider;
    StreamDescription format;
    format.videoCodec = 2;
    format.client = &provider;
    SorensonSWAdapter adapter(nullptr);
    ASSERT_TRUE(adapter.Open(&format, nullptr, 0));
    EXPECT_EQ(adapter.kitWidth(), 320);
    SorensonCodec codec(nullptr, &host, 0);
    codec.AddRef();
    for (size_t i = 0; i < messages.size(); ++i) {
        const std::vector<uint8_t> payload(messages[i].begin() + 11, messages[i].end());
        ASSERT_TRUE(Offer(adapter, payload, static_cast<int32_t>(i)));
        FrameRecord frame;
        ASSERT_TRUE(adapter.GetFrame(0, &frame, false)) << i;
        EXPECT_EQ(frame.width, i < 2 ? 176 : 352);
        adapter.ReleaseFrame(&frame);
        ASSERT_TRUE(
            codec.DecodeMessage(nullptr, messages[i].data(), static_cast<int32_t>(messages[i].size()), false, false));
        KitPlanes picture;
        ASSERT_TRUE(codec.CurrentPicture(&picture));
        EXPECT_EQ(provider.digests.back(), PictureMd5(picture)) << i;
    }
    EXPECT_EQ(adapter.framesDecoded(), 3);
    char text[64];
    ASSERT_TRUE(adapter.GetCodecInfo(text, sizeof(text)));
    EXPECT_STREQ(text, "Software,Sorenson,Sorenson,,");
    // Frame type 0 fails.
    const std::vector<uint8_t> bad = {0x02, 0x00, 0x00, 0x84};
    EXPECT_TRUE(Offer(adapter, bad, 9));
    EXPECT_FALSE(adapter.framePending());

    // The kit's deblocking mode follows the stream's level (video option bits 1-3).
    const std::vector<uint8_t> first(messages[0].begin() + 11, messages[0].end());
    for (const auto& [level, mode] : {std::pair{0, 0}, std::pair{1, 1}, std::pair{2, 2}, std::pair{7, 2}}) {
        StreamDescription leveled = format;
        leveled.videoOptions = static_cast<uint32_t>(level) << 1;
        SorensonSWAdapter deblocked(nullptr);
        ASSERT_TRUE(deblocked.Open(&leveled, nullptr, 0));
        ASSERT_TRUE(Offer(deblocked, first, 0));
        ASSERT_NE(deblocked.kit(), nullptr);
        EXPECT_EQ(deblocked.kit()->postProcessing(), mode) << level;
        FrameRecord frame;
        if (deblocked.GetFrame(0, &frame, false)) deblocked.ReleaseFrame(&frame);
    }
}

}  // namespace
