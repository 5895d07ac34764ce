#include <gtest/gtest.h>

#include "core/raster/Gradient.h"

namespace {

GradientRecord Stops(std::initializer_list<std::pair<uint8_t, uint32_t>> stops) {
    GradientRecord r;
    for (auto [ratio, colour] : stops) {
        r.ratio[r.count] = ratio;
        r.colour[r.count++] = colour;
    }
    return r;
}

TEST(GradientTest, RampsInterpolateBetweenStopsAndPremultiply) {
    uint32_t ramp[257];
    BuildGradientRamp(Stops({{128, 0xFFFF0000}}), ramp, 0);
    EXPECT_EQ(ramp[0], 0xFFFF0000u);
    EXPECT_EQ(ramp[256], 0xFFFF0000u);

    BuildGradientRamp(Stops({{0, 0xFF000000}, {255, 0xFFFFFFFF}}), ramp, 0);
    EXPECT_EQ(ramp[0], 0xFF000000u);
    EXPECT_EQ(ramp[128], 0xFF808080u);
    EXPECT_EQ(ramp[255], 0xFFFFFFFFu);
    EXPECT_EQ(ramp[256], 0xFFFFFFFFu);

    BuildGradientRamp(Stops({{0, 0xFF000000}, {255, 0xFFFFFFFF}}), ramp, 1);
    EXPECT_EQ(ramp[128] & 0xFF, 187u);  // the linear half way, encoded again

    BuildGradientRamp(Stops({{0, 0x80FFFFFF}, {100, 0x00FF0000}}), ramp, 0);
    EXPECT_EQ(ramp[0], 0x80808080u);  // (129 x 255) >> 8
    EXPECT_EQ(ramp[100], 0u);
}

TEST(GradientTest, StopsFromTheDrawingApi) {
    const int32_t ratios[2] = {0x1FF, 10};
    const uint32_t colours[2] = {0xAA123456, 0x00FFFFFF};
    const double alphas[2] = {50.0, 100.0};
    GradientRecord r;
    r.Set(2, ratios, colours, alphas);
    EXPECT_EQ(r.ratio[0], 0xFF);
    EXPECT_EQ(r.colour[0], 0x7F123456u);
    EXPECT_EQ(r.colour[1], 0xFFFFFFFFu);
}

}  // namespace
