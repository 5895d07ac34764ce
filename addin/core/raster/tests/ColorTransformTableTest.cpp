#include <gtest/gtest.h>

#include <vector>

#include "core/raster/ColorTransformTable.h"

namespace {

ColorTransform With(int16_t mul, int16_t add) {
    ColorTransform t;
    for (auto& c : t.channel) c.mul = mul, c.add = add;
    t.UpdateKind();
    return t;
}

TEST(ColorTransformTableTest, LanesAreMultipliedOffsetAndClamped) {
    uint16_t lanes[4] = {10, 10, 10, 10};
    With(256, -20).ApplyToLanes(lanes, 1);
    EXPECT_EQ(lanes[0], 0);
    uint16_t more[4] = {10, 10, 10, 10};
    With(256, 300).ApplyToLanes(more, 1);
    EXPECT_EQ(more[3], 255);
    uint16_t invert[8] = {0, 0, 0, 0, 255, 255, 255, 255};
    With(-256, 255).ApplyToLanes(invert, 2);
    EXPECT_EQ(invert[0], 255);
    EXPECT_EQ(invert[4], 0);
}

TEST(ColorTransformTableTest, ChannelLookupsTruncateTheRunningSum) {
    uint8_t out[256];
    MakeChannelLookup(128, 0, out);
    EXPECT_EQ(out[255], 127);
    MakeChannelLookup(512, 0, out);
    EXPECT_EQ(out[128], 255);
    MakeChannelLookup(256, -10, out);
    EXPECT_EQ(out[10], 0);
    EXPECT_EQ(out[11], 1);
}

TEST(ColorTransformTableTest, SpansByMode) {
    ColorTransform half;
    half.channel[ColorTransform::kAlpha].mul = 128;
    half.UpdateKind();
    ColorTransformTable t;
    t.BuildForLayer(half);
    EXPECT_EQ(t.mode, ColorTransformTable::kModeAlphaOnly);
    RPixel p{{200, 100, 50, 200}};
    t.ApplyToSpan(&p, 1);
    EXPECT_EQ(p, (RPixel{{100, 50, 25, 100}}));

    ColorTransform lift = With(256, 0);
    lift.channel[ColorTransform::kAlpha].add = 40;
    lift.UpdateKind();
    ColorTransformTable g;
    g.BuildForLayer(lift);
    EXPECT_EQ(g.mode, ColorTransformTable::kModeGeneral);
    RPixel none{};
    g.ApplyToSpan(&none, 1);
    EXPECT_EQ(none, RPixel{});  // alpha 0 stays transparent

    // The float groups (16 pixels) and the lookups (15) agree within rounding.
    for (int32_t count : {15, 16}) {
        std::vector<RPixel> span(static_cast<size_t>(count), RPixel{{60, 90, 120, 128}});
        g.ApplyToSpan(span.data(), count);
        for (const RPixel& q : span) {
            EXPECT_EQ(q.lane[3], 168);
            EXPECT_NEAR(q.lane[2], 120 * 255 / 128 * 168 / 255, 2);
        }
    }
}

}  // namespace
