#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include "core/raster/ColorTransformTable.h"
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

}  // namespace
