// The rewrite of Pixasm constructs into simpler instructions, read back token by token.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "PixasmTestSupport.h"

namespace {

struct Tok {
    uint32_t op;
    uint16_t dest;
    uint8_t mask, destType;
    uint16_t n1;
    uint8_t swizzle1, type1;
    uint16_t n2;
    uint8_t swizzle2, type2;
};

std::vector<Tok> Tokens(const uint8_t* p, size_t length) {
    std::vector<Tok> out;
    for (size_t at = kPixasmHeaderSize; at + kPixasmTokenSize <= length; at += kPixasmTokenSize) {
        const uint8_t* t = p + at;
        out.push_back({uint32_t(t[0] | t[1] << 8), uint16_t(t[4] | t[5] << 8), t[6], t[7], uint16_t(t[8] | t[9] << 8),
                       t[11], t[12], uint16_t(t[16] | t[17] << 8), t[19], t[20]});
    }
    return out;
}

// Rewrites a program; the new tokens, or none when nothing changed. `ok` is the result.
std::vector<Tok> Rewritten(const std::string& text, uint64_t options, bool* ok = nullptr, int32_t pass = 0) {
    const std::vector<uint8_t> program = AssemblePixasm(text);
    PixasmSummary summary;
    Pixasm::Summarize(program.data(), program.size(), summary);
    uint8_t* out = nullptr;
    size_t length = 0;
    const bool result = Pixasm::Rewrite(program.data(), program.size(), options, out, length, summary, pass);
    if (ok) *ok = result;
    std::vector<Tok> tokens = out ? Tokens(out, length) : std::vector<Tok>{};
    std::free(out);
    return tokens;
}

TEST(PixasmRewrite, AProgramWithoutConstructsIsKept) {
    bool ok = false;
    EXPECT_TRUE(Rewritten("vertex\nmov op, va0", 0x1, &ok).empty());
    EXPECT_TRUE(ok);
}

TEST(PixasmRewrite, MatricesBecomeDotProductsInScratch) {
    const std::vector<Tok> t = Rewritten("vertex\nm44 vt0, va0, vc0\nmov op, vt0", 0x1);
    ASSERT_EQ(t.size(), 6u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(t[i].op, kPixasmDp4);
        EXPECT_EQ(t[i].destType, kPixasmScratchTemporary);
        EXPECT_EQ(t[i].dest, 0);
        EXPECT_EQ(t[i].mask, 1 << i);
        EXPECT_EQ(t[i].type1, kPixasmAttribute);
        EXPECT_EQ(t[i].type2, kPixasmConstant);
        EXPECT_EQ(t[i].n2, i) << "row i reads constant i";
    }
    EXPECT_EQ(t[4].op, kPixasmMov);
    EXPECT_EQ(t[4].destType, kPixasmTemporary);
    EXPECT_EQ(t[4].type1, kPixasmScratchTemporary);
    EXPECT_EQ(t[5].destType, kPixasmOutput);
}

TEST(PixasmRewrite, OpcodeReplacements) {
    const std::vector<Tok> div = Rewritten("vertex\nmov vt1, va0\nmov vt2, va1\ndiv vt0, vt1, vt2\nmov op, vt0", 0x10);
    ASSERT_EQ(div.size(), 5u);
    EXPECT_EQ(div[2].op, kPixasmRcp);
    EXPECT_EQ(div[2].destType, kPixasmScratchTemporary);
    EXPECT_EQ(div[2].n1, 2);
    EXPECT_EQ(div[3].op, kPixasmMul);
    EXPECT_EQ(div[3].dest, 0);
    EXPECT_EQ(div[3].n1, 1);
    EXPECT_EQ(div[3].type2, kPixasmScratchTemporary);

    const std::vector<Tok> seq = Rewritten("vertex\nmov vt1, va0\nseq vt0, vt1, va1\nmov op, vt0", 0x80000000);
    ASSERT_EQ(seq.size(), 5u);
    EXPECT_EQ(seq[1].op, kPixasmSge);
    EXPECT_EQ(seq[1].dest, 0);
    EXPECT_EQ(seq[2].op, kPixasmSge);
    EXPECT_EQ(seq[2].dest, 1);
    EXPECT_EQ(seq[2].type1, kPixasmAttribute) << "the sources swapped";
    EXPECT_EQ(seq[3].op, kPixasmMin);
    EXPECT_EQ(seq[3].destType, kPixasmTemporary);
}

TEST(PixasmRewrite, ConditionalVaryingsStartAtZero) {
    const std::vector<Tok> t = Rewritten("vertex 2\nmov op, va0\nife va0.x, vc0.x\nmov v2, va0\neif", 0x20001);
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t[0].op, kPixasmMov);
    EXPECT_EQ(t[0].destType, kPixasmVarying);
    EXPECT_EQ(t[0].dest, 2);
    EXPECT_EQ(t[0].mask, 15);
    EXPECT_EQ(t[0].type1, kPixasmExtraConstant);
    EXPECT_EQ(t[0].swizzle1, 0x00);
}

TEST(PixasmRewrite, PassesStopAtTheScratchRegistersAndTheCap) {
    bool ok = true;
    Rewritten("vertex\nm44 op, va0, vc0", 0x1, &ok, 4);
    EXPECT_FALSE(ok) << "a pass past the four scratch registers fails the upload instead of writing a fifth";
    Rewritten("vertex\nmov op, va0", 0x1, &ok, 26);
    EXPECT_FALSE(ok) << "more than 25 passes";
    Rewritten("vertex\nm44 op, va0, vc0", 0x1, &ok, 3);
    EXPECT_TRUE(ok);
}

}  // namespace
