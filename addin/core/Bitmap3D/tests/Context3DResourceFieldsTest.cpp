// What the resource interfaces keep: mip levels and the streaming base, pending buffer ranges, index
// bounds, limits, formats and the conversions of uploads into storage formats.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/Bitmap3D/testing/RecordingContext3D.h"

namespace {

TEST(Context3DResourceFields, StreamingBaseFollowsTheLoadedLevels) {
    RecordingContext3D c;
    Context3DTexture* t = c.CreateTexture(256, 256, kFormatBgra, false, 3);
    ASSERT_TRUE(t->Realize());
    EXPECT_EQ(t->m_missingLevels, 0x1FFu) << "nine levels";
    const uint8_t pixel[4] = {};
    for (int level = 3; level <= 8; ++level) {
        t->m_uploadLevel = level;
        ASSERT_TRUE(t->Upload(pixel, 4, kFormatBgra, 1, 1, 0));
    }
    EXPECT_EQ(t->m_streamingBase, 3);
    EXPECT_TRUE(t->IsComplete(false));
    EXPECT_FALSE(t->IsComplete(true));
    t->m_missingLevels |= 1u << 3;
    t->UpdateLowestLevel(t->m_missingLevels);
    EXPECT_EQ(t->m_streamingBase, -1);
    EXPECT_FALSE(t->IsComplete(false));
    t->MarkAllLevelsLoaded(0);
    EXPECT_EQ(t->m_streamingBase, 0);
    EXPECT_TRUE(t->IsComplete(true));
    t->Release();

    Context3DCubeTexture* cube = c.CreateCubeTexture(4, kFormatBgra, false, 0);
    ASSERT_TRUE(cube->Realize());
    for (int face = 0; face < 5; ++face) cube->MarkAllLevelsLoaded(face);
    EXPECT_FALSE(cube->IsComplete(true)) << "face 5 is still missing";
    cube->MarkAllLevelsLoaded(5);
    EXPECT_TRUE(cube->IsComplete(false));
    cube->MarkAllLevelsLoaded(6);  // not a face: nothing changes
    cube->Release();
}

TEST(Context3DResourceFields, PendingRanges) {
    UninitializedRanges r;
    r.Reset(20);
    ASSERT_TRUE(r.MarkUploaded(10, 5));
    ASSERT_EQ(r.Ranges().size(), 2u);
    EXPECT_EQ(r.Ranges()[0].start, 0);
    EXPECT_EQ(r.Ranges()[0].end, 10);
    EXPECT_EQ(r.Ranges()[1].start, 15);
    EXPECT_EQ(r.Ranges()[1].end, 20);
    EXPECT_TRUE(r.MarkUploaded(0, 0)) << "an empty upload succeeds";
    EXPECT_EQ(r.Ranges().size(), 2u);
    // Refused without a change: past the end, negative, and a sum that wraps in 32 bits.
    for (auto [start, count] :
         {std::pair{15, 10}, std::pair{-1, 2}, std::pair{2, -1}, std::pair{INT_MAX, 10}, std::pair{10, INT_MAX}})
        EXPECT_FALSE(r.MarkUploaded(start, count)) << start << " + " << count;
    EXPECT_EQ(r.Ranges().size(), 2u);
    ASSERT_TRUE(r.MarkUploaded(0, 10));
    ASSERT_TRUE(r.MarkUploaded(15, 5));
    EXPECT_TRUE(r.Empty());
    r.Reset(20);
    ASSERT_TRUE(r.MarkUploaded(5, 10));
    ASSERT_TRUE(r.MarkUploaded(0, 8));
    ASSERT_EQ(r.Ranges().size(), 1u);
    EXPECT_EQ(r.Ranges()[0].start, 15);
}

TEST(Context3DResourceFields, IndexBounds) {
    RecordingContext3D c;
    Context3DIndexBuffer* b = c.CreateIndexBuffer(3, 0);
    const uint16_t whole[3] = {5, 1, 4};
    ASSERT_TRUE(b->Upload(whole, 0, 3));
    EXPECT_EQ(b->m_smallestIndex, 1);
    EXPECT_EQ(b->m_largestIndex, 5);
    const uint16_t one = 9;
    ASSERT_TRUE(b->Upload(&one, 1, 1));
    EXPECT_EQ(b->m_smallestIndex, 1);
    EXPECT_EQ(b->m_largestIndex, 9);
    const uint32_t words[3] = {0x10002, 0x20003, 7};
    ASSERT_TRUE(b->UploadFromWords(words, 0, 3));
    EXPECT_EQ(b->m_smallestIndex, 2) << "the low 16 bits are the index";
    EXPECT_EQ(b->m_largestIndex, 7);
    EXPECT_FALSE(b->Upload(whole, 2, 2));
    EXPECT_FALSE(b->Upload(whole, INT_MAX, 2)) << "the sum would wrap";
    EXPECT_FALSE(b->Upload(whole, -1, 1));
    b->Release();
}

TEST(Context3DResourceFields, LimitsAndFormats) {
    RecordingContext3D c(4);
    Context3DCubeTexture* cube = c.CreateCubeTexture(2048, kFormatBgra, false, 0);
    EXPECT_FALSE(cube->CheckLimits()) << "cubes stop at 1024 whatever 2D textures may be";
    cube->Release();
    Context3DTexture* big = c.CreateTexture(4096, 16, kFormatBgra, false, 0);
    EXPECT_TRUE(big->CheckLimits());
    big->Release();
    Context3DRectangleTexture* compressed = c.CreateRectangleTexture(8, 8, kFormatCompressed, false);
    EXPECT_FALSE(compressed->CheckLimits());
    compressed->Release();

    Context3DTexture* t = c.CreateTexture(8, 8, kFormatCompressed, false, 0);
    t->SetCompressionSupport(0);
    EXPECT_EQ(t->m_format, kFormatBgra);
    t->m_format = kFormatCompressedSRGB;
    t->SetCompressionSupport(0);
    EXPECT_EQ(t->m_format, kFormatBgraSRGB);
    t->m_format = kFormatCompressedAlpha;
    t->SetCompressionSupport(16);
    EXPECT_EQ(t->m_format, kFormatCompressedAlpha);
    t->Release();

    EXPECT_EQ(CountMipLevels(256, 64, 0), 9);
    EXPECT_EQ(CountMipLevels(0, 0, 0), 0);
    EXPECT_TRUE(IsPowerOfTwo(64));
    EXPECT_FALSE(IsPowerOfTwo(96));
    struct {
        int32_t texture, quartex;
        bool compatible;
    } pairs[] = {{kFormatBgra, 0, true},
                 {kFormatBgraSRGB, 1, true},
                 {kFormatBgra, 2, false},
                 {kFormatCompressed, 2, true},
                 {kFormatCompressed, 12, true},
                 {kFormatCompressedSRGB, 3, true},
                 {kFormatCompressedAlpha, 13, true},
                 {kFormatCompressedAlpha, 12, false},
                 {kFormatCompressedAlphaSRGB, 4, true},
                 {kFormatCompressedYCoCgAlpha, 4, false}};
    for (auto p : pairs) EXPECT_EQ(IsQuartexFormatCompatible(p.texture, p.quartex), p.compatible) << p.texture;
}

TEST(Context3DResourceFields, AccountedBytesGoBackOnce) {
    RecordingContext3D c;
    ASSERT_TRUE(c.ReserveResource(kResourceTexture, 4096));
    c.ReserveCompressed(kCompressedTexture, 4096);
    Context3DTexture* t = c.CreateTexture(64, 64, kFormatCompressed, false, 0);
    t->SetAccountedBytes(4096);
    t->ReleaseAccounting();
    EXPECT_EQ(c.ResourceBytes(kResourceTexture), 0u);
    EXPECT_EQ(c.ResourceCount(kResourceTexture), 0u);
    t->ReleaseAccounting();  // nothing left to give back
    EXPECT_EQ(c.ResourceCount(kResourceTexture), 0u);
    t->Release();
}

// A video texture starts with no conversion (unknown colour space, zeros); a record is copied, and
// none puts zeros back whatever was set before.
TEST(Context3DResourceFields, VideoColourConversion) {
    RecordingContext3D c;
    Context3DVideoTexture* v = c.CreateVideoTexture();
    ASSERT_NE(v, nullptr);
    const std::array<uint8_t, Context3DVideoTexture::kColorConversionBytes> zeros{};
    EXPECT_EQ(v->ConversionCode(), 5);
    EXPECT_EQ(v->ConversionValue(), 0.0f);
    EXPECT_EQ(v->ColorConversion(), zeros);
    std::array<uint8_t, Context3DVideoTexture::kColorConversionBytes + 4> record;
    for (size_t i = 0; i < record.size(); ++i) record[i] = uint8_t(i + 1);
    v->SetColorConversion(record.data(), 17, 16.0f);
    const auto copied = v->ColorConversion();
    EXPECT_TRUE(std::equal(copied.begin(), copied.end(), record.begin()));
    EXPECT_EQ(v->ConversionCode(), 17);
    EXPECT_EQ(v->ConversionValue(), 16.0f);
    v->SetColorConversion(nullptr, 1, 0.0f);
    EXPECT_EQ(v->ColorConversion(), zeros);
    EXPECT_EQ(v->ConversionCode(), 1);
    v->Release();
}

// binary16 of x / 255 with the mantissa cut toward zero, from the definition of the format.
uint16_t HalfOfByte(int byte) {
    if (byte == 0) return 0;
    const double v = double(float(byte) / 255.0f);
    int exponent = 0;
    const double m = std::frexp(v, &exponent);  // v = m * 2^exponent, m in [0.5, 1)
    const int e = exponent - 1;                 // v = (2m) * 2^e
    return uint16_t((e + 15) << 10 | int(std::floor((2 * m - 1) * 1024)));
}

float FloatAt(const uint8_t* p) {
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

uint16_t Half(const uint8_t* p) {
    uint16_t h;
    std::memcpy(&h, p, 2);
    return h;
}

TEST(Context3DTexturePixels, EveryByteOfEveryConversion) {
    RecordingContext3D c;
    Context3DTexture* t = c.CreateTexture(256, 1, kFormatBgra, false, 0);
    // One row of 256 pixels: B = x, G = 255 - x, R = x ^ 0x5A, A = x ^ 0xA5.
    std::vector<uint8_t> bgra(256 * 4);
    for (int x = 0; x < 256; ++x) {
        bgra[4 * x] = uint8_t(x);
        bgra[4 * x + 1] = uint8_t(255 - x);
        bgra[4 * x + 2] = uint8_t(x ^ 0x5A);
        bgra[4 * x + 3] = uint8_t(x ^ 0xA5);
    }
    struct Target {
        int32_t format, pixelBytes;
    } targets[] = {{kFormatRgbaFloat, 16},    {kFormatRFloat, 4},      {kFormatRgFloat, 8},
                   {kFormatRgbaHalfFloat, 8}, {kFormatRgHalfFloat, 4}, {kFormatBgrPacked565, 2},
                   {kFormatBgraPacked4444, 2}};
    for (const Target& target : targets) {
        int32_t rowBytes = 0;
        uint8_t* out =
            Context3DTextureBase::ConvertPixels(*t, bgra.data(), kFormatBgra, 1024, 256, 1, target.format, rowBytes);
        ASSERT_NE(out, nullptr) << target.format;
        EXPECT_EQ(rowBytes, 256 * target.pixelBytes);
        for (int x = 0; x < 256; ++x) {
            const int B = x, G = 255 - x, R = x ^ 0x5A, A = x ^ 0xA5;
            const uint8_t* p = out + x * target.pixelBytes;
            switch (target.format) {
            case kFormatRgbaFloat:
                EXPECT_EQ(FloatAt(p), float(R) / 255.0f);
                EXPECT_EQ(FloatAt(p + 4), float(G) / 255.0f);
                EXPECT_EQ(FloatAt(p + 8), float(B) / 255.0f);
                EXPECT_EQ(FloatAt(p + 12), float(A) / 255.0f);
                break;
            case kFormatRFloat: EXPECT_EQ(FloatAt(p), float(R) / 255.0f); break;
            case kFormatRgFloat:
                EXPECT_EQ(FloatAt(p), float(R) / 255.0f);
                EXPECT_EQ(FloatAt(p + 4), float(G) / 255.0f);
                break;
            case kFormatRgbaHalfFloat:
                EXPECT_EQ(Half(p), HalfOfByte(R)) << x;
                EXPECT_EQ(Half(p + 2), HalfOfByte(G));
                EXPECT_EQ(Half(p + 4), HalfOfByte(B));
                EXPECT_EQ(Half(p + 6), HalfOfByte(A));
                break;
            case kFormatRgHalfFloat:
                EXPECT_EQ(Half(p), HalfOfByte(R));
                EXPECT_EQ(Half(p + 2), HalfOfByte(G));
                break;
            case kFormatBgrPacked565: EXPECT_EQ(Half(p), (R >> 3) << 11 | (G >> 2) << 5 | (B >> 3)); break;
            default: EXPECT_EQ(Half(p), (A >> 4) << 12 | (R >> 4) << 8 | (G >> 4) << 4 | (B >> 4)); break;
            }
        }
        std::free(out);
    }
    // The packed formats back to bgra, every 16-bit value.
    std::vector<uint8_t> packed(65536 * 2);
    for (int v = 0; v < 65536; ++v) std::memcpy(&packed[size_t(v) * 2], &v, 2);
    for (int32_t source : {kFormatBgrPacked565, kFormatBgraPacked4444}) {
        int32_t rowBytes = 0;
        uint8_t* out =
            Context3DTextureBase::ConvertPixels(*t, packed.data(), source, 65536 * 2, 65536, 1, kFormatBgra, rowBytes);
        ASSERT_NE(out, nullptr);
        for (int v = 0; v < 65536; ++v) {
            const uint8_t* p = out + size_t(v) * 4;
            if (source == kFormatBgrPacked565) {
                const int b = v & 31, g = v >> 5 & 63, r = v >> 11;
                ASSERT_EQ(p[0], (b << 3 | b >> 2)) << v;
                ASSERT_EQ(p[1], (g << 2 | g >> 4)) << v;
                ASSERT_EQ(p[2], (r << 3 | r >> 2)) << v;
                ASSERT_EQ(p[3], 255);
            } else {
                ASSERT_EQ(p[0], (v & 15) << 4) << v;
                ASSERT_EQ(p[1], (v >> 4 & 15) << 4);
                ASSERT_EQ(p[2], (v >> 8 & 15) << 4);
                ASSERT_EQ(p[3], (v >> 12) << 4);
            }
        }
        std::free(out);
    }
    int32_t rowBytes = 0;
    EXPECT_EQ(
        Context3DTextureBase::ConvertPixels(*t, bgra.data(), kFormatBgra, 1024, 256, 1, kFormatCompressed, rowBytes),
        nullptr)
        << "no block compression of uploads here";
    EXPECT_EQ(Context3DTextureBase::ConvertPixels(*t, bgra.data(), kFormatBgra, 1024, 256, 1, kFormatBgra, rowBytes),
              nullptr);
    t->Release();
}

TEST(Context3DTexturePixels, CopyRowsPadsAndSwaps) {
    const uint8_t source[2][12] = {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
                                   {13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24}};
    uint8_t out[3][20];
    std::memset(out, 0xEE, sizeof out);
    Context3DTextureBase::CopyRows(&source[0][0], 4, 12, 20, 3, 2, 2, 1, &out[0][0], false);
    EXPECT_EQ(std::memcmp(out[0], source[0], 12), 0);
    EXPECT_EQ(std::memcmp(out[1], source[1], 12), 0);
    for (int i = 12; i < 20; ++i) EXPECT_EQ(out[0][i], 0) << "pad pixels";
    for (int i = 0; i < 20; ++i) EXPECT_EQ(out[2][i], 0) << "pad row";
    Context3DTextureBase::CopyRows(&source[0][0], 4, 12, 20, 3, 1, 0, 0, &out[0][0], true);
    const uint8_t swapped[12] = {3, 2, 1, 4, 7, 6, 5, 8, 11, 10, 9, 12};
    EXPECT_EQ(std::memcmp(out[0], swapped, 12), 0);
}

}  // namespace
