// Linear light against values worked out apart, with the same single-precision steps: decoding,
// averaging in linear space and encoding back.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "core/sobject/LinearLight.h"

namespace {

using Pixel = std::array<uint16_t, 4>;  // blue, green, red, alpha

TEST(LinearLightTest, PixelToLinearDecodesEachColourLaneUnderItsAlpha) {
    const std::pair<Pixel, Pixel> cases[] = {
        {{128, 10, 255, 255}, {55, 1, 255, 255}},  // 10 lies below the curve's knee
        {{64, 32, 0, 128}, {27, 7, 0, 128}},
        {{200, 100, 50, 200}, {200, 43, 10, 200}},
        {{3, 0, 1, 4}, {2, 0, 0, 4}},
        {{9, 8, 7, 0}, {9, 8, 7, 0}},  // no alpha: unchanged
    };
    for (auto [in, want] : cases) {
        PixelToLinear(in.data());
        EXPECT_EQ(in, want);
    }
}

TEST(LinearLightTest, AveragesEncodeBack) {
    Pixel a = {128, 10, 255, 255};
    Pixel b = {64, 32, 0, 128};
    PixelToLinear(a.data());
    PixelToLinear(b.data());
    Pixel sum;
    for (int i = 0; i < 4; ++i) sum[i] = static_cast<uint16_t>(a[i] + b[i]);
    LinearAverageToPixel(sum.data(), 1);
    EXPECT_EQ(sum, (Pixel{96, 30, 160, 191}));

    // Four equal pixels average to themselves.
    Pixel p = {200, 100, 50, 200};
    PixelToLinear(p.data());
    Pixel four;
    for (int i = 0; i < 4; ++i) four[i] = static_cast<uint16_t>(p[i] * 4);
    LinearAverageToPixel(four.data(), 2);
    EXPECT_EQ(four, (Pixel{200, 100, 50, 200}));

    // An average alpha that truncates to 0 clears every lane.
    Pixel faint = {1, 1, 1, 1};
    LinearAverageToPixel(faint.data(), 1);
    EXPECT_EQ(faint, (Pixel{0, 0, 0, 0}));
}

}  // namespace
