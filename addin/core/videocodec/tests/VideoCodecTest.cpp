// The codec base: reference counts, the factory, the decoder selection lines, renderState, the
// colour-space codes and matrix, the row caches; the H.264 parameter sets.
#include <gtest/gtest.h>

#include <cmath>

#include "core/SorensonCodec/SorensonCodec.h"
#include "core/VP6Codec/Vp6Codec.h"
#include "core/embeddedvideo/VideoCodecFactory.h"
#include "core/videocodec/AvcParameterSets.h"
#include "core/videocodec/testing/VideoCodecTesting.h"
#include "platform/testing/TraceRecorder.h"

namespace {

class RecordingSink : public VideoEventSink {
public:
    void RenderState(const char* status, const char* info) override {
        events.push_back(std::string(status) + "|" + (info != nullptr ? info : "<none>"));
    }
    std::vector<std::string> events;
};

TEST(VideoCodecTest, FactoryBuildsTheCodecOfEachId) {
    TestHost host;
    struct Case {
        uint8_t id;
        int32_t codecId;  // -2: no codec
    };
    for (const Case c : {Case{2, 2}, Case{3, 3}, Case{4, 4}, Case{5, 4}, Case{6, -2}, Case{7, -2}}) {
        VideoObject object;
        object.codecId = c.id;
        VideoCodec* codec = CreateVideoCodec(&object, &host);
        if (c.codecId == -2) {
            EXPECT_EQ(codec, nullptr) << int(c.id);
            EXPECT_EQ(object.videoCodec(), nullptr);
            continue;
        }
        ASSERT_NE(codec, nullptr) << int(c.id);
        EXPECT_EQ(object.videoCodec(), codec);
        EXPECT_EQ(codec->refCount(), 1);  // the object's
        EXPECT_EQ(codec->GetCodecId(0), c.codecId);
    }
    Vp6Codec vp6(nullptr, &host, 0);
    EXPECT_EQ(vp6.GetCodecId(1), 5);
    EXPECT_EQ(vp6.GetCodecId(2), -1);
    SorensonCodec spark(nullptr, &host, 0);
    EXPECT_EQ(spark.GetCodecId(1), -1);
    // Creators pass no object: no selection line.
    EXPECT_TRUE(host.log.empty());
}

TEST(VideoCodecTest, SelectionLineReleaseAtZeroAndDescriptions) {
    TestHost host;
    VideoObject object;
    auto* codec = new Vp6Codec(&object, &host, 0);
    ASSERT_EQ(host.log.size(), 1u);
    EXPECT_EQ(host.log[0], "1:INFO: SW decoder(4) has been enabled\r\n");
    char info[64];
    ASSERT_TRUE(codec->GetDecoderInfo(info, sizeof(info)));
    EXPECT_STREQ(info, "Software,VP6,On2,,");
    SorensonCodec spark(nullptr, &host, 0);
    ASSERT_TRUE(spark.GetDecoderInfo(info, sizeof(info)));
    EXPECT_STREQ(info, "Software,Sorenson,Sorenson,,");

    TraceRecorder trace;
    codec->AddRef();
    codec->Release();  // deleted at 0
    EXPECT_EQ(trace.assertFailures(), 0);
    Vp6Codec unheld(nullptr, &host, 0);
    unheld.Release();  // from 0: reported, count -1
    EXPECT_TRUE(trace.contains("Assert failed: core/videocodec:295\n"));
    unheld.AddRef();
}

TEST(VideoCodecTest, RenderStateCarriesTheDescriptionOnlyForPrivilegedContent) {
    for (bool privileged : {false, true}) {
        TestHost host;
        host.privileged = privileged;
        RecordingSink sink;
        VideoObject object;
        object.script = &sink;
        Vp6Codec codec(nullptr, &host, 0);
        codec.AddRef();
        EXPECT_TRUE(codec.renderStatePending());
        codec.PrepareDisplay(&object, 64, 48, false, false, SBitmap::kFormat32Bit);
        EXPECT_FALSE(codec.renderStatePending());
        ASSERT_EQ(sink.events.size(), 1u);
        EXPECT_EQ(sink.events[0], privileged ? "software|Software,VP6,On2,," : "software|<none>");
        codec.PrepareDisplay(&object, 64, 48, false, false, SBitmap::kFormat32Bit);
        EXPECT_EQ(sink.events.size(), 1u);  // nothing changed
        object.SetVideoCodec(nullptr);
    }
}

TEST(VideoCodecTest, PrepareDisplaySizesTheBitmapAndRefusesHugeFrames) {
    TestHost host;
    VideoObject object;
    Vp6Codec codec(nullptr, &host, 0);
    codec.AddRef();
    codec.PrepareDisplay(&object, 320, 240, false, false, SBitmap::kFormat32Bit);
    EXPECT_EQ(object.bitmap.GetFormat(), SBitmap::kFormat32Bit);
    EXPECT_EQ(object.bitmap.GetWidth(), 320);
    EXPECT_NE(object.bitmap.GetBits(), nullptr);
    EXPECT_EQ(object.videoCodec(), &codec);
    // Accelerated without smoothing: drawn from the planes, no buffer; a new size re-describes it.
    codec.PrepareDisplay(&object, 160, 120, true, false, SBitmap::kFormat32Bit);
    EXPECT_EQ(object.bitmap.GetFormat(), SBitmap::kFormatSurface);
    codec.PrepareDisplay(&object, 176, 144, true, false, SBitmap::kFormat32Bit);
    EXPECT_EQ(object.bitmap.GetWidth(), 176);
    object.videoFlags |= VideoObject::kFlagSmoothing;
    codec.PrepareDisplay(&object, 320, 240, true, false, SBitmap::kFormat32Bit);
    EXPECT_EQ(object.bitmap.GetFormat(), SBitmap::kFormat32Bit);
    codec.PrepareDisplay(&object, 32767, 10, false, false, SBitmap::kFormat32Bit);
    EXPECT_EQ(object.bitmap.GetBits(), nullptr);
    object.SetVideoCodec(nullptr);
}

TEST(VideoCodecTest, ColorSpaceCodesNamesAndMatrix) {
    struct Code {
        int32_t index;
        bool full;
        int32_t code;
    };
    for (const Code c : {Code{0, false, 0}, Code{3, false, 3}, Code{1, true, 17}, Code{4, false, 5}, Code{-1, true, 5}})
        EXPECT_EQ(ColorSpaceCode(c.index, c.full), c.code) << c.index;
    EXPECT_STREQ(ColorSpaceName(2), "SMP240M");
    EXPECT_STREQ(ColorSpaceName(6), "RGB");
    EXPECT_STREQ(ColorSpaceName(9), "Unknown");
    EXPECT_STREQ(ColorSpaceName(19), "USFCC full range");
    EXPECT_EQ(ColorSpaceName(21), nullptr);
    EXPECT_STREQ(ColorSpaceName(22), "Unknown");

    TestHost host;
    Vp6Codec codec(nullptr, &host, 0);
    codec.SetColorSpace(1, true);
    const float* m = codec.colorMatrix();
    const float expected[9] = {1.0f, 1.8555f, 0.0f, 1.0f, -0.187f, -0.468f, 1.0f, 0.0f, 1.575f};
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(m[i], expected[i], 0.01f) << i;
    EXPECT_EQ(codec.lumaOffset(), 0);
    codec.SetColorSpace(0, false);
    for (int row = 0; row < 3; ++row) EXPECT_NEAR(codec.colorMatrix()[row * 3], 1.1644f, 0.002f) << row;
    EXPECT_EQ(codec.lumaOffset(), 16);
    EXPECT_FALSE(codec.fullRange());
}

TEST(VideoCodecTest, RowCaches) {
    TestHost host;
    Vp6Codec codec(nullptr, &host, 0);
    uint8_t* row = codec.GetRowCache(64, 3);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(codec.GetRowCache(32, 3), row);  // big enough: kept
    EXPECT_TRUE(codec.RowCacheNeedsFill(7, 10, 3));
    EXPECT_FALSE(codec.RowCacheNeedsFill(7, 10, 3));
    EXPECT_FALSE(codec.RowCacheNeedsFill(7, 5, 3));
    EXPECT_TRUE(codec.RowCacheNeedsFill(7, 11, 3));
    EXPECT_TRUE(codec.RowCacheNeedsFill(-1, 0, 3));
    EXPECT_TRUE(codec.RowCacheNeedsFill(-1, 0, 3));
    codec.GetRowCache(128, 3);  // grown: the key is forgotten
    EXPECT_TRUE(codec.RowCacheNeedsFill(-1, 0, 3));
    EXPECT_EQ(codec.GetRowCache(16, 16), nullptr);
}

// Bits written most significant first, for building parameter sets.
class BitWriter {
public:
    void Bits(uint32_t value, int n) {
        for (int i = n - 1; i >= 0; --i) Bit((value >> i) & 1);
    }
    void Ue(uint32_t v) {
        const uint64_t x = uint64_t{v} + 1;
        int len = 0;
        while ((x >> len) > 1) ++len;
        Bits(0, len);
        Bits(static_cast<uint32_t>(x), len + 1);
    }
    std::vector<uint8_t> Bytes() {
        std::vector<uint8_t> out = m_bytes;
        if (m_count % 8 != 0) out.push_back(static_cast<uint8_t>(m_cur << (8 - m_count % 8)));
        return out;
    }

private:
    void Bit(uint32_t b) {
        m_cur = (m_cur << 1) | b;
        if (++m_count % 8 == 0) m_bytes.push_back(static_cast<uint8_t>(m_cur)), m_cur = 0;
    }
    std::vector<uint8_t> m_bytes;
    uint32_t m_cur = 0;
    int m_count = 0;
};

struct SpsFields {
    int profile = 66;
    uint32_t widthMbs = 20;
    uint32_t heightMapUnits = 15;
    uint32_t cropBottom = 0;
    int aspectIdc = -1;  // -1: no VUI
};

std::vector<uint8_t> ConfigRecord(const SpsFields& f) {
    BitWriter w;
    w.Bits(static_cast<uint32_t>(f.profile), 8);
    w.Bits(0, 8);   // constraint flags
    w.Bits(30, 8);  // level
    w.Ue(0);        // sps id
    if (f.profile != 66 && f.profile != 77 && f.profile != 88) {
        w.Ue(f.profile == 122 ? 2 : 1);
        w.Ue(0), w.Ue(0), w.Bits(0, 1), w.Bits(0, 1);
    }
    w.Ue(0);  // log2_max_frame_num_minus4
    w.Ue(2);  // poc type
    w.Ue(1);  // max refs
    w.Bits(0, 1);
    w.Ue(f.widthMbs - 1), w.Ue(f.heightMapUnits - 1);
    w.Bits(1, 1);  // frame_mbs_only
    w.Bits(1, 1);  // direct_8x8
    if (f.cropBottom != 0) {
        w.Bits(1, 1), w.Ue(0), w.Ue(0), w.Ue(0), w.Ue(f.cropBottom);
    } else {
        w.Bits(0, 1);
    }
    w.Bits(f.aspectIdc >= 0 ? 1 : 0, 1);
    if (f.aspectIdc >= 0) {
        w.Bits(1, 1), w.Bits(static_cast<uint32_t>(f.aspectIdc), 8);
        w.Bits(0, 1), w.Bits(0, 1), w.Bits(0, 1), w.Bits(0, 1), w.Bits(0, 1), w.Bits(0, 1), w.Bits(0, 1), w.Bits(0, 1);
    }
    w.Bits(1, 1);  // stop bit
    std::vector<uint8_t> record = {1, static_cast<uint8_t>(f.profile), 0, 30, 0xff, 0xe1, 0, 0, 0x67};
    for (uint8_t b : w.Bytes()) record.push_back(b);
    return record;
}

TEST(AvcParameterSetsTest, EmulationPreventionBytesAreDropped) {
    const uint8_t data[] = {0x00, 0x00, 0x03, 0x01, 0x00, 0x00, 0x03};
    AvcBitReader bits(data, sizeof(data));
    EXPECT_EQ(bits.ReadBits(24), 0x000001u);
    EXPECT_EQ(bits.ReadBits(16), 0u);
    EXPECT_EQ(bits.ReadBits(8), 0u);                    // the last 03 went too; past the end, zeros
    const uint8_t single[] = {0x00, 0x03, 0x00, 0x03};  // one zero before 03: kept
    AvcBitReader kept(single, sizeof(single));
    EXPECT_EQ(kept.ReadBits(32), 0x00030003u);
    const uint8_t ue[] = {0xa6, 0x42};  // 1 010 011 00100 0010(0): 0, 1, 2, 3, then +2 as se
    AvcBitReader codes(ue, sizeof(ue));
    EXPECT_EQ(codes.ReadUe(), 0u);
    EXPECT_EQ(codes.ReadUe(), 1u);
    EXPECT_EQ(codes.ReadUe(), 2u);
    EXPECT_EQ(codes.ReadUe(), 3u);
    EXPECT_EQ(codes.ReadSe(), 2);
}

TEST(AvcParameterSetsTest, SizesCropAspectAndHardwareChecks) {
    struct Case {
        const char* name;
        SpsFields fields;
        int32_t width, height;
        bool hardware;
    };
    const Case cases[] = {
        {"baseline 320x240", {66, 20, 15, 0, -1}, 320, 240, true},
        {"baseline 160x120", {66, 10, 8, 0, -1}, 160, 128, false},
        {"1080p cropped", {100, 120, 68, 4, -1}, 1920, 1080, true},
        {"aspect 14", {100, 90, 68, 4, 14}, 1920, 1080, true},
        {"high 4:2:2", {122, 20, 15, 0, -1}, 320, 240, false},
    };
    for (const Case& c : cases) {
        const auto record = ConfigRecord(c.fields);
        AvcSps sps;
        ASSERT_TRUE(ParseAvcConfigSps(record.data(), static_cast<int32_t>(record.size()), &sps)) << c.name;
        int32_t w = 0, h = 0;
        GetSpsFrameSize(sps, &w, &h);
        EXPECT_EQ(w, c.width) << c.name;
        EXPECT_EQ(h, c.height) << c.name;
        EXPECT_EQ(IsSpsHardwareCompatible(sps), c.hardware) << c.name;
    }
    auto record = ConfigRecord({});
    AvcSps sps;
    record[0] = 2;
    EXPECT_FALSE(ParseAvcConfigSps(record.data(), static_cast<int32_t>(record.size()), &sps));
    record = ConfigRecord({});
    record[8] = 0x68;  // a PPS first
    EXPECT_FALSE(ParseAvcConfigSps(record.data(), static_cast<int32_t>(record.size()), &sps));
    record = ConfigRecord({83, 20, 15, 0, -1});
    EXPECT_FALSE(ParseAvcConfigSps(record.data(), static_cast<int32_t>(record.size()), &sps));
    // A sample height of 0 leaves the width as coded.
    sps = AvcSps{};
    sps.frameWidth = 640, sps.frameHeight = 480, sps.sarWidth = 4, sps.sarHeight = 0;
    int32_t w = 0, h = 0;
    GetSpsFrameSize(sps, &w, &h);
    EXPECT_EQ(w, 640);
}

TEST(AvcParameterSetsTest, PictureParameterSet) {
    BitWriter w;
    w.Bits(0x68, 8);
    w.Ue(0), w.Ue(0), w.Bits(1, 1), w.Bits(0, 1);
    w.Ue(1), w.Ue(0), w.Ue(3), w.Ue(5);  // two slice groups of map type 0
    w.Ue(0), w.Ue(0), w.Bits(0, 1), w.Bits(1, 2);
    w.Ue(0), w.Ue(0), w.Ue(0), w.Bits(0, 2), w.Bits(1, 1);
    const auto nal = w.Bytes();
    AvcPps pps;
    ASSERT_TRUE(ParseAvcPps(nal.data(), static_cast<int32_t>(nal.size()), &pps));
    EXPECT_TRUE(pps.entropyCodingMode);
    EXPECT_EQ(pps.numSliceGroups, 2);
    EXPECT_FALSE(PpsHasOneSliceGroup(pps));
    EXPECT_TRUE(pps.weighted);
    EXPECT_TRUE(pps.redundantPicCntPresent);
}

}  // namespace
