// The colour transform: its three layouts (the parser's record, the fill's channel words, the
// lookup table's lane arrays) and concatenation.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/sobject/ColorTransform.h"
#include "platform/PlayerTrace.h"

namespace {

ColorTransform Make(int16_t aMul, int16_t aAdd, int16_t rMul, int16_t rAdd, int16_t gMul, int16_t gAdd, int16_t bMul,
                    int16_t bAdd) {
    ColorTransform t;
    t.channel[ColorTransform::kAlpha] = {aMul, aAdd};
    t.channel[ColorTransform::kRed] = {rMul, rAdd};
    t.channel[ColorTransform::kGreen] = {gMul, gAdd};
    t.channel[ColorTransform::kBlue] = {bMul, bAdd};
    t.UpdateKind();
    return t;
}

TEST(ColorTransformTest, TheThreeLayoutsHoldTheSameValues) {
    const ColorTransform t = Make(128, -3, -256, 255, 300, 7, 256, -20);
    EXPECT_EQ(t.kind, ColorTransform::kHasMultiply | ColorTransform::kHasAdd);

    const ColorTransformRecord r = t.ToRecord();
    EXPECT_EQ((std::vector<int>{r.kind, r.aMul, r.aAdd, r.rMul, r.rAdd, r.gMul, r.gAdd, r.bMul, r.bAdd}),
              (std::vector<int>{3, 128, -3, -256, 255, 300, 7, 256, -20}));
    EXPECT_EQ(ColorTransform::FromRecord(r), t);

    // Multiplier in the low half, addend in the high half; in memory the words follow the kind.
    EXPECT_EQ(t.Word(ColorTransform::kAlpha), 0xFFFD0080u);
    EXPECT_EQ(t.Word(ColorTransform::kRed), 0x00FFFF00u);
    EXPECT_EQ(t.Word(ColorTransform::kGreen), 0x0007012Cu);
    EXPECT_EQ(t.Word(ColorTransform::kBlue), 0xFFEC0100u);
    uint32_t words[4];
    for (int32_t c = 0; c < 4; ++c) words[c] = t.Word(c);
    EXPECT_EQ(ColorTransform::FromWords(t.kind, words), t);
    uint32_t raw[5];
    std::memcpy(raw, &t, sizeof raw);
    EXPECT_EQ(raw[0], 3u);
    EXPECT_EQ(std::vector<uint32_t>(raw + 1, raw + 5), std::vector<uint32_t>(words, words + 4));

    int16_t mul[4], add[4];
    t.ToLanes(mul, add);  // blue, green, red, alpha
    EXPECT_EQ((std::vector<int>{mul[0], mul[1], mul[2], mul[3]}), (std::vector<int>{256, 300, -256, 128}));
    EXPECT_EQ((std::vector<int>{add[0], add[1], add[2], add[3]}), (std::vector<int>{-20, 7, 255, -3}));
}

TEST(ColorTransformTest, KindFollowsTheValues) {
    EXPECT_EQ(Make(256, 0, 256, 0, 256, 0, 256, 0).kind, ColorTransform::kIdentity);
    EXPECT_EQ(Make(256, 0, 255, 0, 256, 0, 256, 0).kind, ColorTransform::kHasMultiply);
    EXPECT_EQ(Make(256, 0, 256, 0, 256, 1, 256, 0).kind, ColorTransform::kHasAdd);
}

TEST(ColorTransformTest, ConcatAppliesTheOuterAfterTheInner) {
    struct Case {
        ColorTransform outer, inner;
        int16_t mul, add;
        int32_t kind;
    };
    const ColorTransform half = Make(128, 0, 128, 0, 128, 0, 128, 0);
    const ColorTransform plus10 = Make(256, 10, 256, 10, 256, 10, 256, 10);
    const ColorTransform plus20 = Make(256, 20, 256, 20, 256, 20, 256, 20);
    const ColorTransform invert = Make(-256, 255, -256, 255, -256, 255, -256, 255);
    const Case cases[] = {
        {half, half, 64, 0, ColorTransform::kHasMultiply},
        {plus10, plus20, 256, 30, ColorTransform::kHasAdd},
        // half of (x + 20) = x / 2 + 10
        {half, plus20, 128, 10, ColorTransform::kHasMultiply | ColorTransform::kHasAdd},
        // (x / 2) + 10
        {plus10, half, 128, 10, ColorTransform::kHasMultiply | ColorTransform::kHasAdd},
        // 255 - (255 - x) = x: the identity's values under the general kind bits' rule
        {invert, invert, 256, 0, ColorTransform::kIdentity},
        // -(x + 20) + 255 = 235 - x
        {invert, plus20, -256, 235, ColorTransform::kHasMultiply | ColorTransform::kHasAdd},
        // half of (x - 1): the add's product rounds toward zero, to 0, not down to -1
        {half, Make(256, -1, 256, -1, 256, -1, 256, -1), 128, 0, ColorTransform::kHasMultiply},
        // half of (x - 3) = x / 2 - 1
        {half, Make(256, -3, 256, -3, 256, -3, 256, -3), 128, -1,
         ColorTransform::kHasMultiply | ColorTransform::kHasAdd},
    };
    for (const Case& c : cases) {
        ColorTransform out;
        ColorTransform::Concat(&out, c.outer, c.inner);
        for (const ColorTransform::Pair& p : out.channel) {
            EXPECT_EQ(p.mul, c.mul);
            EXPECT_EQ(p.add, c.add);
        }
        EXPECT_EQ(out.kind, c.kind);
    }
    // In place, either operand.
    ColorTransform t = half;
    ColorTransform::Concat(&t, plus10, t);
    EXPECT_EQ(t.channel[ColorTransform::kRed], (ColorTransform::Pair{128, 10}));
}

TEST(ColorTransformTest, AnIdentitySideIsSkippedAndMustHoldTheIdentity) {
    const ColorTransform plus10 = Make(256, 10, 256, 10, 256, 10, 256, 10);
    ColorTransform out;
    ColorTransform::Concat(&out, ColorTransform{}, plus10);
    EXPECT_EQ(out, plus10);
    ColorTransform::Concat(&out, plus10, ColorTransform{});
    EXPECT_EQ(out, plus10);

    std::vector<std::string> lines;
    SetPlayerTraceObserver([&](const char* line) { lines.emplace_back(line); });
    ColorTransform fake = plus10;
    fake.kind = ColorTransform::kIdentity;  // says identity, holds addends
    ColorTransform::Concat(&out, plus10, fake);
    SetPlayerTraceObserver(nullptr);
    EXPECT_EQ(out, plus10);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("Assert failed: ", 0), 0u);
}

}  // namespace
