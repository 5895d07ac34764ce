// The hinting interpreter on small hand-written programs: the limits, the budgets, the error codes
// and the instructions whose results this interpreter fixes.
#include "modules/text/SkelvTTInterp.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A global state with small areas, a glyph zone of four points (two contours) and a twilight
// zone of two points.
struct Machine {
    std::vector<int32_t> stack = std::vector<int32_t>(256), storage = std::vector<int32_t>(16),
                         cvt = std::vector<int32_t>(100);
    std::vector<SkelvTTDef> functions = std::vector<SkelvTTDef>(8), idefs = std::vector<SkelvTTDef>(2);
    int32_t gx[12] = {}, gy[12] = {}, gox[12] = {}, goy[12] = {}, goox[12] = {}, gooy[12] = {};
    uint8_t gt[12] = {};
    uint8_t on[4] = {1, 0, 1, 0};
    int32_t ends[2] = {1, 3};
    int32_t tx[2] = {}, ty[2] = {}, tox[2] = {}, toy[2] = {}, toox[2] = {}, tooy[2] = {};
    uint8_t tt[2] = {};
    int32_t tend = 1;
    SkelvTTZone glyph{gx, gy, gox, goy, goox, gooy, gt, ends, 0, 12, 2, 4, on};
    SkelvTTZone twilight{tx, ty, tox, toy, toox, tooy, tt, &tend, 0, 2, 1, 2, nullptr};
    SkelvTTGlobalState g{};
    SkelvTTRenderInfo info{0, 1, 1, 0};
    std::vector<uint8_t> fpgm;

    Machine() {
        g.stack = stack.data(), g.stackSize = uint32_t(stack.size());
        g.storage = storage.data(), g.storageSize = uint32_t(storage.size());
        g.cvt = cvt.data(), g.cvtCount = uint32_t(cvt.size());
        g.functions = functions.data(), g.functionCount = uint32_t(functions.size());
        g.idefs = idefs.data(), g.idefCapacity = uint32_t(idefs.size());
        g.ppem = 12;
        g.squarePixels = 1;
        g.ratioX = g.ratioY = 0x10000;
        g.xScale = g.yScale = g.cvtScale = 0x10000;  // one font unit is 1/64 pixel
        SkelvTTInterp_SetDefaults(&g, 92682);
        for (int i = 0; i < 4; ++i) goox[i] = gox[i] = gx[i] = 64 * i, gooy[i] = goy[i] = gy[i] = 0;
    }
    int32_t defineFunctions(std::vector<uint8_t> program) {
        fpgm = std::move(program);
        g.fontProgram = fpgm.data(), g.fontProgramLength = uint32_t(fpgm.size());
        return SkelvTTInterp_RunFontProgram(&twilight, &glyph, &g, &info);
    }
    int32_t runGlyph(const std::vector<uint8_t>& code) {
        return SkelvTTInterp_RunGlyphProgram(&twilight, &glyph, code.data(), uint32_t(code.size()), &g, &info);
    }
    int32_t top() const { return stack[0]; }  // the first value a program left
};

TEST(SkelvTTInterp, FontProgramTopLevelAllowsOnlyDefinitionsAndPushes) {
    Machine m;
    EXPECT_EQ(m.defineFunctions({0xB0, 0x00, 0x2C, 0x18, 0x2D, 0x40, 0x01, 0x07}), 0);
    EXPECT_EQ(m.functions[0].program, 1);
    EXPECT_EQ(m.functions[0].length, 1u);
    EXPECT_EQ(m.defineFunctions({0xB0, 0x00, 0x2C, 0x2D, 0x18}), 0x110C);
    EXPECT_EQ(m.info.runFlags & 0x1000, 0x1000u);
    EXPECT_EQ(m.defineFunctions({0xB0, 0x00, 0x2C, 0x18}), 0x1104);  // no ENDF
    EXPECT_EQ(m.defineFunctions({0xB0, 0x08, 0x2C, 0x2D}), 0x1114);  // beyond maxFunctionDefs
}

TEST(SkelvTTInterp, BudgetsEndEveryRun) {
    Machine m;
    // JMPR back onto its own push: the jump budget runs out first.
    EXPECT_EQ(m.runGlyph({0xB8, 0xFF, 0xFD, 0x1C}), 0x1107);
    // f0 calls itself while the counter on the stack is not 0: n + 1 nested calls.
    ASSERT_EQ(m.defineFunctions({0xB0, 0x00, 0x2C, 0x20, 0x58, 0xB0, 0x01, 0x61, 0xB0, 0x00, 0x2B, 0x59, 0x2D}), 0);
    EXPECT_EQ(m.runGlyph({0xB1, 98, 0x00, 0x2B}), 0);
    EXPECT_EQ(m.runGlyph({0xB1, 99, 0x00, 0x2B}), 0x1106);
    // f1 is one instruction and f2 calls it 32767 times; 32767 calls of f2 exhaust the
    // instruction budget.
    ASSERT_EQ(
        m.defineFunctions({0xB0, 0x01, 0x2C, 0x59, 0x2D, 0xB0, 0x02, 0x2C, 0xB8, 0x7F, 0xFF, 0xB0, 0x01, 0x2A, 0x2D}),
        0);
    EXPECT_EQ(m.runGlyph({0xB8, 0x7F, 0xFF, 0xB0, 0x02, 0x2A}), 0x111D);
}

TEST(SkelvTTInterp, ErrorCodesOfBadOperands) {
    struct Case {
        std::vector<uint8_t> code;
        int32_t result;
    } cases[] = {
        {{0x21}, 0x1110},                    // POP of an empty stack
        {{0xB0, 0x02, 0x26}, 0x1113},        // MINDEX beyond the stack
        {{0xB0, 0x10, 0x43}, 0x1119},        // RS beyond the storage
        {{0xB0, 0x02, 0x13}, 0x1116},        // SZP0 2
        {{0xB0, 0x0C, 0x2E}, 0x1112},        // MDAP of a point beyond the zone
        {{0xB0, 0x02, 0x34}, 0x111A},        // SHC of a contour beyond the zone
        {{0xB1, 0x01, 0x00, 0x62}, 0x1103},  // DIV by 0
        {{0xB0, 0x05, 0x2B}, 0x1115},        // CALL of an undefined function
        {{0x6C}, 0x1101},                    // NROUND
        {{0x2D}, 0x1101},                    // ENDF outside a definition
        {{0x92}, 0x1101},                    // an opcode nobody defined
        {{0xB0, 0x00, 0x2C, 0x2D}, 0x1108},  // FDEF in a glyph program
        {{0xB0, 0x01, 0x58, 0x20}, 0x1110},  // a taken IF runs on: DUP underflows
        {{0xB0, 0x00, 0x58, 0x20}, 0x1105},  // IF without EIF, skipped
        {{0x40, 0x05, 0x01}, 0x111E},        // NPUSHB past the end
        {{0xB8, 0x00, 0x05, 0x1C}, 0},       // JMPR past the end ends the program
        {{0xB8, 0xFF, 0xF0, 0x1C}, 0x110B},  // JMPR before the start
        {{0xB8, 0x01, 0x00, 0x45}, 0x111B},  // RCVT 256 of a 100-entry CVT
    };
    for (const Case& c : cases) {
        Machine m;
        EXPECT_EQ(m.runGlyph(c.code), c.result) << ::testing::PrintToString(c.code);
    }
    Machine full;
    std::vector<uint8_t> overflow;
    for (int i = 0; i < 33; ++i) overflow.insert(overflow.end(), {0xB7, 1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(full.runGlyph(overflow), 0x1111);
    EXPECT_EQ(full.info.runFlags & 0x2000, 0x2000u);
}

TEST(SkelvTTInterp, ValuesThisInterpreterFixes) {
    struct Case {
        std::vector<uint8_t> code;
        int32_t value;
    } cases[] = {
        {{0xB0, 0x01, 0x88}, 37},                            // GETINFO 1: the version
        {{0xB0, 0x06, 0x88}, 0},                             // not rotated, not stretched
        {{0xB0, 0x20, 0x88}, 0},                             // never grayscale
        {{0x4C}, 72},                                        // MPS
        {{0x4B}, 12},                                        // MPPEM
        {{0xB0, 0x64, 0x45}, 0},                             // RCVT of the entry count
        {{0xB0, 0xFF, 0x45}, 0},                             // RCVT 255
        {{0x3D, 0xB0, 0x60, 0x56}, 0},                       // ODD of 1.5 pixels under RTDG rounds to grid
        {{0xB0, 0xC0, 0x76, 0xB8, 0x03, 0xE8, 0x68}, 1032},  // SROUND period code 3 masks with -999
        {{0x19, 0xB0, 0x50, 0x68}, 96},                      // RTHG: 80 rounds to 96
        {{0x7C, 0xB0, 0x41, 0x68}, 128},                     // RUTG
        {{0xB8, 0x01, 0x00, 0xB0, 0x80, 0x63}, 512},         // MUL of 26.6 values: 4 x 2
        {{0xB8, 0x02, 0x00, 0xB0, 0x80, 0x62}, 256},         // DIV: 8 / 2
    };
    for (const Case& c : cases) {
        Machine m;
        ASSERT_EQ(m.runGlyph(c.code), 0) << ::testing::PrintToString(c.code);
        EXPECT_EQ(m.top(), c.value) << ::testing::PrintToString(c.code);
    }
}

// Stretched pixels: CVT reads and MPPEM scale by the ratio along the projection vector, on
// an axis as on a diagonal (sqrt(0.5 * 1 + 0.5 * 0.25) = 0.79).
TEST(SkelvTTInterp, CvtRatioFollowsTheProjectionVector) {
    struct Case {
        std::vector<uint8_t> code;
        int32_t value;
    } cases[] = {
        {{0xB0, 0x00, 0x45}, 6400},                                      // RCVT along x
        {{0x00, 0xB0, 0x00, 0x45}, 3200},                                // SVTCA[y], RCVT
        {{0xB9, 0x2D, 0x41, 0x2D, 0x41, 0x0A, 0xB0, 0x00, 0x45}, 5060},  // SPVFS diagonal, RCVT
        {{0xB9, 0x2D, 0x41, 0x2D, 0x41, 0x0A, 0x4B}, 9},                 // SPVFS diagonal, MPPEM
    };
    for (const Case& c : cases) {
        Machine m;
        m.g.squarePixels = 0;
        m.g.ratioY = 0x8000;
        m.cvt[0] = 6400;
        ASSERT_EQ(m.runGlyph(c.code), 0) << ::testing::PrintToString(c.code);
        EXPECT_NEAR(m.top(), c.value, 2) << ::testing::PrintToString(c.code);
    }
}

TEST(SkelvTTInterp, PointMovesAlongTheVectors) {
    Machine m;
    m.gx[3] = m.gox[3] = m.goox[3] = 64 * 3 + 3;  // points 2 and 3 lie 3 units apart along x
    m.gx[2] = m.gox[2] = m.goox[2] = 64 * 3;
    // ALIGNPTS 2 3: the lower point moves by 1, the higher by -2.
    ASSERT_EQ(m.runGlyph({0xB1, 0x02, 0x03, 0x27}), 0);
    EXPECT_EQ(m.gx[2], 64 * 3 + 1);
    EXPECT_EQ(m.gx[3], 64 * 3 + 1);
    EXPECT_EQ(m.gt[2] & 1, 1);
    // IP with rp1 and rp2 at the same original position keeps the original distance from rp1.
    Machine ip;
    ip.gx[1] = 200;  // rp2 moved, same original position as rp1 (point 0 at 0)
    ip.gox[1] = ip.goox[1] = 0;
    ASSERT_EQ(ip.runGlyph({0xB3, 0x02, 0x01, 0x00, 0x01, 0x11, 0x12, 0x39}), 0);  // SRP1 0 SRP2 1 IP 2
    EXPECT_EQ(ip.gx[2], 128);
    // MDRP with rounding: 1.3 pixels (83 units) becomes 1 pixel in render mode 0.
    Machine md;
    md.gx[1] = md.gox[1] = md.goox[1] = 83;
    ASSERT_EQ(md.runGlyph({0xB1, 0x01, 0x00, 0x10, 0xC4}), 0);  // SRP0 0, MDRP[round] 1
    EXPECT_EQ(md.gx[1], 64);
}

TEST(SkelvTTInterp, DeltasApplyOnlyInSortedOrder) {
    // DELTAP1 at 12 ppem (delta base 9: nibble 3), step +8 (0xF), two pairs for point 1.
    auto run = [](std::vector<uint8_t> pushes) {
        Machine m;
        std::vector<uint8_t> code = {uint8_t(0xB0 + pushes.size() - 1)};
        code.insert(code.end(), pushes.begin(), pushes.end());
        code.push_back(0x5D);
        EXPECT_EQ(m.runGlyph(code), 0);
        return m.gx[1] - 64;
    };
    EXPECT_EQ(run({0x3F, 0x01, 0x3F, 0x01, 0x02}), 128);  // both pairs match: both apply
    EXPECT_EQ(run({0x2F, 0x01, 0x3F, 0x01, 0x02}), 64);   // ascending from the deepest
    EXPECT_EQ(run({0x4F, 0x01, 0x3F, 0x01, 0x02}), 0);    // a larger nibble first ends the search
}

TEST(SkelvTTInterp, InstructionControlBelongsToTheCvtProgram) {
    Machine m;
    std::vector<uint8_t> prep = {0xB1, 0x01, 0x01, 0x8E};  // INSTCTRL selector 1, value 1
    m.g.cvtProgram = prep.data(), m.g.cvtProgramLength = uint32_t(prep.size());
    ASSERT_EQ(SkelvTTInterp_RunCvtProgram(&m.twilight, &m.glyph, &m.g, &m.info), 0);
    EXPECT_EQ(m.g.defaults.instructControl & 1, 1);
    EXPECT_EQ(m.info.runFlags & 0x400, 0x400u);
    EXPECT_EQ(m.runGlyph({0x21}), 0);  // glyph programs no longer run
    Machine glyph;
    EXPECT_EQ(glyph.runGlyph({0xB1, 0x01, 0x01, 0x8E, 0x21}), 0x1110);  // no effect: POP still runs
    Machine tiny;
    tiny.g.ppem = 1;
    EXPECT_EQ(tiny.runGlyph({0x21}), 0);  // nothing runs below 2 pixels per em
}

TEST(SkelvTTInterp, AntiAliasedModesRoundAcrossTheColumnsToSixteenths) {
    // MDRP[round] of 1.3 pixels (83 units) from point 0 to point 1, along x then along y.
    auto mdrp = [](int32_t aaMode, bool alongY) {
        Machine m;
        m.info = SkelvTTRenderInfo{aaMode, aaMode ? 8 : 1, 1, 0};
        m.gx[1] = m.gox[1] = m.goox[1] = alongY ? 0 : 83;
        m.gy[1] = m.goy[1] = m.gooy[1] = alongY ? 83 : 0;
        std::vector<uint8_t> code = {uint8_t(alongY ? 0x00 : 0x01), 0xB1, 0x01, 0x00, 0x10, 0xC4};
        EXPECT_EQ(m.runGlyph(code), 0);
        return alongY ? m.gy[1] : m.gx[1];
    };
    EXPECT_EQ(mdrp(7, false), 84);  // 1.3125 pixels
    EXPECT_EQ(mdrp(7, true), 64);
    EXPECT_EQ(mdrp(0, false), 64);
    // DELTAP1 of 1/8 pixel (deltaShift 3, step +1) and of 1 pixel (SDS 0... step +1 at shift 0).
    auto delta = [](int32_t aaMode, bool alongY, bool whole) {
        Machine m;
        m.info = SkelvTTRenderInfo{aaMode, aaMode ? 8 : 1, 1, 0};
        std::vector<uint8_t> code = {uint8_t(alongY ? 0x00 : 0x01)};
        if (whole) code.insert(code.end(), {0xB0, 0x00, 0x5F});  // SDS 0: a step is one pixel
        code.insert(code.end(), {0xB2, 0x38, 0x01, 0x01, 0x5D});
        EXPECT_EQ(m.runGlyph(code), 0);
        return alongY ? m.gy[1] : m.gx[1] - 64;
    };
    EXPECT_EQ(delta(0, false, false), 8);  // applies in render mode 0
    EXPECT_EQ(delta(7, false, false), 0);  // below a pixel: dropped
    EXPECT_EQ(delta(7, true, true), 64);   // a whole pixel along y applies
    EXPECT_EQ(delta(7, false, true), 0);   // along the oversampled x it does not
}

TEST(SkelvTTInterp, KnownFontProgramPatternsAreNeutralised) {
    // f0 is exactly a known shift at one size: MPPEM EQ IF SHPIX ELSE POP POP EIF.
    std::vector<uint8_t> fpgm = {0xB0, 0x00, 0x2C, 0x4B, 0x54, 0x58, 0x38, 0x1B, 0x21, 0x21, 0x59, 0x2D};
    auto shift = [&](int32_t aaMode) {
        Machine m;
        m.info = SkelvTTRenderInfo{aaMode, aaMode ? 6 : 1, 1, 0};
        EXPECT_EQ(m.defineFunctions(fpgm), 0);
        EXPECT_EQ(m.runGlyph({0x01, 0xB3, 0x01, 0x20, 0x0C, 0x00, 0x2B}), 0);  // point 1, 32 units, at 12 ppem
        return m.gx[1] - 64;
    };
    EXPECT_EQ(shift(0), 32);
    EXPECT_EQ(shift(7), 0);
    // A CVT program ending in this known pattern (after the WCVTF of entry 0) fails in the
    // anti-aliased modes only.
    std::vector<uint8_t> prep = {0xB0, 0x05, 0xB1, 0x00, 0x10, 0x70, 0xB0, 0x00, 0x45, 0xB0, 0x0A, 0x8B, 0x1B, 0xB0,
                                 0x00, 0x59, 0xB1, 0x21, 0x01, 0x88, 0x52, 0x58, 0xB0, 0x08, 0x63, 0x59, 0x42};
    for (int32_t aaMode : {0, 7}) {
        Machine m;
        m.info = SkelvTTRenderInfo{aaMode, aaMode ? 8 : 1, 1, 0};
        m.g.cvtProgram = prep.data(), m.g.cvtProgramLength = uint32_t(prep.size());
        int32_t result = SkelvTTInterp_RunCvtProgram(&m.twilight, &m.glyph, &m.g, &m.info);
        EXPECT_EQ(result, aaMode ? 0x111B : 0) << aaMode;
        EXPECT_EQ(m.info.runFlags & 0x400, aaMode ? 0x400u : 0u);
    }
}

TEST(SkelvTTInterp, VerticalHintingIsReported) {
    Machine x;
    x.info = SkelvTTRenderInfo{7, 8, 1, 0};
    EXPECT_EQ(x.runGlyph({0x01, 0xB0, 0x00, 0x2F}), 0);  // MDAP along x only
    EXPECT_EQ(x.info.runFlags & 0x800, 0u);
    Machine y;
    y.info = SkelvTTRenderInfo{7, 8, 1, 0};
    EXPECT_EQ(y.runGlyph({0x00, 0xB0, 0x00, 0x2F}), 0);  // MDAP along y
    EXPECT_EQ(y.info.runFlags & 0x800, 0x800u);
}

TEST(SkelvTTInterp, CurveFlagsFlipAndTurnOn) {
    struct Case {
        const char* what;
        std::vector<uint8_t> program;
        int32_t code;
        std::vector<uint8_t> flags;
    } cases[] = {
        {"FLIPPT of two points", {0xB1, 0x00, 0x01, 0xB0, 0x02, 0x17, 0x80}, 0, {0, 1, 1, 0}},
        {"FLIPPT of a phantom point", {0xB0, 0x05, 0x80}, 0, {1, 0, 1, 0}},
        {"FLIPPT beyond the zone", {0xB0, 0x0C, 0x80}, 0x1112, {1, 0, 1, 0}},
        {"FLIPRGON of 1..3", {0xB1, 0x01, 0x03, 0x81}, 0, {1, 1, 1, 1}},
        {"FLIPRGON with low above high", {0xB1, 0x03, 0x01, 0x81}, 0, {1, 0, 1, 0}},
        {"FLIPRGON into the phantom points", {0xB1, 0x03, 0x09, 0x81}, 0, {1, 0, 1, 1}},
        {"FLIPRGOFF", {0xB1, 0x00, 0x03, 0x82}, 0x1101, {1, 0, 1, 0}},
    };
    for (const Case& c : cases) {
        Machine m;
        EXPECT_EQ(m.runGlyph(c.program), c.code) << c.what;
        EXPECT_EQ(std::vector<uint8_t>(m.on, m.on + 4), c.flags) << c.what;
    }
}

}  // namespace
