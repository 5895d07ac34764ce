#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "PixasmTestSupport.h"
#include "platform/testing/TraceRecorder.h"

namespace {

using Args = std::vector<std::string>;

TEST(PixasmSummary, RecordsWhatAProgramReadsAndWrites) {
    PixasmSummary v = SummaryOf("vertex\nm44 op, va0, vc4\nmov vt0, va1.xy\nmov v0, vt0.xxyy\nsin vt1.x, va1.z\n"
                                "mov v1, vt1.x");
    EXPECT_EQ(v.shaderType, kPixasmVertexProgram);
    EXPECT_EQ(v.version, 1u);
    EXPECT_EQ(v.instructionCount, 5);
    EXPECT_EQ(v.attributeMask[0], 15);
    EXPECT_EQ(v.attributeMask[1], 0b0111);
    for (int c = 4; c < 8; ++c) EXPECT_EQ(v.constantMask[c], 15) << c;
    EXPECT_EQ(v.constantMask[3], 0);
    EXPECT_EQ(v.constantMask[8], 0);
    EXPECT_EQ(v.outputMask[0], 15);
    EXPECT_EQ(v.temporaryMask[0], 15);
    EXPECT_EQ(v.temporaryMask[1], 1);
    EXPECT_EQ(v.varyingMask[0], 15);
    EXPECT_EQ(v.varyingCount, 2);
    EXPECT_TRUE(v.usesSinCos);
    ASSERT_EQ(v.constantRangeCount, 1);
    EXPECT_EQ(v.constantRanges[0].first, 4);
    EXPECT_EQ(v.constantRanges[0].count, 4);

    PixasmSummary f = SummaryOf("fragment 2\ntex ft0, v0, fs3 <2d,linear,mipnone,repeat>\n"
                                "tex ft1, v0, fs3 <2d,linear,mipnone,repeat,special=4>\nddx ft2, ft1\n"
                                "sge ft3, ft2, fc1\nkil ft3.x\nmov oc, ft0");
    EXPECT_EQ(f.textureCount, 2);
    EXPECT_EQ(f.killCount, 1);
    EXPECT_TRUE(f.usesKillOrCompare);
    EXPECT_TRUE(f.usesDerivatives);
    EXPECT_EQ(f.samplerTokens[3] >> 32 & 0xFF, uint64_t(kPixasmSampler));
    EXPECT_EQ(f.samplerTokens[3] >> 48 & 15, 4u) << "the special flags of the sampler's uses add up";
    EXPECT_EQ(f.samplerTokens[3] >> 60 & 15, 1u);
    EXPECT_EQ(f.samplerTokens[0], 0u);
}

TEST(PixasmSummary, VaryingsWrittenInsideBlocks) {
    // v0 is written only conditionally; v1 outside too (the conditional part is folded away).
    PixasmSummary v = SummaryOf("vertex 2\nmov op, va0\nmov v1, va0\nife va0.x, vc0.x\nmov v0.xy, va0\n"
                                "mov v1.x, va1\neif");
    EXPECT_EQ(v.varyingConditionalMask[0], 0b0011);
    EXPECT_EQ(v.varyingMask[0], 0b0011);
    EXPECT_EQ(v.varyingConditionalMask[1], 0);
    EXPECT_EQ(v.varyingMask[1], 15);
}

TEST(PixasmSummary, IndirectReadMarksEveryConstant) {
    PixasmSummary v = SummaryOf("vertex\nmov vt0, va0\nmov op, vc[vt0.y+2]");
    EXPECT_TRUE(v.usesIndirect);
    EXPECT_EQ(v.temporaryMask[0], 15);
    for (int c = 0; c < kPixasmMaxConstants; ++c) ASSERT_EQ(v.constantMask[c], 15) << c;
    ASSERT_EQ(v.constantRangeCount, 1);
    EXPECT_EQ(v.constantRanges[0].first, 0);
    EXPECT_EQ(v.constantRanges[0].count, 250);
}

TEST(PixasmSummary, ConstantRuns) {
    struct Row {
        std::string constants;  // registers read, one "add" each
        std::vector<std::pair<int, int>> ranges;
    } rows[] = {
        {"fc0 fc1 fc3", {{0, 2}, {3, 1}}},
        // Nine runs: the eighth entry reaches to the end of the ninth.
        {"fc0 fc2 fc4 fc6 fc8 fc10 fc12 fc14 fc16 fc17",
         {{0, 1}, {2, 1}, {4, 1}, {6, 1}, {8, 1}, {10, 1}, {12, 1}, {14, 4}}},
        {"fc27", {{27, 1}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.constants);
        std::string text = "fragment 1\nmov ft0, v0\n";
        std::stringstream in(row.constants);
        for (std::string c; in >> c;) text += "add ft0, ft0, " + c + "\n";
        PixasmSummary f = SummaryOf(text + "mov oc, ft0");
        std::vector<std::pair<int, int>> got;
        for (int i = 0; i < f.constantRangeCount; ++i)
            got.push_back({f.constantRanges[i].first, f.constantRanges[i].count});
        EXPECT_EQ(got, row.ranges);
    }
}

TEST(PixasmSummary, AnInvalidProgramLeavesTheSummaryEmpty) {
    TraceRecorder trace;
    std::vector<uint8_t> program = AssemblePixasm("vertex\nmov vt0, vt1");
    PixasmSummary summary;
    std::memset(&summary, 0x5A, sizeof summary);
    Pixasm::Summarize(program.data(), program.size(), summary);
    EXPECT_EQ(trace.assertFailures(), 1);
    EXPECT_EQ(summary.instructionCount, 0);
    EXPECT_EQ(summary.temporaryMask[1], 0);
}

// A vertex and a fragment program that link.
const char* kVertex = "vertex\nm44 op, va0, vc0\nmov v0, va1\nmov v1, va2";
const char* kFragment = "fragment\ntex ft0, v0, fs0 <2d,linear>\nadd ft0, ft0, v1.xyzz\nmov oc, ft0";

struct LinkRow {
    int32_t id;  // 0: links
    std::string fragment, vertex;
    Args args = {};
    int level = 3;
};

TEST(PixasmLink, PairsAndTheirFaults) {
    const std::vector<LinkRow> rows = {
        {0, kFragment, kVertex},
        {3630, kVertex, kVertex},
        {3631, kFragment, kFragment},
        {3632, kFragment, "vertex\nm44 op, va0, vc0\nmov v0, va1", {"1"}},
        {3633, kFragment, "vertex\nm44 op, va0, vc0\nmov v0, va1\nmov v1, va2\nmov v3.xy, va2", {"3"}},
        {3634, "fragment\nmov ft0, v0", "vertex\nmov op, va0\nmov v0, va1"},
        {3634, "fragment 2\nmov oc1, v0", "vertex 2\nmov op, va0\nmov v0, va1"},
        {3775, "fragment 2\nmov oc, v0\nmov oc2, v0", "vertex 2\nmov op, va0\nmov v0, va1"},
        {0, "fragment 2\nmov oc, v0\nmov oc1, v0\nmov oc2, v0", "vertex 2\nmov op, va0\nmov v0, va1"},
        {3635, "fragment\nmov oc, v0", "vertex\nmov op.xyz, va0\nmov v0, va1"},
        {3757, "fragment 2\nmov oc, v0", "vertex\nmov op, va0\nmov v0, va1"},
    };
    for (const LinkRow& row : rows) {
        SCOPED_TRACE(row.fragment + " | " + row.vertex);
        for (const std::string* text : {&row.fragment, &row.vertex}) {
            ShaderErrorContext errors;
            errors.Init(nullptr, false);
            ASSERT_TRUE(ValidateText(*text, row.level, errors));
        }
        PixasmSummary f = SummaryOf(row.fragment), v = SummaryOf(row.vertex);
        RecordingCore core;
        ShaderErrorContext errors;
        errors.Init(&core, false);
        EXPECT_EQ(Pixasm::CheckLink(f, v, errors), row.id == 0);
        if (row.id == 0) {
            EXPECT_TRUE(core.thrown.empty());
            continue;
        }
        ASSERT_EQ(core.thrown.size(), 1u);
        EXPECT_EQ(core.thrown[0].id, row.id);
        EXPECT_EQ(core.thrown[0].args, row.args);
        ShaderErrorContext silent;
        silent.Init(nullptr, false);
        EXPECT_FALSE(Pixasm::CheckLink(f, v, silent));
        EXPECT_EQ(silent.id, 0);
    }
}

// Outputs are checked one after the other: a gap at output 2 is found before output 3's partial mask.
TEST(PixasmLink, AGapIsFoundBeforeALaterPartialOutput) {
    PixasmSummary f = SummaryOf("fragment 2\nmov oc, v0\nmov oc2, v0");
    PixasmSummary v = SummaryOf("vertex 2\nmov op, va0\nmov v0, va1");
    f.outputMask[3] = 7;
    RecordingCore core;
    ShaderErrorContext errors;
    errors.Init(&core, false);
    EXPECT_FALSE(Pixasm::CheckLink(f, v, errors));
    ASSERT_EQ(core.thrown.size(), 1u);
    EXPECT_EQ(core.thrown[0].id, 3775);
}

}  // namespace
