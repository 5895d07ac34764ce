#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "mediasdk/engine/MediaEngine.h"
#include "mediasdk/engine/utilities/MediaUtilities.h"
#include "mediasdk/engine/video/ColourConverter.h"
#include "mediasdk/engine/video/VideoFrame.h"

using namespace mediasdk;

namespace {

// A frame with every plane sample set from its position, so moves and averages show.
struct PatternFrame {
    explicit PatternFrame(int32_t width, int32_t height, uint32_t seed = 1, MediaEngine* engine = nullptr)
        : frame(engine, width, height, kFramePlanar420, 16) {
        FramePlanes* p = frame.lockPlanes();
        std::mt19937 random(seed);
        std::uniform_int_distribution<int> d(0, 255);
        for (int32_t r = 0; r < height; ++r)
            for (int32_t x = 0; x < width; ++x) p->y[r * p->yStride + x] = uint8_t(d(random));
        for (int32_t r = 0; r < (height + 1) / 2; ++r)
            for (int32_t x = 0; x < (width + 1) / 2; ++x) {
                p->u[r * p->uStride + x] = uint8_t(d(random));
                p->v[r * p->vStride + x] = uint8_t(d(random));
            }
        frame.unlockPlanes();
    }
    std::vector<uint8_t> plane(int which, int32_t w, int32_t h) const {
        const FramePlanes* p = frame.planes();
        const uint8_t* base = which == 0 ? p->y : which == 1 ? p->u : p->v;
        const int32_t stride = which == 0 ? p->yStride : which == 1 ? p->uStride : p->vStride;
        std::vector<uint8_t> out(size_t(w) * h);
        for (int32_t r = 0; r < h; ++r) std::memcpy(&out[size_t(r) * w], base + r * stride, size_t(w));
        return out;
    }
    VideoFrame frame;
};

double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
    return sum == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * double(a.size()) / sum);
}

class VideoFrameDraw : public ::testing::Test {
protected:
    void SetUp() override {
        ColourConverter::install();
        m_engine = MediaEngine::instance();
    }
    void TearDown() override { m_engine->release(); }
    MediaEngine* m_engine = nullptr;
};

}  // namespace

TEST(VideoFrame, AllocateStrides) {
    struct Case {
        int32_t format, width, height, alignment;
        int32_t yStride, chromaStride, alphaStride;
    } const cases[] = {
        {1, 100, 51, 16, 112, 64, 0},
        {2, 100, 51, 16, 112, 64, 112},
        {4, 33, 10, 32, 64, 32, 64},
        {3, 1920, 1080, 32, 1920, 960, 0},
    };
    for (const Case& c : cases) {
        VideoFrame frame(nullptr, 8, 8, 1, 4);
        frame.allocate(c.format, c.width, c.height, c.alignment);
        const FramePlanes* p = frame.planes();
        EXPECT_EQ(p->yStride, c.yStride);
        EXPECT_EQ(p->uStride, c.chromaStride);
        EXPECT_EQ(p->vStride, c.chromaStride);
        EXPECT_EQ(p->alphaStride, c.alphaStride);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p->y) % uintptr_t(c.alignment), 0u);
        EXPECT_EQ(p->u - p->y, ptrdiff_t(c.yStride) * c.height);
        EXPECT_EQ(p->v - p->u, ptrdiff_t(c.chromaStride) * ((c.height + 1) / 2));
        EXPECT_EQ(p->alpha != nullptr, c.alphaStride != 0);
        const uint8_t* before = p->y;
        frame.allocate(c.format, c.width, c.height, c.alignment);  // same strides and height: kept
        EXPECT_EQ(frame.planes()->y, before);
    }
}

// Halvings, rounding down to even, refusals and the empty size.
TEST(VideoFrame, ScaleDownSizes) {
    struct Case {
        int32_t width, height, toWidth, toHeight;
        bool answer;
        int32_t resultWidth, resultHeight;
    } const cases[] = {
        {1920, 1080, 640, 360, true, 640, 360}, {1920, 1080, 100, 50, true, 100, 50},
        {640, 240, 320, 240, true, 320, 240},   {1920, 1080, 3, 2, false, 1920, 1080},
        {1920, 1080, 0, 2, true, 0, 0},         {64, 64, -2, 2, false, 64, 64},
        {64, 64, 66, 32, false, 64, 64},        {64, 64, 64, 64, true, 64, 64},
    };
    for (const Case& c : cases) {
        PatternFrame pattern(c.width, c.height);
        EXPECT_EQ(pattern.frame.scaleDown(c.toWidth, c.toHeight), c.answer) << c.toWidth << "x" << c.toHeight;
        EXPECT_EQ(pattern.frame.getWidth(), c.resultWidth);
        EXPECT_EQ(pattern.frame.getHeight(), c.resultHeight);
        EXPECT_EQ(pattern.frame.lockCount(), 0);
    }
}

// One-way halvings: rounded-up means over whole 16-pixel blocks, truncated for the rest.
TEST(VideoFrame, HalvingRounding) {
    struct Case {
        int32_t width, height, toWidth, toHeight;
    } const cases[] = {{656, 240, 328, 240}, {640, 240, 320, 240}, {200, 108, 200, 54}};
    for (const Case& c : cases) {
        PatternFrame pattern(c.width, c.height, 5);
        const bool horizontal = c.toWidth != c.width;
        std::vector<std::vector<uint8_t>> before;
        for (int plane = 0; plane < 3; ++plane)
            before.push_back(
                pattern.plane(plane, plane == 0 ? c.width : c.width / 2, plane == 0 ? c.height : c.height / 2));
        ASSERT_TRUE(pattern.frame.scaleDown(c.toWidth, c.toHeight));
        for (int plane = 0; plane < 3; ++plane) {
            const int32_t sw = plane == 0 ? c.width : c.width / 2;
            const int32_t w = plane == 0 ? c.toWidth : c.toWidth / 2, h = plane == 0 ? c.toHeight : c.toHeight / 2;
            const int32_t split = 16 * (w / 16);
            const std::vector<uint8_t> after = pattern.plane(plane, w, h);
            for (int32_t r = 0; r < h; ++r)
                for (int32_t x = 0; x < w; ++x) {
                    const int a =
                        horizontal ? before[plane][size_t(r) * sw + 2 * x] : before[plane][size_t(2 * r) * sw + x];
                    const int b = horizontal ? before[plane][size_t(r) * sw + 2 * x + 1]
                                             : before[plane][size_t(2 * r + 1) * sw + x];
                    const int expected = x < split ? (a + b + 1) >> 1 : (a + b) >> 1;
                    ASSERT_EQ(after[size_t(r) * w + x], expected)
                        << c.width << " plane " << plane << " " << r << "," << x;
                }
        }
    }
}

// The halvings and the bilinear pass together stay close to libswscale's bilinear scaler.
TEST(VideoFrame, ScaleDownBesideSwscaleBilinear) {
    struct Case {
        int32_t width, height, toWidth, toHeight;
    } const cases[] = {{1920, 1080, 640, 360}, {640, 480, 600, 400}, {1280, 720, 100, 50}};
    for (const Case& c : cases) {
        // Smooth content: bilinear scalers differ most on noise, which says nothing of quality.
        VideoFrame frame(nullptr, c.width, c.height, kFramePlanar420, 16);
        FramePlanes* p = frame.lockPlanes();
        for (int32_t r = 0; r < c.height; ++r)
            for (int32_t x = 0; x < c.width; ++x)
                p->y[r * p->yStride + x] = uint8_t(128 + 100 * std::sin(x * 0.01) * std::cos(r * 0.015));
        for (int32_t r = 0; r < c.height / 2; ++r)
            for (int32_t x = 0; x < c.width / 2; ++x) p->u[r * p->uStride + x] = p->v[r * p->vStride + x] = 128;
        std::vector<uint8_t> source(size_t(c.width) * c.height);
        for (int32_t r = 0; r < c.height; ++r)
            std::memcpy(&source[size_t(r) * c.width], p->y + r * p->yStride, c.width);
        frame.unlockPlanes();
        ASSERT_TRUE(frame.scaleDown(c.toWidth, c.toHeight));
        std::vector<uint8_t> ours(size_t(c.toWidth) * c.toHeight);
        for (int32_t r = 0; r < c.toHeight; ++r)
            std::memcpy(&ours[size_t(r) * c.toWidth], frame.planes()->y + r * frame.planes()->yStride, c.toWidth);
        SwsContext* context = sws_getContext(c.width, c.height, AV_PIX_FMT_GRAY8, c.toWidth, c.toHeight,
                                             AV_PIX_FMT_GRAY8, SWS_BILINEAR, nullptr, nullptr, nullptr);
        ASSERT_NE(context, nullptr);
        std::vector<uint8_t> peer(ours.size());
        const uint8_t* in[1] = {source.data()};
        const int inStride[1] = {c.width};
        uint8_t* out[1] = {peer.data()};
        const int outStride[1] = {c.toWidth};
        sws_scale(context, in, inStride, 0, c.height, out, outStride);
        sws_freeContext(context);
        const double quality = psnr(ours, peer);
        std::printf("%dx%d -> %dx%d: %.1f dB beside SWS_BILINEAR\n", c.width, c.height, c.toWidth, c.toHeight, quality);
        EXPECT_GT(quality, 30.0) << c.width << "->" << c.toWidth;
    }
}

TEST(VideoFrame, CopyAndWrap) {
    PatternFrame source(20, 10);
    FramePlanes record = *source.frame.planes();
    record.colorMatrix = 1;
    record.fullRange = 0;
    VideoFrame copy(nullptr, 64, 64, kFramePlanar420, 16);
    ASSERT_TRUE(copy.copyFrom(&record));
    EXPECT_EQ(copy.getWidth(), 32);  // min(width, the record's Y stride)
    EXPECT_EQ(copy.getHeight(), 10);
    EXPECT_TRUE(copy.ownsPixels());
    EXPECT_EQ(copy.alignment(), 4);
    EXPECT_NE(copy.planes()->y, record.y);
    EXPECT_EQ(std::memcmp(copy.planes()->y, record.y, size_t(record.yStride) * 10), 0);
    EXPECT_EQ(std::memcmp(copy.planes()->v, record.v, size_t(record.uStride) * 4 + 16), 0);
    int32_t matrix = -1;
    uint8_t full = 9;
    copy.getColorMode(&matrix, &full);
    EXPECT_EQ(matrix, 1);
    EXPECT_EQ(full, 0);

    FramePlanes empty = record;
    empty.rows = 0;
    VideoFrame none(nullptr, 8, 8, kFramePlanar420, 16);
    EXPECT_FALSE(none.copyFrom(&empty));
    EXPECT_EQ(none.planes()->y, nullptr);
    EXPECT_FALSE(none.copyFrom(nullptr));
    EXPECT_FALSE(none.wrap(nullptr));

    VideoFrame wrapped(nullptr, 20, 10, kFramePlanar420, 16);
    wrapped.lockPlanes();
    ASSERT_TRUE(wrapped.wrap(&record));
    EXPECT_EQ(wrapped.planes()->y, record.y);
    EXPECT_FALSE(wrapped.ownsPixels());
    EXPECT_EQ(wrapped.lockCount(), 0);
}

TEST(VideoFrame, ColourModeChanges) {
    VideoFrame frame(nullptr, 8, 8, kFramePlanar420, 16);
    int32_t matrix = 0;
    uint8_t full = 0;
    frame.getColorMode(&matrix, &full);
    EXPECT_EQ(matrix, -1);
    EXPECT_EQ(full, 1);
    EXPECT_TRUE(frame.setColorMode(-1, 1));
    frame.getColorMode(&matrix, &full);
    EXPECT_EQ(matrix, 0);
    EXPECT_EQ(full, 1);
}

// A target twice as tall as the source region repeats each converted row; columns sample the
// converted row at the nearest position; the converter follows the frame's colour mode.
TEST_F(VideoFrameDraw, DrawRepeatsRowsAndFollowsColourMode) {
    PatternFrame pattern(16, 8, 1, m_engine);
    VideoFrame& frame = pattern.frame;
    ASSERT_TRUE(frame.setColorMode(1, 0));
    std::vector<uint32_t> pixels(32 * 16, 0);
    DrawTarget target;
    target.pixels = pixels.data();
    target.stride = 32 * 4;
    target.width = 40;  // more than the stride holds: lowered to 32
    target.rows = 16;
    target.srcWidth = target.srcHeight = 65536;
    ASSERT_TRUE(frame.drawTo(&target));
    EXPECT_EQ(target.width, 32);
    ASSERT_NE(frame.converter(), nullptr);
    EXPECT_EQ(frame.converter()->matrix(), 1);
    EXPECT_FALSE(frame.converter()->fullRange());
    ColourConverter reference;
    reference.setMatrix(1, false);
    const FramePlanes* p = frame.planes();
    for (int32_t i = 0; i < 16; ++i)
        for (int32_t j = 0; j < 32; ++j) {
            const int32_t s = i / 2, x = j / 2;
            ASSERT_EQ(pixels[size_t(i) * 32 + j],
                      reference.pixel(p->y[s * p->yStride + x], p->u[(s / 2) * p->uStride + x / 2],
                                      p->v[(s / 2) * p->vStride + x / 2]))
                << i << "," << j;
        }
    EXPECT_EQ(frame.lockCount(), 0);
    frame.setColorMode(3, 1);
    EXPECT_EQ(frame.converter()->matrix(), 3);
}

// A display size larger than the decoded picture: the span is cut to the picture, never read
// or written past the frame's planes or its row buffer.
TEST_F(VideoFrameDraw, DrawSpanBeyondThePicture) {
    PatternFrame pattern(16, 8, 1, m_engine);
    pattern.frame.setDisplaySize(64, 32);
    std::vector<uint32_t> pixels(64 * 4, 0);
    DrawTarget target;
    target.pixels = pixels.data();
    target.stride = 64 * 4;
    target.width = 64;
    target.rows = 4;
    target.srcWidth = target.srcHeight = 65536;
    ASSERT_TRUE(pattern.frame.drawTo(&target));
    EXPECT_EQ(pixels[63], 0xFF000000u);  // beyond the 16 decoded columns
    target.srcWidth = 0;
    EXPECT_FALSE(pattern.frame.drawTo(&target));
}

TEST(VideoFrame, DrawWithoutConverter) {
    MediaEngine* engine = MediaEngine::instance();
    MediaEngine::setComponentConstructor(kColourConverterType, nullptr);
    VideoFrame frame(engine, 8, 8, kFramePlanar420, 16);
    uint32_t pixels[64];
    DrawTarget target{pixels, 32, 8, 8, 0, 0, 0, 65536, 65536};
    EXPECT_FALSE(frame.drawTo(&target));
    engine->release();
}

// The decoder's helper: a frame of the factory with the planes copied, or referred to.
TEST(VideoFrame, MakeVideoFrameThroughAFactory) {
    struct Factory : VideoFrameFactory {
        VideoFrameBase* createFrame(int32_t w, int32_t h, int32_t format, int32_t alignment, int32_t flag) override {
            EXPECT_EQ(format, 3);
            EXPECT_EQ(alignment, 32);
            EXPECT_EQ(flag, 0);
            return refuse ? nullptr : new VideoFrame(nullptr, w, h, format, alignment);
        }
        bool refuse = false;
    } factory;
    PatternFrame source(32, 16);
    FramePlanes record = *source.frame.planes();
    record.rows = 99;
    VideoFrameBase* copied = makeVideoFrame(&record, &factory, 32, 16, false);
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(record.rows, 16);
    EXPECT_NE(copied->planes()->y, record.y);
    EXPECT_EQ(std::memcmp(copied->planes()->y, record.y, size_t(record.yStride) * 16), 0);
    delete copied;
    VideoFrameBase* wrapped = makeVideoFrame(&record, &factory, 32, 16, true);
    ASSERT_NE(wrapped, nullptr);
    EXPECT_EQ(wrapped->planes()->y, record.y);
    delete wrapped;
    factory.refuse = true;
    EXPECT_EQ(makeVideoFrame(&record, &factory, 32, 16, false), nullptr);
}
