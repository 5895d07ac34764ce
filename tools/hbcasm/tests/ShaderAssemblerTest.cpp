#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hbcasm/ShaderAssembler.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(ShaderAssembler, EncodesRecords) {
    struct Case {
        const char* text;
        Bytes bytes;
    };
    // clang-format off
    const Case cases[] = {
        // opcode, destination (LE), mask byte (mask << 4 | matrix << 2 | size - 1), source (LE), swizzle, texture
        {"add f0.xzw, f1.yyx", {0x01, 0x00, 0x00, 0xB2, 0x01, 0x00, 0x53, 0x00}},
        {"mov i3.x, i258.w", {0x1D, 0x03, 0x80, 0x80, 0x02, 0x81, 0xC0 | 0x10 | 0x08 | 0x03, 0x00}},
        {"mul.m3 f4, f8", {0x03, 0x04, 0x00, 0x08, 0x08, 0x00, 0x1B, 0x00}},
        {"texb f2, f0.xy, t3", {0x31, 0x02, 0x00, 0xF1, 0x00, 0x00, 0x1B, 0x03}},
        {"ldc f1.x, 1.0", {0x32, 0x01, 0x00, 0x80, 0x3F, 0x80, 0x00, 0x00}},
        {"ldc i1.xy, 65535", {0x32, 0x01, 0x80, 0xC0, 0xFF, 0xFF, 0x00, 0x00}},
        {"if i0.y", {0x34, 0x00, 0x00, 0x00, 0x00, 0x80, 0x5B, 0x00}},
        {"else", {0x35, 0, 0, 0, 0, 0, 0, 0}},
        {"select f0.xy, i0.x, f1.yx, f2", {0x33, 0x00, 0x00, 0xC0, 0x00, 0x80, 0x1B, 0x00,
                                           0x01, 0x00, 0x4B, 0x40, 0x02, 0x00, 0x1B, 0x40}},
        {"version 1", {0xA5, 1, 0, 0, 0}},
        {"kernel \"K\"", {0xA4, 1, 0, 'K'}},
        {"param in float2 f0.xy \"_p\"", {0xA1, 1, 2, 0, 0, 0x0C, '_', 'p', 0}},
        {"parammeta float \"k\" 2", {0xA2, 1, 'k', 0, 0x40, 0, 0, 0}},
        {"parammeta int2 \"k\" 1 258", {0xA2, 9, 'k', 0, 1, 0, 2, 1}},
        {"meta \"v\" int 3", {0xA0, 8, 'v', 0, 3, 0}},
        {"meta \"v\" \"t\"", {0xA0, 12, 'v', 0, 't', 0}},
        {"texture 1 4 \"s\"  ; a comment", {0xA3, 1, 4, 's', 0}},
        {"bytes de ad", {0xDE, 0xAD}},
    };
    // clang-format on
    for (const Case& c : cases) {
        Bytes out;
        std::string error;
        ASSERT_TRUE(hbcasm::AssembleShader(c.text, out, error)) << c.text << ": " << error;
        EXPECT_EQ(out, c.bytes) << c.text;
    }
}

TEST(ShaderAssembler, ReportsTheLineOfAnError) {
    const char* bad[] = {"add f0.x",      "frob f0, f1",     "add f0.yx, f1.xy",  "add q0, f1",
                         "kernel \"open", "ldc i0.x, 70000", "texn f0, f1.xy, 2", "param in float4 f0"};
    for (const char* text : bad) {
        Bytes out;
        std::string error;
        EXPECT_FALSE(hbcasm::AssembleShader(std::string("version 1\n") + text, out, error)) << text;
        EXPECT_EQ(error.rfind("line 2: ", 0), 0u) << text << ": " << error;
    }
}

}  // namespace
