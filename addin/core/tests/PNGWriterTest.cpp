#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "core/PlayerHost/Canvas.h"
#include "core/PlayerHost/PNGWriter.h"
#include "platform/testing/TempFolder.h"

namespace {

// Pixels in memory, bytes blue, green, red, alpha.
class TestCanvas : public Canvas {
public:
    TestCanvas(int width, int height, int format)
        : Canvas(nullptr, width, height, static_cast<uint32_t>(format), kFlagCpuPixels), width(width), height(height),
          pixels(width * height * 4) {
        SetBits(pixels.data());
        SetRowBytes(width * 4);
    }
    bool HasBits() override { return true; }
    bool LockBitsImpl() override { return !refuseLock; }
    void Set(int x, int y, uint8_t b, uint8_t g, uint8_t r, uint8_t a) {
        uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
        p[0] = b, p[1] = g, p[2] = r, p[3] = a;
    }
    SRECT All() const {
        SRECT rect;
        rect.xmin = 0, rect.xmax = width, rect.ymin = 0, rect.ymax = height;
        return rect;
    }
    int width, height;
    std::vector<uint8_t> pixels;
    bool refuseLock = false;
};

// Fails its Nth write.
class FailingStream : public PNGByteArrayStream {
public:
    FailingStream(std::vector<uint8_t>& bytes, int failAt) : PNGByteArrayStream(bytes, 0), m_failAt(failAt) {}
    bool Write(const void* b, uint32_t n) override { return ++writes != m_failAt && PNGByteArrayStream::Write(b, n); }
    int writes = 0;

private:
    int m_failAt;
};

std::vector<uint8_t> Encode(TestCanvas& canvas, bool fast, uint32_t offset = 0) {
    std::vector<uint8_t> bytes(offset, 0xEE);
    PNGByteArrayStream stream(bytes, offset);
    EXPECT_TRUE(PNGWriter::Encode(canvas, canvas.All(), stream, fast));
    EXPECT_EQ(canvas.LockCount(), 0);
    return std::vector<uint8_t>(bytes.begin() + offset, bytes.end());
}

uint32_t BigEndian(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// The decompressed image data: the filter byte and bytes of every row.
std::vector<uint8_t> Inflate(const std::vector<uint8_t>& png) {
    std::vector<uint8_t> compressed;
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t length = BigEndian(&png[at]);
        if (std::string(png.begin() + at + 4, png.begin() + at + 8) == "IDAT")
            compressed.insert(compressed.end(), png.begin() + at + 8, png.begin() + at + 8 + length);
        at += 12 + length;
    }
    std::vector<uint8_t> out(1 << 20);
    uLongf size = out.size();
    EXPECT_EQ(uncompress(out.data(), &size, compressed.data(), compressed.size()), Z_OK);
    out.resize(size);
    return out;
}

TEST(PNGWriterTest, LibpngDecodesTheUnpremultipliedPixels) {
    std::mt19937 random(3);
    for (bool fast : {false, true}) {
        TestCanvas canvas(37, 23, Canvas::kFormatPremultipliedAlpha);
        for (int y = 0; y < canvas.height; ++y)
            for (int x = 0; x < canvas.width; ++x) {
                const uint8_t a = static_cast<uint8_t>(random() % 4 == 0 ? 255 : random() % 256);
                const auto c = [&] { return static_cast<uint8_t>(a == 0 ? 0 : random() % (a + 1)); };
                canvas.Set(x, y, c(), c(), c(), a);
            }
        const std::vector<uint8_t> png = Encode(canvas, fast, 1000);
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        ASSERT_NE(png_image_begin_read_from_memory(&image, png.data(), png.size()), 0) << image.message;
        image.format = PNG_FORMAT_RGBA;
        std::vector<uint8_t> decoded(PNG_IMAGE_SIZE(image));
        ASSERT_NE(png_image_finish_read(&image, nullptr, decoded.data(), 0, nullptr), 0) << image.message;
        ASSERT_EQ(image.width, 37u);
        for (int i = 0; i < canvas.width * canvas.height; ++i) {
            const uint8_t* p = &canvas.pixels[i * 4];
            const uint8_t a = p[3];
            const auto expect = [a](uint8_t c) {
                return a == 0 || a == 255 ? c : static_cast<uint8_t>(std::min(255, c * 256 / a));
            };
            ASSERT_EQ(decoded[i * 4 + 0], expect(p[2])) << i;
            ASSERT_EQ(decoded[i * 4 + 1], expect(p[1])) << i;
            ASSERT_EQ(decoded[i * 4 + 2], expect(p[0])) << i;
            ASSERT_EQ(decoded[i * 4 + 3], a) << i;
        }
    }
}

TEST(PNGWriterTest, PngcheckFindsNoErrors) {
    TempFolder folder;
    TestCanvas canvas(64, 48, Canvas::kFormatOpaque);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            canvas.Set(x, y, static_cast<uint8_t>(x * 4), static_cast<uint8_t>(y * 5), static_cast<uint8_t>(x ^ y),
                       255);
    const std::vector<uint8_t> png = Encode(canvas, false);
    folder.Write("image.png", std::string(png.begin(), png.end()));
    const std::string command = "pngcheck -v '" + folder.path() + "/image.png' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string report;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) report += buffer;
    EXPECT_EQ(pclose(pipe), 0) << report;
    EXPECT_NE(report.find("No errors detected"), std::string::npos) << report;
    EXPECT_NE(report.find("64 x 48 image, 24-bit RGB"), std::string::npos) << report;
}

TEST(PNGWriterTest, ColourTypeFilterAndLayout) {
    TestCanvas opaque(3, 2, Canvas::kFormatPremultipliedAlpha);
    for (int i = 0; i < 6; ++i) opaque.pixels[i * 4 + 3] = 255;
    const std::vector<uint8_t> best = Encode(opaque, false);
    const std::vector<uint8_t> fast = Encode(opaque, true);
    EXPECT_EQ(best[25], 2);  // colour type in IHDR
    EXPECT_EQ(fast[25], 6);
    // A row of zeros keeps filter None; each row is its filter byte and the pixels.
    const std::vector<uint8_t> rows = Inflate(best);
    ASSERT_EQ(rows.size(), 2u * (1 + 9));
    EXPECT_EQ(rows[0], 0);
    EXPECT_EQ(rows[10], 0);
    const std::vector<uint8_t> iend(best.end() - 12, best.end());
    EXPECT_EQ(iend, (std::vector<uint8_t>{0, 0, 0, 0, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82}));
    // The IDAT length is what lies between it and its CRC.
    EXPECT_EQ(BigEndian(&best[33]) + 33 + 12 + 12, best.size());

    TestCanvas one(1, 1, Canvas::kFormatPremultipliedAlpha);
    one.Set(0, 0, 0, 0, 64, 128);
    EXPECT_EQ(Inflate(Encode(one, false)), (std::vector<uint8_t>{0, 128, 0, 0, 128}));
    one.Set(0, 0, 9, 8, 7, 0);
    EXPECT_EQ(Inflate(Encode(one, true)), (std::vector<uint8_t>{0, 7, 8, 9, 0}));
    TestCanvas rgb(1, 1, Canvas::kFormatOpaque);
    rgb.Set(0, 0, 1, 2, 3, 0);
    EXPECT_EQ(Inflate(Encode(rgb, false)), (std::vector<uint8_t>{0, 3, 2, 1}));
}

TEST(PNGWriterTest, EveryFailureIsReported) {
    TestCanvas canvas(40, 40, Canvas::kFormatOpaque);
    std::mt19937 random(5);
    for (auto& b : canvas.pixels) b = static_cast<uint8_t>(random());
    std::vector<uint8_t> bytes;
    FailingStream counting(bytes, -1);
    ASSERT_TRUE(PNGWriter::Encode(canvas, canvas.All(), counting, false));
    const int writes = counting.writes;
    ASSERT_GT(writes, 8);
    for (int failAt = 1; failAt <= writes; ++failAt) {
        std::vector<uint8_t> out;
        FailingStream failing(out, failAt);
        EXPECT_FALSE(PNGWriter::Encode(canvas, canvas.All(), failing, false)) << failAt;
        EXPECT_EQ(canvas.LockCount(), 0);
    }
    canvas.refuseLock = true;
    EXPECT_FALSE(PNGWriter::Encode(canvas, canvas.All(), counting, false));
    canvas.refuseLock = false;
    TestCanvas unknown(canvas.width, canvas.height, 2);
    EXPECT_FALSE(PNGWriter::Encode(unknown, unknown.All(), counting, false));
    EXPECT_EQ(unknown.LockCount(), 0);
    EXPECT_EQ(canvas.LockCount(), 0);
}

}  // namespace
