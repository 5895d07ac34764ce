// The deblocking filter against golden pictures computed here from its formulas in double
// precision, on planes that libjpeg itself decodes from cjpeg output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "JpegTestImages.h"
#include "core/sobject/SBitmap.h"
#include "core/splay/SParser.h"
#include "platform/generic/genericjpeg/JpegDeblock.h"
#include "platform/generic/genericjpeg/JpegDecoder.h"

using namespace jpegtest;

namespace {

// The correction of a step d for threshold t: d itself below c = min(t / 4, 127), falling to 0
// at 2c, nothing for t below 4.
double Correction(double d, int threshold) {
    if (threshold < 4) return 0;
    const double c = std::min(std::trunc(threshold / 4.0), 127.0);
    const double size = std::fabs(d);
    if (size < c) return d;
    if (size < 2 * c) return std::copysign(2 * c - size, d);
    return 0;
}

struct Plane {
    int stride = 0;  // columns
    int rows = 0;
    std::vector<double> v;
    double& at(int row, int column) { return v[static_cast<size_t>(row) * stride + column]; }
};

// The edges across the columns of every row band but the last; or, with columns set, across the
// rows of every column band but the last.
Plane Smooth(Plane source, int threshold, bool columns) {
    Plane out = source;
    const int bands = (columns ? source.stride : source.rows) / 8;
    const int blocks = (columns ? source.rows : source.stride) / 8;
    auto sample = [&](Plane& p, int line, int along) -> double& {
        return columns ? p.at(along, line) : p.at(line, along);
    };
    for (int line = 0; line < 8 * (bands - 1); ++line)
        for (int t = 8; t < 8 * blocks; t += 8) {
            double a[14];
            for (int k = -7; k <= 6; ++k) a[k + 7] = sample(source, line, t + k);
            int flat = 0;
            for (int k = -4; k <= 2; ++k) flat += a[k + 8] == a[k + 7];
            for (int k = -4; k <= 3; ++k) {
                double value = a[k + 7];
                if (flat >= 6) {
                    const double* p = a + (k + 7);
                    value = std::floor((p[-3] + p[-2] + p[-1] + 2 * p[0] + p[1] + p[2] + p[3] + 4) / 8);
                } else if (k == -1 || k == 0) {
                    const double d = std::floor((a[5] - a[8] + 3 * (a[7] - a[6]) + 4) / 8);
                    const double delta = Correction(d, threshold);
                    value = std::clamp(k == -1 ? a[6] + delta : a[7] - delta, 0.0, 255.0);
                }
                sample(out, line, t + k) = value;
            }
        }
    return out;
}

Plane Deblock(const Plane& plane, int threshold) { return Smooth(Smooth(plane, threshold, false), threshold, true); }

TEST(JpegDeblockTest, GoldenCorrectionAtThreshold40) {
    EXPECT_EQ(Correction(9, 40), 9);
    EXPECT_EQ(Correction(10, 40), 10);
    EXPECT_EQ(Correction(15, 40), 5);
    EXPECT_EQ(Correction(-15, 40), -5);
    EXPECT_EQ(Correction(20, 40), 0);
    EXPECT_EQ(Correction(3, 3), 0);
}

// Random planes, flat ones, steps: the filter's image area equals the golden one.
TEST(JpegDeblockTest, PlaneMatchesGoldenFilter) {
    const int blocksAcross = 7;
    const int blocksDown = 5;
    const int stride = 8 * blocksAcross;
    const int rows = 8 * blocksDown;
    uint32_t state = 5;
    for (int kind = 0; kind < 4; ++kind)
        for (int threshold : {0, 3, 4, 40, 130, 600, 100000}) {
            SCOPED_TRACE(kind);
            SCOPED_TRACE(threshold);
            std::vector<uint8_t> plane(static_cast<size_t>(stride * rows));
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < stride; ++x) {
                    state = state * 1664525u + 1013904223u;
                    const int noise = static_cast<int>(state >> 24);
                    const int blocky = 30 * ((x / 8 + y / 8) % 5) + 40;
                    const int value = kind == 0 ? noise : kind == 1 ? 77 : kind == 2 ? blocky : blocky + (noise & 7);
                    plane[static_cast<size_t>(y * stride + x)] = static_cast<uint8_t>(value);
                }
            Plane golden{stride, rows, std::vector<double>(plane.begin(), plane.end())};
            golden = Deblock(golden, threshold);
            std::vector<uint8_t> scratch(plane.size());
            JpegDeblockPlane(stride, blocksAcross, blocksDown, plane.data(), scratch.data(), threshold);
            // The image lies 8 in from the top and left and at least 16 away from the far edges.
            for (int y = 8; y < rows - 16; ++y)
                for (int x = 8; x < stride - 16; ++x) {
                    const uint8_t v = plane[static_cast<size_t>(y * stride + x)];
                    ASSERT_EQ(v, golden.at(y, x)) << x << "," << y;
                    // A constant plane comes out unchanged.
                    if (kind == 1) ASSERT_EQ(v, 77);
                }
        }
}

// The vector filter writes the same plane as the scalar one, borders included, for every
// correction strength from none to the largest and planes of one to a few blocks.
TEST(JpegDeblockTest, VectorFilterMatchesTheScalarOne) {
    uint32_t state = 11;
    for (const auto& [across, down] : {std::pair{1, 1}, std::pair{2, 1}, std::pair{1, 3}, std::pair{9, 6}})
        for (int kind = 0; kind < 3; ++kind)
            for (int threshold : {0, 3, 4, 7, 40, 130, 508, 600, 100000}) {
                SCOPED_TRACE(testing::Message()
                             << across << "x" << down << " kind " << kind << " threshold " << threshold);
                const int stride = 8 * across;
                std::vector<uint8_t> plane(static_cast<size_t>(stride * 8 * down));
                for (size_t i = 0; i < plane.size(); ++i) {
                    state = state * 1664525u + 1013904223u;
                    const int x = static_cast<int>(i) % stride, y = static_cast<int>(i) / stride;
                    const int blocky = 50 * ((x / 8 + y / 8) % 5) + (kind == 2 ? 0 : 3);
                    plane[i] =
                        static_cast<uint8_t>(kind == 0 ? state >> 24 : blocky + ((state >> 24) & (kind == 1 ? 1 : 15)));
                }
                std::vector<uint8_t> vector = plane, scalar = plane;
                std::vector<uint8_t> scratchVector(plane.size(), 9), scratchScalar(plane.size(), 9);
                JpegDeblockPlane(stride, across, down, vector.data(), scratchVector.data(), threshold);
                JpegDeblockPlaneScalar(stride, across, down, scalar.data(), scratchScalar.data(), threshold);
                EXPECT_EQ(vector, scalar);
                EXPECT_EQ(scratchVector, scratchScalar);
            }
}

// The vector colour conversion gives the scalar pixels: every chroma pair at the extremes and
// widths that leave a tail.
TEST(JpegDeblockTest, VectorColourConversionMatchesTheScalarOne) {
    for (int width : {1, 7, 8, 13, 64}) {
        const int stride = 8 * ((width + 7) / 8) + 16, rows = 256 + 16;
        const int64_t planeBytes = int64_t{stride} * rows;
        std::vector<uint8_t> planes(static_cast<size_t>(3 * planeBytes));
        uint32_t state = 3;
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < stride; ++x) {
                const size_t at = static_cast<size_t>(y * stride + x);
                state = state * 1664525u + 1013904223u;
                planes[at] = static_cast<uint8_t>(y % 2 ? state >> 24 : (x % 2) * 255);
                planes[static_cast<size_t>(planeBytes) + at] = static_cast<uint8_t>(y);
                planes[static_cast<size_t>(2 * planeBytes) + at] = static_cast<uint8_t>(x * 37 + (state >> 28));
            }
        const int height = rows - 16, rowBytes = 4 * width + 4;
        std::vector<uint8_t> vector(static_cast<size_t>(rowBytes * height), 1), scalar = vector;
        JpegPlanesToPixels(planes.data(), 3, stride, planeBytes, vector.data(), rowBytes, width, height);
        JpegPlanesToPixelsScalar(planes.data(), 3, stride, planeBytes, scalar.data(), rowBytes, width, height);
        EXPECT_EQ(vector, scalar) << "width " << width;
    }
}

TEST(JpegDeblockTest, ThresholdsFromTableSums) {
    int32_t t0 = 0;
    int32_t t1 = 0;
    JpegDeblockThresholds(1000, 2000, 256, &t0, &t1);
    EXPECT_EQ(t0, 1000 * 256 / 16384);
    EXPECT_EQ(t1, (t0 + 2000) * 256 / 16384);
    JpegDeblockThresholds(-1, -1, 256, &t0, &t1);
    EXPECT_EQ(t0, 0);
    EXPECT_EQ(t1, 0);
    JpegDeblockThresholds(64 * 255, -1, 1024, &t0, &t1);
    EXPECT_EQ(t1, t0);
    // 16-bit tables at full strength: the product needs more than 32 bits.
    JpegDeblockThresholds(64 * 65535, 64 * 65535, 65535, &t0, &t1);
    EXPECT_EQ(t0, static_cast<int32_t>(int64_t{64} * 65535 * 65535 / 16384));
    EXPECT_GT(t1, t0);
}

// The golden decode: libjpeg's samples in the decoder's padded planes, the golden filter with
// thresholds from the stream's tables, the conversion in doubles.
Picture GoldenDecode(const std::string& jpeg, uint16_t strength) {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = cinfo.jpeg_color_space;
    jpeg_start_decompress(&cinfo);
    const int width = static_cast<int>(cinfo.output_width);
    const int height = static_cast<int>(cinfo.output_height);
    const int components = cinfo.output_components;
    const int stride = 8 * ((width + 31) / 8);
    const int rows = 8 * ((height + 31) / 8);
    std::vector<Plane> planes(static_cast<size_t>(components),
                              Plane{stride, rows, std::vector<double>(static_cast<size_t>(stride * rows))});
    std::vector<uint8_t> row(static_cast<size_t>(width * components));
    while (cinfo.output_scanline < cinfo.output_height) {
        const int y = static_cast<int>(cinfo.output_scanline);
        JSAMPROW pointers[1] = {row.data()};
        jpeg_read_scanlines(&cinfo, pointers, 1);
        for (int c = 0; c < components; ++c)
            for (int x = 0; x < stride; ++x)
                planes[c].at(y + 8, x) = row[static_cast<size_t>(std::clamp(x - 8, 0, width - 1) * components + c)];
    }
    for (auto& plane : planes)
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < stride; ++x) plane.at(y, x) = plane.at(std::clamp(y, 8, height + 7), x);
    auto sum = [&](int table) {
        double total = 0;
        for (int i = 0; i < 64; ++i) total += cinfo.quant_tbl_ptrs[table]->quantval[i];
        return total;
    };
    const double t0 = std::trunc(sum(0) * strength / 16384);
    const double t1 = cinfo.quant_tbl_ptrs[1] != nullptr ? std::trunc((t0 + sum(1)) * strength / 16384) : t0;
    for (int c = 0; c < components; ++c) planes[c] = Deblock(planes[c], static_cast<int>(c == 0 ? t0 : t1));
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);

    Picture picture{width, height, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double luma = planes[0].at(y + 8, x + 8);
            if (components == 1) {
                picture.pixels.push_back(0xFF000000u | static_cast<uint32_t>(luma) * 0x010101u);
                continue;
            }
            const double u = planes[1].at(y + 8, x + 8) - 128;
            const double v = planes[2].at(y + 8, x + 8) - 128;
            auto channel = [](double value) { return static_cast<uint32_t>(std::max(std::min(value, 255.0), 0.0)); };
            const uint32_t r = channel(luma + std::floor(v * 91881 / 65536));
            const uint32_t g = channel(luma - std::floor((u * 22554 + v * 46802) / 65536));
            const uint32_t b = channel(luma + std::floor(u * 116130 / 65536));
            picture.pixels.push_back(0xFF000000u | r << 16 | g << 8 | b);
        }
    return picture;
}

TEST(JpegDeblockTest, DecodeMatchesGoldenPictures) {
    struct Case {
        const char* name;
        std::vector<std::string> cjpeg;
        int width;
        int height;
        uint16_t caller;
        int hint;  // -1: none
        uint16_t effective;
    };
    const Case cases[] = {
        {"YCbCr 4:2:0 at 1.0", {"-quality", "20"}, 61, 45, 256, -1, 256},
        {"YCbCr 4:4:4 at 4.0", {"-quality", "10", "-sample", "1x1"}, 40, 40, 1024, -1, 1024},
        {"grey at 2.0", {"-grayscale", "-quality", "15"}, 50, 27, 512, -1, 512},
        {"hint 0.5 alone", {"-quality", "25"}, 33, 65, 0, 128, 128},
        {"one pixel", {"-quality", "50"}, 1, 1, 256, -1, 256},
        {"progressive", {"-progressive", "-quality", "20"}, 70, 30, 700, -1, 700},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> command = {"/usr/bin/cjpeg"};
        command.insert(command.end(), c.cjpeg.begin(), c.cjpeg.end());
        std::string jpeg = RunTool(command, MakePpm(c.width, c.height, 21));
        if (c.hint >= 0) jpeg = WithHint(jpeg, static_cast<uint16_t>(c.hint));
        SParser parser;
        parser.Attach(reinterpret_cast<const uint8_t*>(jpeg.data()), 0, static_cast<int32_t>(jpeg.size()));
        JpegDecoder decoder;
        JpegDecoder::Clear(&decoder);
        ASSERT_TRUE(JpegDecoder::Attach(&decoder, &parser));
        SBitmap bitmap;
        ASSERT_TRUE(JpegDecoder::Decode(&decoder, &bitmap, nullptr, c.caller));
        JpegDecoder::Destroy(&decoder);
        const Picture ours = FromBitmap(bitmap);
        const Picture golden = GoldenDecode(jpeg, c.effective);
        ASSERT_EQ(ours.width, golden.width);
        ASSERT_EQ(ours.height, golden.height);
        for (size_t i = 0; i < ours.pixels.size(); ++i)
            ASSERT_EQ(ours.pixels[i], golden.pixels[i]) << i % ours.width << "," << i / ours.width;
    }
}

TEST(JpegDeblockTest, MidGreyStaysMidGrey) {
    std::vector<uint8_t> planes(3 * 40 * 40, 128);
    std::vector<uint8_t> pixels(4);
    JpegPlanesToPixels(planes.data(), 3, 40, 40 * 40, pixels.data(), 4, 1, 1);
    EXPECT_EQ(pixels, (std::vector<uint8_t>{128, 128, 128, 255}));
}

}  // namespace
