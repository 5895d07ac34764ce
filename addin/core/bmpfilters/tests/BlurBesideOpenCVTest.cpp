// The box blur beside OpenCV, an independent implementation: three passes against its Gaussian of
// the same variance, and single passes of odd whole sizes against its box sums.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "BlurReference.h"
#include "core/bmpfilters/BoxBlur.h"

namespace {

constexpr int32_t kWidth = 200, kHeight = 160;

// Discs and boxes on a ramp, with some noise: hard edges and smooth areas.
std::vector<uint8_t> Scene(int channels, uint32_t seed) {
    std::vector<uint8_t> v(static_cast<size_t>(kWidth) * kHeight * channels);
    std::mt19937 random(seed);
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x)
            for (int c = 0; c < channels; ++c) {
                const int cx = 60 + 25 * c, cy = 70 - 10 * c;
                const bool disc = (x - cx) * (x - cx) + (y - cy) * (y - cy) < 900;
                const bool box = x > 120 && x < 185 - 8 * c && y > 20 && y < 130;
                const int ramp = (x + y * 2) / 3;
                const int value = disc ? 235 : box ? 90 + 30 * c : ramp % 160;
                v[(static_cast<size_t>(y) * kWidth + x) * channels + c] =
                    static_cast<uint8_t>(std::clamp(value + static_cast<int>(random() % 9) - 4, 0, 255));
            }
    return v;
}

// Both directions of the blur, as the filters run them (rows, then the transposed columns).
std::vector<uint8_t> Blur(const std::vector<uint8_t>& src, int channels, double size, int passes) {
    std::vector<uint8_t> work(src.size()), out(src.size());
    if (channels == 4) {
        BlurLines32(src.data(), kWidth * 4, work.data(), kHeight * 4, kWidth, kHeight, size, passes);
        BlurLines32(work.data(), kHeight * 4, out.data(), kWidth * 4, kHeight, kWidth, size, passes);
    } else {
        BlurLines8(src.data(), kWidth, work.data(), kHeight, kWidth, kHeight, size, passes);
        BlurLines8(work.data(), kHeight, out.data(), kWidth, kHeight, kWidth, size, passes);
    }
    return out;
}

double Psnr(const cv::Mat& a, const cv::Mat& b) {
    cv::Mat da, db;
    a.convertTo(da, CV_64F);
    b.convertTo(db, CV_64F);
    const double mse = cv::norm(da, db, cv::NORM_L2SQR) / static_cast<double>(da.total() * da.channels());
    return 10 * std::log10(255.0 * 255.0 / mse);
}

class BlurBesideOpenCV : public ::testing::Test {
protected:
    // OpenCV's own worker threads are not instrumented for the race detector.
    void SetUp() override { cv::setNumThreads(0); }
};

// Three passes of the box kernel approximate the Gaussian whose variance is three times the
// kernel's: within 35 dB of OpenCV's Gaussian with replicated edges, on one and four channels.
TEST_F(BlurBesideOpenCV, ThreePassesStayWithin35dBOfItsGaussian) {
    for (int channels : {1, 4}) {
        const std::vector<uint8_t> src = Scene(channels, 7);
        const cv::Mat in(kHeight, kWidth, CV_8UC(channels), const_cast<uint8_t*>(src.data()));
        for (double size : {4.0, 6.0, 9.5, 16.0, 25.0}) {
            std::vector<uint8_t> ours = Blur(src, channels, size, 3);
            const ReferenceKernel k = MakeReferenceKernel(kWidth, size);
            double variance = 0;
            for (int64_t i = -k.c - 1; i <= k.c + 1; ++i)
                variance += double(i < -k.c || i > k.c ? k.d : k.b) * double(i * i);
            const double sigma = std::sqrt(3 * variance / double(k.w));
            const int side = 2 * static_cast<int>(std::ceil(4 * sigma)) + 1;
            cv::Mat wide, gaussian;
            in.convertTo(wide, CV_64F);
            cv::GaussianBlur(wide, gaussian, cv::Size(side, side), sigma, sigma, cv::BORDER_REPLICATE);
            const cv::Mat result(kHeight, kWidth, CV_8UC(channels), ours.data());
            EXPECT_GE(Psnr(result, gaussian), 35.0) << channels << " channels, size " << size;
            // The unblurred scene is far from it, so the measure tells.
            EXPECT_LT(Psnr(in, gaussian), 30.0) << channels << " channels, size " << size;
        }
    }
}

// A kernel of odd whole size has no partial end weights: each pass is the mean of that many
// samples rounded down, which OpenCV's unnormalised box filter gives as exact sums.
TEST_F(BlurBesideOpenCV, OddWholeSizesAreOpenCVsBoxSumsRoundedDown) {
    const std::vector<uint8_t> src = Scene(1, 11);
    for (int size : {3, 5, 9, 31, 79}) {
        for (int passes : {1, 2, 3}) {
            cv::Mat plane;
            cv::Mat(kHeight, kWidth, CV_8UC1, const_cast<uint8_t*>(src.data())).convertTo(plane, CV_64F);
            for (const cv::Size box : {cv::Size(size, 1), cv::Size(1, size)})
                for (int p = 0; p < passes; ++p) {
                    cv::Mat sums;
                    cv::boxFilter(plane, sums, CV_64F, box, cv::Point(-1, -1), false, cv::BORDER_REPLICATE);
                    for (int i = 0; i < static_cast<int>(sums.total()); ++i)
                        sums.at<double>(i) = std::floor(sums.at<double>(i) / size);
                    plane = sums;
                }
            cv::Mat expected;
            plane.convertTo(expected, CV_8U);
            std::vector<uint8_t> ours = Blur(src, 1, size, passes);
            const cv::Mat result(kHeight, kWidth, CV_8UC1, ours.data());
            EXPECT_EQ(cv::norm(result, expected, cv::NORM_INF), 0.0) << "size " << size << ", passes " << passes;
        }
    }
}

}  // namespace
