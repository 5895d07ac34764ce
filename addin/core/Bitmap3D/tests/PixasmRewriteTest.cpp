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
    uint8_t offset1, indexType1, indexComponent1;
};

std::vector<Tok> Tokens(const uint8_t* p, size_t length) {
    std::vector<Tok> out;
    for (size_t at = kPixasmHeaderSize; at + kPixasmTokenSize <= length; at += kPixasmTokenSize) {
        const uint8_t* t = p + at;
        out.push_back({uint32_t(t[0] | t[1] << 8), uint16_t(t[4] | t[5] << 8), t[6], t[7], uint16_t(t[8] | t[9] << 8),
                       t[11], t[12], uint16_t(t[16] | t[17] << 8), t[19], t[20], t[10], t[13], t[14]});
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

    // pow and crs into an output compute in scratch and move; into a temporary they stay.
    const std::vector<Tok> pow = Rewritten("vertex\npow op, va0, va1", 0x8000);
    ASSERT_EQ(pow.size(), 2u);
    EXPECT_EQ(pow[0].op, kPixasmPow);
    EXPECT_EQ(pow[0].destType, kPixasmScratchTemporary);
    EXPECT_EQ(pow[1].op, kPixasmMov);
    EXPECT_EQ(pow[1].destType, kPixasmOutput);
    EXPECT_TRUE(Rewritten("vertex\ncrs vt0.xyz, va0, va1\nmov vt0.w, va0\nmov op, vt0", 0x8000).empty());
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

TEST(PixasmRewrite, IndirectSourcesLoadTheAddressRegisterOncePerIndex) {
    const std::vector<Tok> t =
        Rewritten("vertex\nmov vt0, va0\nmov vt1, vc[vt0.y+3]\nadd vt1, vc[vt0.y+5], vt1\nmov vt0, va1\n"
                  "mov vt2, vc[vt0.y+1]\nmov op, vt1",
                  0x100);
    // mov vt0; mov a0.x; mov vt1; add (cache hit); mov vt0 (empties it); mov a0.x; mov vt2; mov op.
    ASSERT_EQ(t.size(), 8u);
    for (size_t i : {1u, 5u}) {
        EXPECT_EQ(t[i].op, kPixasmMov);
        EXPECT_EQ(t[i].destType, kPixasmAddressRegister);
        EXPECT_EQ(t[i].dest, 0);
        EXPECT_EQ(t[i].mask, 1);
        EXPECT_EQ(t[i].type1, kPixasmTemporary);
        EXPECT_EQ(t[i].n1, 0);
        EXPECT_EQ(t[i].swizzle1, 0x55) << "the index component broadcast";
    }
    for (auto [i, offset] : {std::pair{2u, 3}, {3u, 5}, {6u, 1}}) {
        EXPECT_EQ(t[i].indexType1, kPixasmAddressRegister) << i;
        EXPECT_EQ(t[i].n1, 0) << i;
        EXPECT_EQ(t[i].indexComponent1, 0) << i;
        EXPECT_EQ(t[i].offset1, offset) << "the offset is kept";
        EXPECT_EQ(t[i].type1, kPixasmConstant) << i;
    }
    EXPECT_EQ(t[4].op, kPixasmMov);
    EXPECT_EQ(t[4].destType, kPixasmTemporary) << "the write to vt0 goes out unchanged";

    // A write to another component of the index register keeps the load; a different component reloads.
    const std::vector<Tok> u =
        Rewritten("vertex\nmov vt0, va0\nmov vt1, vc[vt0.y]\nmov vt0.x, va1\nmov vt2, vc[vt0.y]\nmov vt3, vc[vt0.x]\n"
                  "add vt1, vt1, vt2\nadd vt1, vt1, vt3\nmov op, vt1",
                  0x100);
    ASSERT_EQ(u.size(), 10u);
    EXPECT_EQ(u[4].destType, kPixasmTemporary) << "vt0.x written: vt0.y still in a0.x";
    EXPECT_EQ(u[5].destType, kPixasmAddressRegister);
    EXPECT_EQ(u[5].swizzle1, 0x00);
}

TEST(PixasmRewrite, SwizzlesBecomeOnesTheSmallestFragmentModelReads) {
    struct Case {
        const char* program;
        std::vector<uint8_t> swizzles;  // source 1 swizzle of each token, in order
        size_t gathered;                // scratch movs written before the token
    };
    const Case cases[] = {
        // xyzz read through x only: xxxx reads the same.
        {"fragment\nmov ft0.x, v0.xyzz\nmov oc, ft0.xxxx", {0x00, 0x00}, 0},
        // yzx reads what yzxw reads in x, y and z (dp3 ignores w).
        {"fragment\ndp3 ft0.x, v0.yzxx, v0\nmov oc, ft0.xxxx", {0xC9, 0x00}, 0},
        // yxzw fits none in xyzw: gathered component by component.
        {"fragment\nmov ft0, v0.yxzw\nmov oc, ft0", {0x55, 0x00, 0xAA, 0xFF, 0xE4, 0xE4}, 4},
        // a 2D texture reads x and y only: yyzw becomes yyyy.
        {"fragment\ntex ft0, v0.yyzw, fs0 <2d,linear,mipnone,repeat>\nmov oc, ft0", {0x55, 0xE4}, 0},
        // the identity and the broadcasts stay.
        {"fragment\nmov ft0, v0.xyzw\nmov oc, ft0.zzzz", {}, 0},
    };
    for (const Case& c : cases) {
        bool ok = false;
        const std::vector<Tok> t = Rewritten(c.program, 0x8000000, &ok);
        EXPECT_TRUE(ok) << c.program;
        ASSERT_EQ(t.size(), c.swizzles.size()) << c.program;
        for (size_t i = 0; i < t.size(); ++i) EXPECT_EQ(t[i].swizzle1, c.swizzles[i]) << c.program << " token " << i;
        for (size_t i = 0; i < c.gathered; ++i) {
            EXPECT_EQ(t[i].destType, kPixasmScratchTemporary) << c.program;
            EXPECT_EQ(t[i].mask, 1 << i) << c.program;
        }
        if (c.gathered) EXPECT_EQ(t[c.gathered].type1, kPixasmScratchTemporary) << c.program;
    }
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
