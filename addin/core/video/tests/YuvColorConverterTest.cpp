// The decoder colour converter beside ffmpeg's libswscale: the same planar pictures converted
// with each matrix and range give the same B, G, R, A rows within rounding; the converter follows
// the image's colour space; rows that do not fit are refused.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/video/YuvColorConverter.h"
#include "core/video/YuvImage.h"

namespace {

constexpr int32_t kWidth = 32;
constexpr int32_t kHeight = 8;

// A luma ramp over all limited-range levels with one chroma pair: swscale interpolates chroma
// between samples where the converter repeats them, so the chroma is the same everywhere.
void Fill(YuvImage& image, uint8_t u, uint8_t v) {
    ASSERT_TRUE(image.SetFormat(1, kWidth, kHeight, 16, 0, 0, 0));
    YuvPlaneSet planes = image.Modify();
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x)
            planes.y[y * planes.strideY + x] = static_cast<uint8_t>(16 + (x * 7 + y * 29) % 220);
    for (int32_t y = 0; y < kHeight / 2; ++y)
        for (int32_t x = 0; x < kWidth / 2; ++x) {
            planes.u[y * planes.strideUV + x] = u;
            planes.v[y * planes.strideUV + x] = v;
        }
}

// ffmpeg's conversion of the image's planes to bgra, or empty when ffmpeg cannot run.
std::vector<uint8_t> FfmpegBgra(const YuvImage& image, const char* matrix, const char* range) {
    char folder[] = "/tmp/yuvconvXXXXXX";
    if (mkdtemp(folder) == nullptr) return {};
    std::string in = std::string(folder) + "/in.yuv";
    std::string out = std::string(folder) + "/out.bgra";
    {
        std::ofstream file(in, std::ios::binary);
        const YuvPlaneSet& p = image.planes();
        for (int32_t y = 0; y < kHeight; ++y) file.write(reinterpret_cast<const char*>(p.y + y * p.strideY), kWidth);
        for (const uint8_t* plane : {p.u, p.v})
            for (int32_t y = 0; y < kHeight / 2; ++y)
                file.write(reinterpret_cast<const char*>(plane + y * p.strideUV), kWidth / 2);
    }
    std::string command = "ffmpeg -v error -nostdin -f rawvideo -pix_fmt yuv420p -s " + std::to_string(kWidth) + "x" +
                          std::to_string(kHeight) + " -i '" + in + "' -sws_flags accurate_rnd+full_chroma_int" +
                          " -vf scale=in_color_matrix=" + matrix + ":in_range=" + range +
                          ",format=bgra -f rawvideo -y '" + out + "' 2>/dev/null";
    std::vector<uint8_t> bytes;
    if (std::system(command.c_str()) == 0) {
        std::ifstream file(out, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    unlink(in.c_str());
    unlink(out.c_str());
    rmdir(folder);
    return bytes;
}

TEST(YuvColorConverter, ConvertsAsSwscaleDoesForEachMatrixAndRange) {
    struct Case {
        int32_t matrix;
        bool fullRange;
        const char* peerMatrix;
        const char* peerRange;
    };
    const Case cases[] = {
        {YuvColorConverter::kBT601, false, "bt601", "tv"},         {YuvColorConverter::kBT601, true, "bt601", "pc"},
        {YuvColorConverter::kBT709, false, "bt709", "tv"},         {YuvColorConverter::kBT709, true, "bt709", "pc"},
        {YuvColorConverter::kSmpte240M, false, "smpte240m", "tv"}, {YuvColorConverter::kFcc, true, "fcc", "pc"}};
    const uint8_t chroma[][2] = {{128, 128}, {60, 200}, {220, 40}};
    for (const Case& c : cases) {
        for (const auto& uv : chroma) {
            SCOPED_TRACE(std::string(c.peerMatrix) + " " + c.peerRange + " u=" + std::to_string(uv[0]) +
                         " v=" + std::to_string(uv[1]));
            YuvImage image;
            Fill(image, uv[0], uv[1]);
            image.SetColorSpace(c.matrix, c.fullRange);
            std::vector<uint8_t> peer = FfmpegBgra(image, c.peerMatrix, c.peerRange);
            if (peer.empty()) GTEST_SKIP() << "ffmpeg did not run";
            ASSERT_EQ(peer.size(), static_cast<size_t>(kWidth * kHeight * 4));
            std::vector<uint8_t> ours(peer.size());
            ASSERT_TRUE(image.GetConverter()->Convert(image.planes(), kWidth, 0, kHeight, ours.data(), kWidth * 4));
            int worst = 0;
            for (size_t i = 0; i < ours.size(); ++i) worst = std::max(worst, std::abs(ours[i] - peer[i]));
            EXPECT_LE(worst, 2);
        }
    }
}

TEST(YuvColorConverter, FollowsTheColorSpaceAndRefusesRowsThatDoNotFit) {
    YuvImage image;
    Fill(image, 90, 160);
    const YuvColorConverter* first = image.GetConverter();
    EXPECT_EQ(first->matrix(), 0);
    image.SetColorSpace(-1, false);  // the same space: the converter stays
    EXPECT_EQ(image.GetConverter(), first);
    image.SetColorSpace(1, true);
    EXPECT_EQ(image.GetConverter()->matrix(), 1);
    EXPECT_TRUE(image.GetConverter()->fullRange());

    // The lower half on its own is the lower half of the whole.
    std::vector<uint8_t> whole(kWidth * kHeight * 4), half(kWidth * kHeight * 2);
    const YuvColorConverter* converter = image.GetConverter();
    ASSERT_TRUE(converter->Convert(image.planes(), kWidth, 0, kHeight, whole.data(), kWidth * 4));
    ASSERT_TRUE(converter->Convert(image.planes(), kWidth, kHeight / 2, kHeight / 2, half.data(), kWidth * 4));
    EXPECT_TRUE(std::equal(half.begin(), half.end(), whole.begin() + kWidth * kHeight * 2));

    struct Bad {
        int32_t width, firstRow, rows, rowBytes;
    };
    for (const Bad& b :
         {Bad{kWidth + 1, 0, 1, (kWidth + 1) * 4}, Bad{kWidth, 1, 2, kWidth * 4}, Bad{kWidth, 6, 4, kWidth * 4},
          Bad{kWidth, 0, 1, kWidth * 4 - 1}, Bad{0, 0, 1, 4}, Bad{kWidth, -2, 2, kWidth * 4}}) {
        std::vector<uint8_t> out(static_cast<size_t>(kWidth + 1) * 4 * kHeight, 0xAB);
        EXPECT_FALSE(converter->Convert(image.planes(), b.width, b.firstRow, b.rows, out.data(), b.rowBytes))
            << b.width << " " << b.firstRow << " " << b.rows << " " << b.rowBytes;
        EXPECT_EQ(out[0], 0xAB);
    }
}

// Rows converted many pixels at once equal each pixel pair converted on its own (a width below
// eight takes the pixel loop): every level of each plane, an odd width, with and without alpha,
// for every matrix in both ranges.
TEST(YuvColorConverter, WholeRowsGiveThePixelsOfPairsConvertedAlone) {
    constexpr int32_t kRowWidth = 45;  // five blocks of eight and a tail
    constexpr int32_t kRows = 2;
    constexpr int32_t kChromaWidth = (kRowWidth + 1) / 2;
    std::vector<uint8_t> luma(kRowWidth * kRows), cb(kChromaWidth), cr(kChromaWidth), alpha(kRowWidth * kRows);
    for (int32_t seed = 0; seed < 256; seed += 3) {
        for (size_t i = 0; i < luma.size(); ++i)
            luma[i] = static_cast<uint8_t>(seed + i * 97), alpha[i] = uint8_t(i * 5);
        for (int32_t i = 0; i < kChromaWidth; ++i)
            cb[size_t(i)] = static_cast<uint8_t>(seed * 7 + i * 61),
            cr[size_t(i)] = static_cast<uint8_t>(255 - seed - i * 43);
        for (int32_t matrix = 0; matrix < 4; ++matrix)
            for (bool full : {false, true})
                for (bool withAlpha : {false, true}) {
                    const YuvColorConverter converter(matrix, full);
                    YuvPlaneSet planes;
                    planes.width = kRowWidth, planes.height = kRows;
                    planes.y = luma.data(), planes.u = cb.data(), planes.v = cr.data();
                    planes.strideY = kRowWidth, planes.strideUV = kChromaWidth;
                    if (withAlpha) planes.a = alpha.data(), planes.strideA = kRowWidth;
                    std::vector<uint8_t> whole(kRowWidth * kRows * 4);
                    ASSERT_TRUE(converter.Convert(planes, kRowWidth, 0, kRows, whole.data(), kRowWidth * 4));
                    for (int32_t x = 0; x < kRowWidth; x += 2) {
                        YuvPlaneSet pair = planes;
                        const int32_t width = std::min(2, kRowWidth - x);
                        pair.width = width;
                        pair.y += x, pair.u += x / 2, pair.v += x / 2;
                        if (withAlpha) pair.a += x;
                        uint8_t alone[2 * 2 * 4];
                        ASSERT_TRUE(converter.Convert(pair, width, 0, kRows, alone, 2 * 4));
                        for (int32_t row = 0; row < kRows; ++row)
                            ASSERT_TRUE(std::equal(alone + row * 8, alone + row * 8 + width * 4,
                                                   whole.begin() + (row * kRowWidth + x) * 4))
                                << "seed " << seed << " matrix " << matrix << " full " << full << " alpha " << withAlpha
                                << " x " << x << " row " << row;
                    }
                }
    }
}

}  // namespace
