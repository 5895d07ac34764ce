// Bitmap fills of video bitmaps (format 6, no pixels of their own): the pictures read through the
// video source, beside the same picture as a 32-bit bitmap; the scratch rows of the painting
// threads; a shrunk row averaged down by pairs.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "core/BackgroundThreadPool.h"
#include "core/raster/BitmapFill.h"
#include "core/raster/MemoryCanvas.h"
#include "core/raster/RRaster.h"
#include "core/raster/VideoSource.h"
#include "core/raster/testing/RasterCompare.h"

namespace {

constexpr int32_t kOne = 0x10000;
constexpr int32_t kSlots = VideoSource::kPaintThreads + 1;

// A picture of opaque pixels that all differ, held by a source as a decoder's would be, counting
// the rows it is asked to read.
class PictureSource final : public VideoSource {
public:
    PictureSource(int32_t width, int32_t height) : m_width(width), m_height(height) {
        m_pixels.resize(static_cast<size_t>(width) * height);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                m_pixels[static_cast<size_t>(y) * width + x] =
                    0xFF000000u | ((x * 41 + 9) % 256) << 16 | ((y * 23 + 1) % 256) << 8 | ((x * y * 7) % 256);
    }
    uint32_t At(int32_t x, int32_t y) const {
        if (x < 0 || y < 0 || x >= m_width || y >= m_height) return kOutsidePixel;
        return m_pixels[static_cast<size_t>(y) * m_width + x];
    }
    bool ReadPixel(int32_t x, int32_t y, uint32_t* out) override {
        if (!hasPicture) return false;
        *out = At(x, y);
        return true;
    }
    bool ReadRow(int32_t u, int32_t v, int32_t count, uint32_t* out) override {
        if (!hasPicture) return false;
        rowsRead.fetch_add(1, std::memory_order_relaxed);
        for (int32_t i = 0; i < count; ++i) out[i] = At((u >> 16) + i, v >> 16);
        return true;
    }
    uint8_t* GetScratchRow(int32_t bytes, int32_t thread) override {
        const int32_t slot = thread + 1;
        if (slot < 0 || slot >= kSlots) return nullptr;
        if (static_cast<int32_t>(m_rows[slot].size()) < bytes) {
            m_rows[slot].assign(static_cast<size_t>(bytes), 0);
            m_keys[slot] = kNoRow, m_counts[slot] = 0;
        }
        return m_rows[slot].data();
    }
    bool CheckRow(int32_t key, int32_t count, int32_t thread) override {
        const int32_t slot = thread + 1;
        if (slot < 0 || slot >= kSlots) return true;
        if (key != kNoRow && key == m_keys[slot] && m_counts[slot] >= count) return false;
        m_keys[slot] = key, m_counts[slot] = count;
        return true;
    }
    bool IsOpaque() const override { return hasPicture; }

    // The same picture as a 32-bit bitmap.
    void Into(SBitmap* bitmap) const {
        ASSERT_TRUE(bitmap->AllocBits(SBitmap::kFormat32Bit, m_width, m_height));
        for (int32_t y = 0; y < m_height; ++y)
            std::memcpy(bitmap->GetBits() + y * bitmap->GetRowBytes(), &m_pixels[static_cast<size_t>(y) * m_width],
                        4 * static_cast<size_t>(m_width));
        bitmap->m_allOpaque = true;
    }

    bool hasPicture = true;
    // Paint threads read rows at once.
    std::atomic<int32_t> rowsRead{0};

private:
    int32_t m_width, m_height;
    std::vector<uint32_t> m_pixels;
    std::vector<uint8_t> m_rows[kSlots];
    int32_t m_keys[kSlots] = {kNoRow, kNoRow, kNoRow, kNoRow, kNoRow, kNoRow, kNoRow, kNoRow,
                              kNoRow, kNoRow, kNoRow, kNoRow, kNoRow, kNoRow, kNoRow, kNoRow};
    int32_t m_counts[kSlots] = {};
};

GeomMatrix Inverse(double a, double b, double c, double d, double tx, double ty) {
    auto fixed = [](double value) { return static_cast<int32_t>(std::lround(value * kOne)); };
    GeomMatrix m;
    m.a = fixed(a), m.b = fixed(b), m.c = fixed(c), m.d = fixed(d), m.tx = fixed(tx), m.ty = fixed(ty);
    return m;
}

// The bitmap fill (unsmoothed, clipped) on an off-grid quadrilateral over a grey background, in
// bands on that many background threads when given (the canvas then being size times larger).
int32_t Paint(MemoryCanvas* canvas, SBitmap* bitmap, VideoSource* video, const GeomMatrix& inverse, int32_t aa,
              int32_t threads = 0, int32_t size = 1) {
    const int32_t kW = 48 * size, kH = 30 * size;
    canvas->Allocate(kW, kH);
    std::unique_ptr<BackgroundThreadPool> pool;
    RRaster raster(nullptr);
    if (threads > 0) {
        SetPhysicalCoreCountForTesting(threads + 1);
        pool = std::make_unique<BackgroundThreadPool>(nullptr);
        raster.threadPool = pool.get();
        raster.bandingWork = 0;
    }
    raster.contentVersion = 10;
    raster.Attach(canvas, nullptr, aa);
    raster.ResetEdgeTable();
    const uint8_t grey[3] = {90, 100, 110};
    raster.SetBackground(grey, false, nullptr, 0);
    RFill fill;
    BitmapFillData* data = fill.SetBitmap(bitmap, true, false);
    data->inverse = inverse;
    fill.SetVideoSource(video);
    fill.BuildPaint(&raster);
    REdge edges[2];
    rastertest::AddTrapezoid(&raster, &fill, aa, 2.3 * size, 27.6 * size, 3.4 * size, 7.8 * size, 44.2 * size,
                             38.9 * size, edges);
    raster.Flush();
    if (threads > 0) SetPhysicalCoreCountForTesting(0);
    return raster.lastPaintThreads;
}

// Where nearest pixels are what both read, the source's pictures paint as the same picture's bitmap.
TEST(VideoSourceFill, PicturesPaintAsTheSamePicturesBitmapWhereBothReadNearestPixels) {
    const double c = std::cos(0.4), s = std::sin(0.4);
    const struct {
        const char* name;
        GeomMatrix inverse;
    } matrices[] = {
        {"unscaled, whole pixels", Inverse(1, 0, 0, 1, -2, 1)},
        {"unscaled, shifted", Inverse(1, 0, 0, 1, -7.25, 3.5)},
        {"rotated", Inverse(c / 1.5, -s / 1.5, s / 1.5, c / 1.5, -3, 4)},
        {"mirrored", Inverse(-0.8, 0, 0, 0.9, 30.3, -2)},
    };
    PictureSource source(40, 28);
    SBitmap bitmap;
    source.Into(&bitmap);
    SBitmap video;
    ASSERT_TRUE(video.AllocBits(SBitmap::kFormatSurface, 40, 28));
    for (const auto& m : matrices) {
        for (int32_t aa : {1, 4}) {
            MemoryCanvas expected, painted;
            Paint(&expected, &bitmap, nullptr, m.inverse, aa);
            Paint(&painted, &video, &source, m.inverse, aa);
            int32_t differing = 0;
            for (int32_t y = 0; y < expected.Height(); ++y)
                for (int32_t x = 0; x < expected.Width(); ++x) differing += expected.Pixel(x, y) != painted.Pixel(x, y);
            EXPECT_EQ(differing, 0) << m.name << " at " << aa;
            EXPECT_NE(painted.Pixel(24, 15), 0xFF6E645Au) << m.name << ": the picture shows";
        }
    }
    // Without a decoded picture nothing shows over the background.
    source.hasPicture = false;
    MemoryCanvas blank;
    Paint(&blank, &video, &source, matrices[0].inverse, 4);
    EXPECT_EQ(blank.Pixel(24, 15), 0xFF6E645Au);
}

// A source row drawn at a quarter of its width is halved twice by pair averages (rounding up), and
// a thread reads a row once for every run of it, each thread into its own scratch row.
TEST(VideoSourceFill, ShrunkRowsAverageByPairsReadingEachRowOncePerThread) {
    constexpr int32_t kSourceW = 1920, kOut = 480;
    PictureSource source(kSourceW, 4);
    SBitmap video;
    ASSERT_TRUE(video.AllocBits(SBitmap::kFormatSurface, kSourceW, 4));
    RRaster owner(nullptr), child(nullptr);
    child.threadIndex = 3;
    BitmapSampler sampler;
    sampler.bitmap = &video;
    sampler.du = 4 * kOne;
    sampler.video = &source;
    auto half = [](uint32_t a, uint32_t b) { return (a | b) - (((a ^ b) >> 1) & 0x7F7F7F7Fu); };
    std::vector<uint32_t> out(kOut);
    for (RRaster* raster : {&owner, &owner, &child, &owner}) {
        sampler.raster = raster;
        int32_t position[2] = {0, 2 * kOne};
        ConvertSource(&sampler, position, kOut, out.data());
        EXPECT_EQ(position[0], kSourceW * kOne);
        for (int32_t i = 0; i < kOut; ++i) {
            const uint32_t expected = half(half(source.At(4 * i, 2), source.At(4 * i + 1, 2)),
                                           half(source.At(4 * i + 2, 2), source.At(4 * i + 3, 2)));
            ASSERT_EQ(out[i], expected) << i;
        }
    }
    // The owner's row was read once, the child's once.
    EXPECT_EQ(source.rowsRead, 2);
    // Nearest pixels of the same row come from the cached row too; another row is read.
    std::vector<RPixel> span(kOut);
    sampler.raster = &owner;
    int32_t position[2] = {0, 2 * kOne};
    SampleNearestSource(&sampler, position, kOut, span.data());
    EXPECT_EQ(source.rowsRead, 2);
    EXPECT_EQ(span[7].lane[RPixel::kRed], (source.At(28, 2) >> 16) & 0xFF);
    position[0] = 0, position[1] = 3 * kOne;
    SampleNearestSource(&sampler, position, kOut, span.data());
    EXPECT_EQ(source.rowsRead, 3);
    // A run spreading wider than any picture reads its pixels one by one.
    sampler.du = 0x7FFF0000;
    position[0] = 0, position[1] = kOne;
    SampleNearestSource(&sampler, position, 2, span.data());
    EXPECT_EQ(source.rowsRead, 3);
    EXPECT_EQ(span[0].lane[RPixel::kGreen], (source.At(0, 1) >> 8) & 0xFF);
    EXPECT_EQ(span[1].lane[RPixel::kAlpha], 255);  // outside: opaque black
    EXPECT_EQ(span[1].lane[RPixel::kRed], 0);
}

// Bands painted on background threads read the picture each through its own scratch row, and
// paint what one thread paints.
TEST(VideoSourceFill, BandsOnThreadsPaintAsOneThread) {
    PictureSource source(300, 200);
    SBitmap video;
    ASSERT_TRUE(video.AllocBits(SBitmap::kFormatSurface, 300, 200));
    // Shrunk and stretched: runs through the scratch rows, interpolated along x.
    for (const GeomMatrix& inverse : {Inverse(1.7, 0, 0, 1.3, 0.5, 0.25), Inverse(0.45, 0, 0, 0.6, 3, 1)}) {
        MemoryCanvas one, banded;
        Paint(&one, &video, &source, inverse, 4, 0, 4);
        const int32_t rowsAlone = source.rowsRead.exchange(0);
        EXPECT_GT(Paint(&banded, &video, &source, inverse, 4, 4, 4), 0);
        EXPECT_GT(source.rowsRead.exchange(0), 0);
        EXPECT_GT(rowsAlone, 0);
        int32_t differing = 0;
        for (int32_t y = 0; y < one.Height(); ++y)
            for (int32_t x = 0; x < one.Width(); ++x) differing += one.Pixel(x, y) != banded.Pixel(x, y);
        EXPECT_EQ(differing, 0);
    }
}

}  // namespace
