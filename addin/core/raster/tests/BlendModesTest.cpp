// The blend compositor beside cairo's operators on one premultiplied pixel, and beside a
// double-precision formula for the modes cairo lacks.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/raster/BlendModes.h"
#include "core/raster/testing/RasterCompare.h"
#include "core/ssmir/ShaderInterpreter.h"

namespace {

RPixel Premultiplied(int b, int g, int r, int a) {
    auto p = [a](int c) { return static_cast<uint16_t>((c * a + 127) / 255); };
    return RPixel{{p(b), p(g), p(r), static_cast<uint16_t>(a)}};
}

uint32_t Pack(const RPixel& p) {
    return uint32_t{p.lane[0]} | uint32_t{p.lane[1]} << 8 | uint32_t{p.lane[2]} << 16 | uint32_t{p.lane[3]} << 24;
}

RPixel CairoBlend(const RPixel& s, const RPixel& d, cairo_operator_t op) {
    uint32_t dst = Pack(d), src = Pack(s);
    cairo_surface_t* ds =
        cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(&dst), CAIRO_FORMAT_ARGB32, 1, 1, 4);
    cairo_surface_t* ss =
        cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(&src), CAIRO_FORMAT_ARGB32, 1, 1, 4);
    cairo_t* cr = cairo_create(ds);
    cairo_set_operator(cr, op);
    cairo_set_source_surface(cr, ss, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(ds);
    cairo_surface_destroy(ss);
    cairo_surface_destroy(ds);
    RPixel out;
    for (int i = 0; i < 4; ++i) out.lane[i] = static_cast<uint16_t>((dst >> (8 * i)) & 0xFF);
    return out;
}

std::vector<RPixel> Samples() {
    std::vector<RPixel> v;
    for (int a : {0, 40, 128, 200, 255})
        for (int c : {0, 30, 128, 220, 255}) v.push_back(Premultiplied(c, 255 - c, (c * 7) % 256, a));
    return v;
}

TEST(BlendModesTest, TheModesCairoHasAgreeWithinTwoLevels) {
    const std::pair<int32_t, cairo_operator_t> modes[] = {
        {kBlendModeNormal, CAIRO_OPERATOR_OVER},
        {kBlendModeMultiply, CAIRO_OPERATOR_MULTIPLY},
        {kBlendModeScreen, CAIRO_OPERATOR_SCREEN},
        {kBlendModeLighten, CAIRO_OPERATOR_LIGHTEN},
        {kBlendModeDarken, CAIRO_OPERATOR_DARKEN},
        {kBlendModeDifference, CAIRO_OPERATOR_DIFFERENCE},
        {kBlendModeAdd, CAIRO_OPERATOR_ADD},
        {kBlendModeOverlay, CAIRO_OPERATOR_OVERLAY},
        {kBlendModeHardlight, CAIRO_OPERATOR_HARD_LIGHT},
        {kBlendModeErase, CAIRO_OPERATOR_DEST_OUT},
        {kBlendModeAlpha, CAIRO_OPERATOR_DEST_IN},
    };
    for (auto [mode, op] : modes) {
        for (const RPixel& s : Samples()) {
            for (const RPixel& d : Samples()) {
                RPixel ours = d;
                BlendPixel(s, &ours, mode);
                RPixel ref = CairoBlend(s, d, op);
                for (int i = 0; i < 4; ++i) {
                    ASSERT_LE(std::abs(ours.lane[i] - ref.lane[i]), 2)
                        << "mode " << mode << " lane " << i << " s " << std::hex << Pack(s) << " d " << Pack(d);
                }
            }
        }
    }
}

TEST(BlendModesTest, SubtractAndInvertFollowTheirFormulas) {
    for (const RPixel& s : Samples()) {
        for (const RPixel& d : Samples()) {
            RPixel sub = d, inv = d;
            BlendPixel(s, &sub, kBlendModeSubtract);
            BlendPixel(s, &inv, kBlendModeInvert);
            const double sa = s.lane[3], da = d.lane[3];
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(sub.lane[i], std::max(d.lane[i] - s.lane[i], 0));
                double want = (d.lane[i] * (255 - sa) + sa * (255 - d.lane[i])) / 255.0;
                EXPECT_LE(std::abs(inv.lane[i] - want), 1.0);
            }
            EXPECT_EQ(sub.lane[3], std::min(s.lane[3] + d.lane[3], 255));
            double alpha = da == 255 ? 255 : sa + da * (255 - sa) / 255.0;
            EXPECT_LE(std::abs(inv.lane[3] - alpha), 1.0);
        }
    }
}

TEST(BlendModesTest, EdgeValuesOfTheModes) {
    RPixel d{{100, 100, 100, 100}};
    BlendPixel(RPixel{{200, 200, 200, 200}}, &d, kBlendModeAdd);
    EXPECT_EQ(d, (RPixel{{255, 255, 255, 255}}));
    RPixel o{{200, 200, 200, 255}};
    BlendPixel(RPixel{}, &o, kBlendModeOverlay);
    EXPECT_EQ(o.lane[0], 199);
    RPixel m{{10, 20, 30, 100}};
    BlendPixel(RPixel{{255, 255, 255, 255}}, &m, kBlendModeMultiply);
    EXPECT_EQ(m, (RPixel{{165, 175, 185, 255}}));
    RPixel a{{10, 20, 30, 100}};
    BlendPixel(RPixel{}, &a, kBlendModeAlpha);
    EXPECT_EQ(a, RPixel{});
    RPixel span[3] = {{{1, 2, 3, 255}}, {{4, 5, 6, 255}}, {{7, 8, 9, 255}}};
    RPixel white{{255, 255, 255, 255}};
    BlendSpan(&white, span, 3, kBlendModeScreen, true);
    for (const RPixel& p : span) EXPECT_EQ(p, white);
}

// A blend shader that writes one of its inputs: 1 the background, 2 the foreground.
ShaderInterpreter* PassThrough(uint8_t input, std::vector<SsmirInstruction>* program) {
    auto rec = [](SsmirOp op, uint32_t a, uint32_t b = 0, uint32_t c = 0, uint8_t b2 = 0, uint8_t b3 = 0) {
        return SsmirInstruction{static_cast<uint8_t>(op), 0, b2, b3, a, b, c, 0};
    };
    *program = {rec(SsmirOp::Header, 0),
                rec(SsmirOp::Const, 4),
                rec(SsmirOp::Const, 5),
                rec(SsmirOp::Sample, 0, 4, 5, 0xF, input),
                rec(SsmirOp::WriteOutput, 0, 0, 0, 0xF),
                rec(SsmirOp::Advance, 0)};
    (*program)[0].a = static_cast<uint32_t>(program->size());
    (*program)[0].b = 4;
    (*program)[0].c = 6;
    ShaderInputDesc table[16] = {};
    return ShaderInterpreter::CreateInstances(program->data(), table, 1);
}

TEST(BlendShaderTest, TheShaderReadsTheDestinationAsBackgroundAndTheSourceAsForeground) {
    std::vector<SsmirInstruction> fgProgram, bgProgram;
    ShaderInterpreter* foreground = PassThrough(2, &fgProgram);
    ShaderInterpreter* background = PassThrough(1, &bgProgram);
    std::vector<RPixel> source(7), destination(7);
    for (int i = 0; i < 7; ++i) {
        source[i] = RPixel{{static_cast<uint16_t>(10 * i), 20, static_cast<uint16_t>(200 - i), 255}};
        destination[i] = RPixel{{1, static_cast<uint16_t>(30 + i), 3, 128}};
    }
    // Seven pixels: a batch of four and one of three.
    std::vector<RPixel> span = destination;
    BlendSpan(source.data(), span.data(), 7, kBlendModeShader, false, foreground);
    EXPECT_EQ(span, source);
    span = destination;
    BlendSpan(source.data(), span.data(), 7, kBlendModeShader, false, background);
    EXPECT_EQ(span, destination);
    // One source for the whole span.
    span = destination;
    BlendSpan(&source[3], span.data(), 5, kBlendModeShader, true, foreground);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(span[i], source[3]) << i;
    EXPECT_EQ(span[5], destination[5]);
    RPixel one = destination[0];
    BlendPixel(source[6], &one, kBlendModeShader, foreground);
    EXPECT_EQ(one, source[6]);
    // Without an instance: a marked pixel, and spans blended normally.
    BlendPixel(source[6], &one, kBlendModeShader, nullptr);
    EXPECT_EQ(one, (RPixel{{255, 255, 0, 0}}));
    span = destination;
    std::vector<RPixel> normal = destination;
    BlendSpan(source.data(), span.data(), 7, kBlendModeShader, false, nullptr);
    BlendSpan(source.data(), normal.data(), 7, kBlendModeNormal, false);
    EXPECT_EQ(span, normal);
    ShaderInterpreter::DestroyInstances(foreground);
    ShaderInterpreter::DestroyInstances(background);
}

TEST(BlendShaderTest, ShaderLayersPaintInBandsAsOnOneThread) {
    std::vector<SsmirInstruction> program;
    ShaderInterpreter* foreground = PassThrough(2, &program);
    rastertest::Scene scene;
    scene.width = 96, scene.height = 64;
    rastertest::Shape under;
    under.contours.push_back(rastertest::Rect(0, 0, 96, 64));
    under.rgba[0] = 200, under.rgba[1] = 40, under.rgba[2] = 40;
    rastertest::Shape over;
    over.contours.push_back(rastertest::QuadCircle(48, 32, 20));
    over.rgba[0] = 0, over.rgba[1] = 0, over.rgba[2] = 255, over.rgba[3] = 128;
    over.layer = 0;
    scene.shapes = {under, over};
    rastertest::Layer layer;
    layer.mode = kBlendModeShader;
    layer.shader = foreground;
    scene.layers = {layer};
    const MemoryCanvas one = rastertest::DrawOurs(scene, 4);
    // Inside the circle the shader's output (the circle's own colour) replaces what lies below.
    const uint32_t centre = one.Pixel(48, 32);
    EXPECT_EQ(centre >> 24, 128u);
    EXPECT_NEAR(static_cast<double>(centre & 255), 128, 1);
    EXPECT_EQ((centre >> 16) & 255, 0u);
    EXPECT_EQ(one.Pixel(2, 2) >> 16 & 255, 200u);
    int32_t used = 0;
    const MemoryCanvas banded = rastertest::DrawOurs(scene, 4, 4, &used);
    EXPECT_GT(used, 0);
    EXPECT_EQ(std::memcmp(one.Bits(), banded.Bits(), static_cast<size_t>(one.RowBytes()) * 64), 0);
    ShaderInterpreter::DestroyInstances(foreground);
}

}  // namespace
