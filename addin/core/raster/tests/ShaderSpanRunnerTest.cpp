#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "core/BackgroundThreadPool.h"
#include "core/raster/ColorTransformTable.h"
#include "core/raster/MemoryCanvas.h"
#include "core/raster/RRaster.h"
#include "core/raster/ShaderSpanRunner.h"
#include "core/ssmir/ShaderInterpreter.h"

namespace {

uint32_t U(float f) { return std::bit_cast<uint32_t>(f); }

// Red = x / 16, green = y / 16, blue 0, alpha 1 of each pixel's shader coordinate.
std::vector<SsmirInstruction> CoordinateProgram() {
    auto rec = [](SsmirOp op, uint32_t a, uint32_t b = 0, uint32_t c = 0, uint32_t d = 0, uint8_t b2 = 0) {
        return SsmirInstruction{static_cast<uint8_t>(op), 0, b2, 0, a, b, c, d};
    };
    std::vector<SsmirInstruction> p = {
        rec(SsmirOp::Header, 0),
        rec(SsmirOp::Const, 2, 0, 0, U(1.0f / 16)),
        rec(SsmirOp::Const, 6, 0, 0, 0),
        rec(SsmirOp::Const, 7, 0, 0, U(1.0f)),
        rec(SsmirOp::OutCoordX, 0),
        rec(SsmirOp::OutCoordY, 1),
        rec(SsmirOp::Mov, 4, 0, 4),
        rec(SsmirOp::Mul, 4, 2, 4),
        rec(SsmirOp::Mov, 5, 1, 5),
        rec(SsmirOp::Mul, 5, 2, 5),
        rec(SsmirOp::WriteOutput, 4, 0, 0, 0, 0xF),
        rec(SsmirOp::Advance, 0),
    };
    p[0].a = static_cast<uint32_t>(p.size());
    p[0].b = 4;
    p[0].c = 8;
    return p;
}

uint16_t Level(double v) { return static_cast<uint16_t>(std::nearbyint(std::fmin(v / 16, 1.0) * 255)); }

TEST(ShaderSpanRunner, SevenPixelsContinueAcrossTheRemainder) {
    std::vector<SsmirInstruction> program = CoordinateProgram();
    ShaderInputDesc table[16] = {};
    ShaderInterpreter* instance = ShaderInterpreter::CreateInstances(program.data(), table, 0);
    ShaderFillData data;
    data.a = 65536 / 2;  // half a shader unit per pixel along x, a quarter down y
    data.b = 65536 / 4;
    data.tx = 3 << 16;
    data.instance = instance;
    std::vector<RPixel> span(7);
    ShaderSpanRunner(data, 2, 1, 8, span.data());
    for (int i = 0; i < 7; ++i) {
        // Pixel i of the span is device (1 + i, 2): shader x = 0.5 x + 3, y = 0.25 x + 2, at centres.
        double x = 0.5 * (1 + i) + 3 + 0.5;
        double y = 0.25 * (1 + i) + 2 + 0.5;
        EXPECT_EQ(span[i].lane[RPixel::kRed], Level(x)) << i;
        EXPECT_EQ(span[i].lane[RPixel::kGreen], Level(y)) << i;
        EXPECT_EQ(span[i].lane[RPixel::kAlpha], 255) << i;
    }
    ShaderInterpreter::DestroyInstances(instance);
}

TEST(ShaderSpanRunner, WithoutAnInstanceOnlyTheColourTransformApplies) {
    ColorTransformTable halve;
    halve.mode = ColorTransformTable::kModeAlphaOnly;
    halve.mul[RPixel::kAlpha] = 128;
    ShaderFillData data;
    data.colorTable = &halve;
    RPixel pixel;
    pixel.lane[0] = 100, pixel.lane[1] = 50, pixel.lane[2] = 20, pixel.lane[3] = 200;
    std::vector<RPixel> span(3, pixel);
    ShaderSpanRunner(data, 0, 0, 3, span.data());
    for (const RPixel& p : span) EXPECT_EQ(p.lane[3], 100);
    EXPECT_EQ(span[0].lane[0], 50);

    // A span of no pixels runs nothing and transforms nothing.
    std::vector<SsmirInstruction> program = CoordinateProgram();
    ShaderInputDesc table[16] = {};
    data.instance = ShaderInterpreter::CreateInstances(program.data(), table, 0);
    std::vector<RPixel> untouched(2, pixel);
    ShaderSpanRunner(data, 0, 5, 5, untouched.data());
    EXPECT_EQ(untouched, std::vector<RPixel>(2, pixel));
    ShaderInterpreter::DestroyInstances(data.instance);
}

// A shader fill over the whole canvas, one shader unit every eight pixels; in bands on threads
// background threads when given.
MemoryCanvas PaintShaderFill(ShaderInterpreter* instance, const ColorTransform* transform, int32_t threads,
                             int32_t* used) {
    constexpr int32_t kW = 96, kH = 64, kAa = 4;
    MemoryCanvas canvas;
    canvas.Allocate(kW, kH);
    std::unique_ptr<BackgroundThreadPool> pool;
    RRaster raster(nullptr);
    if (threads > 0) {
        SetPhysicalCoreCountForTesting(threads + 1);
        pool = std::make_unique<BackgroundThreadPool>(nullptr);
        raster.threadPool = pool.get();
        raster.bandingWork = 0;
    }
    raster.contentVersion = 10;
    raster.Attach(&canvas, nullptr, kAa);
    raster.ResetEdgeTable();
    const uint8_t white[3] = {255, 255, 255};
    raster.SetBackground(white, false, nullptr, 0);
    RFill fill;
    ShaderFillData* data = fill.SetShader(instance, transform);
    data->a = data->d = 65536 / 8;
    fill.BuildPaint(&raster);
    REdge edges[2];
    for (int i = 0; i < 2; ++i) {
        const int32_t x = i == 0 ? 0 : kW * kAa;
        edges[i].anchor1 = {x, 0}, edges[i].anchor2 = {x, kH * kAa}, edges[i].control = {x, kH * kAa / 2};
        edges[i].isLine = 1, edges[i].fill1 = &fill, edges[i].rule = REdge::kRuleWinding;
        edges[i].dir = static_cast<int8_t>(i == 0 ? 1 : -1);
    }
    edges[0].next = &edges[1];
    raster.AddEdges(edges, &fill, nullptr, nullptr);
    raster.Flush();
    if (used != nullptr) *used = raster.lastPaintThreads;
    if (threads > 0) SetPhysicalCoreCountForTesting(0);
    return canvas;
}

TEST(ShaderFillTest, PixelCentresThroughTheRasterizerWithTheColourTransformAndInBands) {
    std::vector<SsmirInstruction> program = CoordinateProgram();
    ShaderInputDesc table[16] = {};
    // Sixteen instances: one for the player's thread, one for each paint thread.
    ShaderInterpreter* instance = ShaderInterpreter::CreateInstances(program.data(), table, 1);
    const MemoryCanvas one = PaintShaderFill(instance, nullptr, 0, nullptr);
    int32_t wrong = 0;
    for (int32_t y = 0; y < 64; ++y) {
        for (int32_t x = 0; x < 96; ++x) {
            const uint32_t p = one.Pixel(x, y);
            const int32_t red = static_cast<int32_t>((p >> 16) & 255), green = static_cast<int32_t>((p >> 8) & 255);
            // Each pixel's centre in shader units.
            wrong += std::abs(red - Level((x + 0.5) / 8)) > 1 || std::abs(green - Level((y + 0.5) / 8)) > 1 ||
                             (p >> 24) != 255 || (p & 255) != 0
                         ? 1
                         : 0;
        }
    }
    EXPECT_EQ(wrong, 0);

    int32_t used = 0;
    const MemoryCanvas banded = PaintShaderFill(instance, nullptr, 4, &used);
    EXPECT_GT(used, 0);
    EXPECT_EQ(std::memcmp(one.Bits(), banded.Bits(), static_cast<size_t>(one.RowBytes()) * 64), 0);

    // No red: the fill's transform is built into its table and applied to every span.
    ColorTransform noRed;
    noRed.channel[ColorTransform::kRed].mul = 0;
    noRed.UpdateKind();
    const MemoryCanvas transformed = PaintShaderFill(instance, &noRed, 0, nullptr);
    int32_t red = 0;
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 96; ++x) red += (transformed.Pixel(x, y) >> 16) & 255;
    EXPECT_EQ(red, 0);
    EXPECT_EQ((transformed.Pixel(95, 63) >> 8) & 255, one.Pixel(95, 63) >> 8 & 255);
    ShaderInterpreter::DestroyInstances(instance);
}

}  // namespace
