#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}
#include <libyuv/convert_argb.h>

#include "mediasdk/engine/utilities/MediaUtilities.h"
#include "mediasdk/engine/video/ColourConverter.h"

using namespace mediasdk;

namespace {

// A picture with its own planes, enough of the frame interface for the converter.
class TestPicture : public VideoFrameBase {
public:
    TestPicture(int32_t width, int32_t height, int32_t format = kFramePlanar420)
        : m_width(width), m_height(height), m_format(format) {
        const bool fullHeight = format == kFrameFullHeightChroma;
        m_yPlane.resize(size_t(width) * height);
        const int32_t chromaWidth = fullHeight ? width : (width + 1) / 2;
        const int32_t chromaRows = fullHeight ? height : (height + 1) / 2;
        m_uPlane.resize(size_t(chromaWidth) * chromaRows);
        m_vPlane.resize(m_uPlane.size());
        m_planes.y = m_yPlane.data();
        m_planes.u = m_uPlane.data();
        m_planes.v = m_vPlane.data();
        m_planes.yStride = width;
        m_planes.uStride = m_planes.vStride = chromaWidth;
        m_planes.rows = height;
    }
    int32_t getWidth() const override { return m_width; }
    int32_t getHeight() const override { return m_height; }
    int32_t getDisplayWidth() const override { return m_width; }
    int32_t getDisplayHeight() const override { return m_height; }
    int32_t getFormat() const override { return m_format; }
    bool isHardwareFrame() const override { return false; }
    void setCrop(const int32_t*) override {}
    void setCropValues(int32_t, int32_t, int32_t, int32_t) override {}
    const int32_t* getCrop() const override { return nullptr; }
    const FramePlanes* planes() const override { return &m_planes; }
    bool copyFrom(const FramePlanes*) override { return false; }
    bool wrap(const FramePlanes*) override { return false; }

    void dropPlanes() { m_planes.y = nullptr; }
    // Random samples; the converter reads luma as 16-235 and chroma as 16-240, so a peer that
    // does not clamp gets samples inside those ranges when inRange is set.
    void fillRandom(uint32_t seed, bool inRange) {
        std::mt19937 random(seed);
        auto fill = [&](std::vector<uint8_t>& plane, int lo, int hi) {
            std::uniform_int_distribution<int> d(inRange ? lo : 0, inRange ? hi : 255);
            for (uint8_t& b : plane) b = uint8_t(d(random));
        };
        fill(m_yPlane, 16, 235);
        fill(m_uPlane, 16, 240);
        fill(m_vPlane, 16, 240);
    }
    std::vector<uint8_t> m_yPlane, m_uPlane, m_vPlane;

private:
    int32_t m_width, m_height, m_format;
    FramePlanes m_planes;
};

std::vector<uint32_t> convertAll(ColourConverter& converter, const TestPicture& picture) {
    std::vector<uint32_t> out(size_t(picture.getWidth()) * picture.getHeight());
    for (int32_t y = 0; y < picture.getHeight(); ++y)
        EXPECT_TRUE(converter.convertRow(&picture, &out[size_t(y) * picture.getWidth()], 0, y, picture.getWidth()));
    return out;
}

int channelDifference(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int shift = 0; shift < 32; shift += 8)
        worst = std::max(worst, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return worst;
}

int worstDifference(const std::vector<uint32_t>& ours, const std::vector<uint32_t>& peer) {
    int worst = 0;
    for (size_t i = 0; i < ours.size(); ++i) worst = std::max(worst, channelDifference(ours[i], peer[i]));
    return worst;
}

// libswscale on the picture's chroma repeated to full size, so that both sides pick the same
// chroma sample and only the matrix arithmetic is compared.
std::vector<uint32_t> swscaleConvert(const TestPicture& picture, int colourspace, bool fullRange) {
    const int w = picture.getWidth(), h = picture.getHeight();
    std::vector<uint8_t> u(size_t(w) * h), v(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            u[size_t(y) * w + x] = picture.m_uPlane[size_t(y / 2) * ((w + 1) / 2) + x / 2];
            v[size_t(y) * w + x] = picture.m_vPlane[size_t(y / 2) * ((w + 1) / 2) + x / 2];
        }
    SwsContext* context = sws_getContext(w, h, AV_PIX_FMT_YUV444P, w, h, AV_PIX_FMT_BGRA,
                                         SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
    EXPECT_NE(context, nullptr);
    const int* table = sws_getCoefficients(colourspace);
    sws_setColorspaceDetails(context, table, fullRange ? 1 : 0, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16,
                             1 << 16);
    std::vector<uint32_t> out(size_t(w) * h);
    const uint8_t* source[3] = {picture.m_yPlane.data(), u.data(), v.data()};
    const int sourceStrides[3] = {w, w, w};
    uint8_t* target[1] = {reinterpret_cast<uint8_t*>(out.data())};
    const int targetStrides[1] = {w * 4};
    sws_scale(context, source, sourceStrides, 0, h, target, targetStrides);
    sws_freeContext(context);
    return out;
}

}  // namespace

// The packed-table arithmetic at the corners the lanes must get exactly right.
TEST(ColourConverter, ExactPixels) {
    struct Case {
        int32_t matrix;
        bool fullRange;
        uint8_t y, cb, cr;
        uint32_t expected;
        uint32_t mask;  // the channels the case fixes
    } const cases[] = {
        {0, false, 16, 128, 128, 0xFF000000u, 0xFFFFFFFFu},
        {0, false, 235, 128, 128, 0xFFFFFFFFu, 0xFFFFFFFFu},
        {0, false, 0, 128, 128, 0xFF000000u, 0xFFFFFFFFu},    // below 16 reads as 16
        {0, false, 255, 128, 128, 0xFFFFFFFFu, 0xFFFFFFFFu},  // above 235 reads as 235
        {0, true, 0, 128, 128, 0xFF101010u, 0xFFFFFFFFu},     // full range clamps luma too
        {0, true, 255, 128, 128, 0xFFEBEBEBu, 0xFFFFFFFFu},
        {1, true, 128, 128, 255, 0xFFFF0000u, 0xFFFF0000u},   // red saturates, never wraps
        {0, false, 16, 16, 16, 0xFF000000u, 0xFFFF00FFu},     // red and blue below 0 become 0
        {0, false, 235, 240, 240, 0xFFFFFFFFu, 0xFFFF00FFu},  // and above 255 become 255
        {0, true, 128, 128, 128, 0xFF808080u, 0xFFFFFFFFu},
    };
    ColourConverter converter;
    for (const Case& c : cases) {
        converter.setMatrix(c.matrix, c.fullRange);
        EXPECT_EQ(converter.pixel(c.y, c.cb, c.cr) & c.mask, c.expected & c.mask)
            << "matrix " << c.matrix << " full " << c.fullRange << " y " << int(c.y) << " cb " << int(c.cb) << " cr "
            << int(c.cr);
    }
}

// The scalar factors of each matrix and range, rounded as stored.
TEST(ColourConverter, ScalarFactors) {
    struct Case {
        int32_t matrix;
        bool fullRange;
        int32_t offset, luma128, crToR64, cbToB64, crToG64, cbToG64;
    } const cases[] = {
        {0, false, 16, 149, 102, 129, 52, 25}, {0, true, 0, 128, 90, 113, 46, 22},
        {1, false, 16, 149, 115, 135, 34, 14}, {1, true, 0, 128, 101, 119, 30, 12},
        {7, false, 16, 149, 102, 129, 52, 25},  // unknown matrices are BT.601
    };
    ColourConverter converter;
    for (const Case& c : cases) {
        converter.setMatrix(c.matrix, c.fullRange);
        EXPECT_EQ(converter.lumaOffset(), c.offset) << c.matrix << c.fullRange;
        EXPECT_EQ(converter.lumaScale128(), c.luma128) << c.matrix << c.fullRange;
        EXPECT_EQ(converter.crToR64(), c.crToR64) << c.matrix << c.fullRange;
        EXPECT_EQ(converter.cbToB64(), c.cbToB64) << c.matrix << c.fullRange;
        EXPECT_EQ(converter.crToG64(), c.crToG64) << c.matrix << c.fullRange;
        EXPECT_EQ(converter.cbToG64(), c.cbToG64) << c.matrix << c.fullRange;
    }
}

// A fresh converter already converts as BT.601 full range, the pair it reports, so a first
// setMatrix of that pair, which changes nothing, still leaves working tables.
TEST(ColourConverter, InitialPairHasTables) {
    ColourConverter fresh;
    EXPECT_EQ(fresh.matrix(), -1);
    EXPECT_TRUE(fresh.fullRange());
    fresh.setMatrix(-1, true);
    ColourConverter reference;
    reference.setMatrix(0, true);
    for (int i = 0; i < 256; i += 5)
        EXPECT_EQ(fresh.pixel(uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)),
                  reference.pixel(uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)));
}

// Whole frames beside libyuv's 4:2:0 converters, which pick chroma the same way. libyuv caps its
// blue-from-Cb factor at 2.0 (a signed 8-bit multiplier), so in video range its blue is off by up
// to (factor - 2) x 112 at the chroma extremes: 2 for BT.601, 13 for BT.709; its other factors
// are 6-bit, which costs BT.709 one more step in red and green.
TEST(ColourConverter, FramesBesideLibyuv) {
    using Libyuv = int (*)(const uint8_t*, int, const uint8_t*, int, const uint8_t*, int, uint8_t*, int, int, int);
    struct Case {
        const char* name;
        int32_t matrix;
        bool fullRange;
        Libyuv peer;
        int redGreenTolerance;
        int blueTolerance;
    } const cases[] = {
        {"I420ToARGB", 0, false, libyuv::I420ToARGB, 2, 4},
        {"J420ToARGB", 0, true, libyuv::J420ToARGB, 2, 2},
        {"H420ToARGB", 1, false, libyuv::H420ToARGB, 3, 15},
    };
    TestPicture picture(322, 181);
    picture.fillRandom(7, true);
    const int w = picture.getWidth(), h = picture.getHeight(), cw = (w + 1) / 2;
    for (const Case& c : cases) {
        ColourConverter converter;
        converter.setMatrix(c.matrix, c.fullRange);
        const std::vector<uint32_t> ours = convertAll(converter, picture);
        std::vector<uint32_t> peer(ours.size());
        c.peer(picture.m_yPlane.data(), w, picture.m_uPlane.data(), cw, picture.m_vPlane.data(), cw,
               reinterpret_cast<uint8_t*>(peer.data()), w * 4, w, h);
        int worstRedGreen = 0, worstBlue = 0;
        for (size_t i = 0; i < ours.size(); ++i) {
            worstRedGreen = std::max(worstRedGreen, channelDifference(ours[i] & 0xFFFFFF00u, peer[i] & 0xFFFFFF00u));
            worstBlue = std::max(worstBlue, channelDifference(ours[i] & 0xFFu, peer[i] & 0xFFu));
        }
        EXPECT_LE(worstRedGreen, c.redGreenTolerance) << c.name;
        EXPECT_LE(worstBlue, c.blueTolerance) << c.name;
    }
}

// Every sample triple against the matrix of yuvToRgbMatrix in doubles: the tables' three
// rounded contributions stay within 2 of the exact value, saturation included.
TEST(ColourConverter, AllSamplesBesideTheExactMatrix) {
    for (int32_t matrix : {0, 1, 2, 3})
        for (bool fullRange : {false, true}) {
            ColourConverter converter;
            converter.setMatrix(matrix, fullRange);
            float m[9];
            yuvToRgbMatrix(matrix, fullRange, m);
            int worst = 0;
            for (int y = 0; y < 256; y += 3)
                for (int cb = 0; cb < 256; cb += 5)
                    for (int cr = 0; cr < 256; cr += 7) {
                        const double ly = std::clamp(y, 16, 235) - (fullRange ? 0 : 16);
                        const double u = std::clamp(cb - 128, -112, 112), v = std::clamp(cr - 128, -112, 112);
                        auto channel = [&](int row) {
                            const double value = m[row * 3] * ly + m[row * 3 + 1] * u + m[row * 3 + 2] * v;
                            return uint32_t(std::clamp(std::lround(value), 0L, 255L));
                        };
                        const uint32_t exact = 0xFF000000u | channel(2) << 16 | channel(1) << 8 | channel(0);
                        worst = std::max(
                            worst, channelDifference(converter.pixel(uint8_t(y), uint8_t(cb), uint8_t(cr)), exact));
                    }
            EXPECT_LE(worst, 2) << "matrix " << matrix << " full " << fullRange;
        }
}

// Whole frames beside libswscale for each matrix in both ranges.
TEST(ColourConverter, FramesBesideLibswscale) {
    struct Case {
        int32_t matrix;
        int colourspace;
    } const cases[] = {{0, SWS_CS_ITU601}, {1, SWS_CS_ITU709}, {2, SWS_CS_SMPTE240M}, {3, SWS_CS_FCC}};
    TestPicture picture(256, 130);
    picture.fillRandom(11, true);
    for (const Case& c : cases)
        for (bool fullRange : {false, true}) {
            ColourConverter converter;
            converter.setMatrix(c.matrix, fullRange);
            EXPECT_LE(
                worstDifference(convertAll(converter, picture), swscaleConvert(picture, c.colourspace, fullRange)), 2)
                << "matrix " << c.matrix << " full " << fullRange;
        }
}

// Odd starts take the current chroma pair alone; the full-height layout reads chroma at each
// pixel pair's own column of the same row.
TEST(ColourConverter, OddStartsAndFullHeightChroma) {
    ColourConverter converter;
    converter.setMatrix(0, false);
    TestPicture planar(9, 4);
    planar.fillRandom(3, false);
    TestPicture fullHeight(9, 4, kFrameFullHeightChroma);
    fullHeight.fillRandom(5, false);
    for (int32_t x = 0; x < 9; ++x) {
        std::vector<uint32_t> out(size_t(9 - x));
        ASSERT_TRUE(converter.convertRow(&planar, out.data(), x, 3, 9 - x));
        for (int32_t j = x; j < 9; ++j)
            EXPECT_EQ(out[size_t(j - x)],
                      converter.pixel(planar.m_yPlane[27 + j], planar.m_uPlane[5 + j / 2], planar.m_vPlane[5 + j / 2]))
                << x << " " << j;
        ASSERT_TRUE(converter.convertRow(&fullHeight, out.data(), x, 2, 9 - x));
        for (int32_t j = x; j < 9; ++j) {
            const int32_t chroma = j == x ? x : j & ~1;
            EXPECT_EQ(out[size_t(j - x)], converter.pixel(fullHeight.m_yPlane[18 + j], fullHeight.m_uPlane[18 + chroma],
                                                          fullHeight.m_vPlane[18 + chroma]))
                << x << " " << j;
        }
    }
}

// Requests outside the picture never read past a plane: what lies outside is opaque black.
TEST(ColourConverter, RequestsBeyondThePicture) {
    ColourConverter converter;
    converter.setMatrix(0, true);
    TestPicture picture(8, 4);
    std::fill(picture.m_yPlane.begin(), picture.m_yPlane.end(), 128);
    std::fill(picture.m_uPlane.begin(), picture.m_uPlane.end(), 128);
    std::fill(picture.m_vPlane.begin(), picture.m_vPlane.end(), 128);
    const uint32_t grey = 0xFF808080u, black = 0xFF000000u;
    struct Case {
        int32_t x, y, count;
        bool answer;
        std::vector<uint32_t> expected;
    } const cases[] = {
        {0, 4, 2, false, {black, black}},
        {0, -1, 2, false, {black, black}},
        {6, 0, 4, false, {grey, grey, black, black}},
        {-2, 0, 3, false, {black, black, grey}},
        {9, 0, 2, false, {black, black}},
        {0, 3, 8, true, std::vector<uint32_t>(8, grey)},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> out(c.expected.size(), 0);
        EXPECT_EQ(converter.convertRow(&picture, out.data(), c.x, c.y, c.count), c.answer) << c.x << "," << c.y;
        EXPECT_EQ(out, c.expected) << c.x << "," << c.y;
    }
    picture.dropPlanes();
    std::vector<uint32_t> out(3, 0);
    EXPECT_TRUE(converter.convertRow(&picture, out.data(), 0, 0, 3));
    EXPECT_EQ(out, std::vector<uint32_t>(3, black));
}

// The shared RGB-to-Y'CbCr products, rounded away from zero.
TEST(ColourConverter, RgbProductTables) {
    EXPECT_EQ(rgbToYCbCrTable(kYFromR)[255], 16763);
    EXPECT_EQ(rgbToYCbCrTable(kCbFromR)[255], -9676);
    EXPECT_EQ(rgbToYCbCrTable(kCbFromB)[1], 112);
    EXPECT_EQ(rgbToYCbCrTable(kCrFromR)[2], 225);
    EXPECT_EQ(rgbToYCbCrTable(kCrFromB)[0], 0);
}
