#include <gtest/gtest.h>

#include <cstring>

#include "PixasmTestSupport.h"
#include "platform/testing/TraceRecorder.h"

namespace {

using Args = std::vector<std::string>;

struct Patch {
    size_t offset;
    uint8_t value;
};

// One byte of token n, field byte b.
Patch At(size_t token, size_t byte, uint8_t value) { return {PixasmTokenOffset(token) + byte, value}; }

struct ErrorRow {
    int32_t id;
    int level;
    std::string text;
    Args args;
    std::vector<Patch> patches = {};
    size_t length = 0;  // 0: the whole program
    bool internal = false;
};

std::string Repeat(const std::string& line, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += line + "\n";
    return s;
}

const std::string kSampled = "tex ft0, v0, fs0 <2d,linear,mipnone,repeat>\n";
const std::string kIf = "ife v0.x, fc0.x\n";

// Each fixture is one field away from a valid program.
const std::vector<ErrorRow>& ErrorRows() {
    static const std::vector<ErrorRow> rows = {
        {3615, 1, "vertex\nmov op, vc0", {"vertex", ""}, {}, 30},
        {3616, 1, "vertex\nmov op, vc0", {"vertex", ""}, {{0, 0xA1}}},
        {3617, 4, "vertex 4\nmov op, vc0", {"vertex", "3", ""}},
        {3618, 1, "vertex\nmov op, vc0", {"vertex", ""}, {{5, 0xA0}}},
        {3619, 1, "vertex\nmov op, vc0", {"vertex", ""}, {{6, 2}}},
        {3620, 1, "vertex\nop46 vt0, va0", {"vertex", "46", "1"}},
        {3621, 1, "vertex\nop43 vt0, va0", {"vertex", "sgn", "1"}},
        {3622, 1, "vertex\nmov vt0, va0\nkil vt0.x", {"vertex", "kil", "2"}},
        {3623, 2, "fragment 2\nmov ft0, v0\neif", {"fragment", "33", "2"}},
        {3624, 2, "fragment 2\n" + Repeat(kIf + "mov ft0, v0", 5), {"fragment", "28", "9"}},
        {3625, 1, "vertex\nrcp vt0, vc0", {"vertex", "5", "1"}},
        {3625, 1, "vertex\nadd vt0, vc0, vc1", {"vertex", "1", "1"}},
        {3626, 2, "vertex 2\nife vc[va0.x+1].x, vc[va0.y].x", {"vertex", "ife", "1"}},
        {3627, 2, "fragment 2\nkil v0.x", {"fragment", "kil", "1"}, {At(0, 4, 1)}},
        {3628, 1, "vertex\nnrm vt0, va0", {"vertex", "nrm", "1"}},
        {3629, 1, "vertex\n" + Repeat("mov vt0, va0", 201), {"vertex", "201", "201"}},
        {3636, 1, "vertex\nmov vt0, va0", {"vertex", "source operand 2", "1", "0"}, {At(0, 20, 1)}},
        {3637, 1, "vertex\nadd vt0, va0, fs0 <2d>", {"vertex", "source operand 2", "1", "0"}},
        {3638, 1, "fragment\nadd ft0, v0, fs0 <2d>", {"fragment", "source operand 2", "1", "0"}},
        {3639, 1, "fragment\nmov ft0, fc[v0.x]", {"fragment", "source operand 1", "1", "0"}},
        {3640, 1, "vertex\nmov vt0, va[va1.x]", {"vertex", "source operand 1", "1", "0"}},
        {3642, 1, "vertex\nmov vt0, vc[v0.x]", {"vertex", "source operand 1", "1", "0"}},
        {3643, 1, "vertex\nmov vt0, va0", {"vertex", "source operand 1", "1", "0"}, {At(0, 10, 1)}},
        {3644, 1, "vertex\nmov vt0, v0", {"vertex", "source operand 1", "1", "0"}},
        {3645, 1, "fragment\nmov ft0, va0", {"fragment", "source operand 1", "1", "0"}},
        {3646, 1, "vertex\nmov vt0, op", {"vertex", "source operand 1", "1", "0"}},
        {3647, 1, "vertex\nmov vt0, vt1", {"vertex", "source operand 1", "1", "0"}},
        {3647, 1, "vertex\nmov vt0, vc[vt1.x]", {"vertex", "source operand 1", "1", "0"}},
        {3648, 1, "vertex\nmov vt0.x, va0\nmov vt1, vt0.y", {"vertex", "source operand 1", "2", "0"}},
        {3648, 1, "vertex\nmov vt0.x, va0\nmov vt1, vc[vt0.y]", {"vertex", "source operand 1", "2", "0"}},
        {3649, 1, "vertex\nmov fs0, va0", {"vertex", "destination operand", "1", "0"}},
        {3650, 1, "fragment\nmov v0, v1", {"fragment", "destination operand", "1", "0"}},
        {3651, 1, "vertex\nmov va0, va1", {"vertex", "destination operand", "1", "0"}},
        {3652, 1, "vertex\nmov vc0, va1", {"vertex", "destination operand", "1", "0"}},
        {3653, 1, "vertex\nmov vt0, va0", {"vertex", "destination operand", "1", "0"}, {At(0, 6, 0)}},
        {3654, 1, "vertex\nmov vt0, va0", {"vertex", "destination operand", "1", "0"}, {At(0, 6, 16)}},
        {3654, 1, "vertex\nmov vt0, va0", {"vertex", "source operand 1", "1", "0"}, {At(0, 15, 1)}},
        {3654, 1, "vertex\nmov vt0, va0", {"vertex", "source operand 1", "1", "0"}, {At(0, 12, 17)}},
        {3655, 1, "vertex\nmov vt0, t7:0", {"vertex", "source operand 1", "1", "0"}},
        {3655, 1, "vertex\nmov t7:0, va0", {"vertex", "destination operand", "1", "0"}},
        {3656, 1, "fragment\ntex ft0, v0, fs8 <2d>", {"fragment", "source operand 2", "1", "0"}},
        {3657, 1, "vertex\nmov v8, va0", {"vertex", "destination operand", "1", "0"}},
        {3658, 1, "vertex\nmov vt0, va8", {"vertex", "source operand 1", "1", "0"}},
        {3659, 1, "vertex\nmov vt0, vc128", {"vertex", "source operand 1", "1", "0"}},
        {3659, 1, "vertex\nm44 op, va0, vc125", {"vertex", "source operand 2", "1", "0"}},
        {3660, 1, "vertex\nmov op1, va0", {"vertex", "destination operand", "1", "0"}},
        {3661, 1, "vertex\nmov vt8, va0", {"vertex", "destination operand", "1", "0"}},
        {3662, 1, "fragment\ntex ft0, v0, fs0 <cube,repeat>", {"fragment", "source operand 2", "1", "0"}},
        {3664, 1, "fragment\ntex ft0, v0, fs0 <3d>", {"fragment", "source operand 2", "1", "2"}},
        {3665, 1, "fragment\ntex ft0, v0, fs0 <filter=6>", {"fragment", "source operand 2", "1", "6"}},
        {3666, 1, "fragment\ntex ft0, v0, fs0 <mip=3>", {"fragment", "source operand 2", "1", "3"}},
        {3667, 1, "fragment\ntex ft0, v0, fs0 <wrap=4>", {"fragment", "source operand 2", "1", "4"}},
        {3668, 1, "fragment\ntex ft0, v0, fs0 <special=1>", {"fragment", "source operand 2", "1", "1"}},
        {3668, 1, "fragment\ntex ft0, v0, fs0 <special=8>", {"fragment", "source operand 2", "1", "8"}},
        {3689, 1, "vertex\nm44 op, va0, vc0.xyzx", {"vertex", "m44", "1"}},
        {3693, 1, "fragment\ntex ft0, v0, fc0", {"fragment", "source operand 2", "1", "0"}},
        {3696, 1, "fragment\n" + kSampled + "tex ft1, v0, fs0 <2d,nearest,mipnone,repeat>", {"fragment", "0", "2"}},
        {3701, 1, "fragment\nmov oc.xyz, v0", {"fragment", "destination operand", "1", "0"}},
        {3703, 2, "fragment 2\nife v0.xy, fc0.x\nmov ft0, v0\neif", {"fragment", "source operand 1", "1", "0"}},
        {3725, 1, "vertex 2\nmov op, vc0", {"vertex", "2", ""}},
        {3725, 3, "vertex 3\nmov op, vc0", {"vertex", "3", ""}},
        {3726, 4, "fragment 1\nddx ft0, v0", {"fragment", "ddx", "1"}},
        {3739, 2, "fragment 2\n" + kIf + "mov ft0, v0", {"fragment", "2"}},
        {3741, 2, "fragment 2\nmov ft1, v0\n" + kIf + "tex ft0, ft1, fs0 <2d>\neif", {"fragment", "40", "3"}},
        {3742, 2, "fragment 2\n" + kIf + "ddx ft0, v0\neif", {"fragment", "26", "2"}},
        {3744, 1, "fragment\nmov oc, v0\nmov oc, v0", {"fragment", "0", "2"}},
        {3748, 2, "fragment 2\n" + kIf + "eif", {"fragment", "33", "2"}},
        {3748, 2, "fragment 2\n" + kIf + "mov ft0, v0\nels\neif", {"fragment", "33", "4"}},
        {3749, 2, "fragment 2\nmov od.x, v0", {"fragment", "destination operand", "1", "0"}},
        {3750, 1, "vertex\nmov od.x, va0", {"vertex", "destination operand", "1", "0"}},
        {3751, 2, "fragment 2\n" + kIf + "mov oc, v0\neif", {"fragment", "0", "2"}},
        {3752, 2, "fragment 2\nmov ft0, v0\nels", {"fragment", "32", "2"}},
        {3752, 2, "fragment 2\n" + kIf + "mov ft0, v0\nels\nmov ft0, v0\nels", {"fragment", "32", "5"}},
        {3756, 3, "fragment 2\nmov od.xy, v0", {"fragment", "destination operand", "1", "0"}},
        {3758, 2, "fragment 2\nife v0.x, v0.x\nmov ft0, v0\neif", {"fragment", "28", "1"}},
        {3758, 2, "fragment 2\nsge ft0, v0, v0", {"fragment", "41", "1"}},
    };
    return rows;
}

std::vector<uint8_t> Fixture(const ErrorRow& row) {
    std::vector<uint8_t> program = AssemblePixasm(row.text);
    for (const Patch& p : row.patches) program.at(p.offset) = p.value;
    if (row.length) program.resize(row.length);
    return program;
}

bool ValidateRow(const ErrorRow& row, const std::vector<uint8_t>& program, ShaderErrorContext& errors) {
    return Pixasm::Validate(program.data(), program.size(), row.internal, row.level, errors,
                            AssemblePixasm(row.text)[6] == 0 ? "vertex" : "fragment");
}

TEST(PixasmValidate, EveryErrorIdIsRaisedWithItsArguments) {
    for (const ErrorRow& row : ErrorRows()) {
        SCOPED_TRACE(row.text);
        std::vector<uint8_t> program = Fixture(row);
        RecordingCore core;
        ShaderErrorContext errors;
        errors.Init(&core, false);
        EXPECT_FALSE(ValidateRow(row, program, errors)) << row.id;
        ASSERT_EQ(core.thrown.size(), 1u) << row.id;
        EXPECT_EQ(core.thrown[0].id, row.id);
        EXPECT_EQ(core.thrown[0].args, row.args) << row.id;
    }
}

TEST(PixasmValidate, WithoutACoreTheSameFixturesFailAndRecordNothing) {
    for (const ErrorRow& row : ErrorRows()) {
        SCOPED_TRACE(row.text);
        std::vector<uint8_t> program = Fixture(row);
        ShaderErrorContext errors;
        errors.Init(nullptr, false);
        EXPECT_FALSE(ValidateRow(row, program, errors)) << row.id;
        EXPECT_EQ(errors.kind, kShaderErrorNone);
        EXPECT_EQ(errors.id, 0);
        EXPECT_EQ(errors.number, 0);
    }
}

TEST(PixasmValidate, PatchedFixturesAreValidBeforeTheirPatch) {
    for (const ErrorRow& row : ErrorRows()) {
        if (row.patches.empty() && !row.length) continue;
        SCOPED_TRACE(row.text);
        RecordingCore core;
        ShaderErrorContext errors;
        errors.Init(&core, false);
        EXPECT_TRUE(ValidateRow(row, AssemblePixasm(row.text), errors)) << row.id;
        EXPECT_TRUE(core.thrown.empty());
    }
}

TEST(PixasmValidate, ADeferredErrorIsThrownByRaise) {
    RecordingCore core;
    ShaderErrorContext errors;
    errors.Init(&core, true);
    EXPECT_FALSE(ValidateText("vertex\nmov vt0, vt1", 1, errors));
    EXPECT_TRUE(core.thrown.empty());
    EXPECT_EQ(errors.id, 3647);
    errors.Raise();
    ASSERT_EQ(core.thrown.size(), 1u);
    EXPECT_EQ(core.thrown[0].args, (Args{"vertex", "source operand 1", "1", "0"}));
}

// No program reaches these through Validate (a fragment program refuses indirect sources first, and the one
// rule that forbids them belongs to a fragment-only opcode), so the source check is asked directly.
TEST(PixasmValidate, IndirectSourceWhereTheRuleForbidsIt) {
    std::vector<uint8_t> program = AssemblePixasm("vertex\nmov vt0, vc[va0.x]");
    RecordingCore core;
    ShaderErrorContext errors;
    errors.Init(&core, false);
    errors.programKind = "vertex";
    errors.operandText = "source operand 1";
    errors.tokenNumber = 1;
    uint8_t masks[kPixasmMaxTemporaries] = {};
    EXPECT_FALSE(Pixasm::ValidateSource(program.data() + PixasmTokenOffset(0) + 8, 0x42, kPixasmVertexProgram, false,
                                        masks, kPixasmLimits[1], errors));
    ASSERT_EQ(core.thrown.size(), 1u);
    EXPECT_EQ(core.thrown[0].id, 3641);
}

TEST(PixasmValidate, ShaderLimitReportsBecomeLimitErrors) {
    RecordingCore core;
    ShaderErrorContext errors;
    errors.Init(&core, false);
    ShaderLimitReporter& reporter = errors;
    reporter.ReportShaderLimit(3719, 32, 40, 1);
    ASSERT_EQ(core.thrown.size(), 1u);
    EXPECT_EQ(core.thrown[0].id, 3719);
    EXPECT_EQ(core.thrown[0].args, (Args{"vertex", "40", "32"}));
}

struct ValidRow {
    const char* what;
    int level;
    std::string text;
    bool internal = false;
};

TEST(PixasmValidate, ValidPrograms) {
    const std::vector<ValidRow> rows = {
        {"shortest program", 0, "vertex\nmov op, vc0"},
        {"transform", 1, "vertex\nm44 op, va0, vc0\nmov v0, va1\nm33 vt0.xyz, va2, vc4\nmov v1, vt0.xyzz"},
        {"indirect constant", 1, "vertex\nmov vt0, va0\nmov op, vc[vt0.x+4].zyxw"},
        {"texture", 1, "fragment\n" + kSampled + "mul ft1, ft0, fc0\nmov oc, ft1"},
        {"same sampler, special flags differ", 1,
         "fragment\n" + kSampled + "tex ft1, v0, fs0 <2d,linear,mipnone,repeat,special=4>\nmov oc, ft1"},
        {"version 0 uses the level's limits", 4, "vertex 0\nmov vt25, va15\nmov op, vt25"},
        {"standard profile", 3, "fragment 2\nmov oc3, v9\nmov od.x, v0.x"},
        {"depth 1: the else branch starts from the then branch", 2,
         "fragment 2\n" + kIf + "mov ft0.x, v0\nels\nmov ft1, v0\neif\nmov oc, ft0.x"},
        {"both branches wrote it", 2,
         "fragment 2\n" + kIf + kIf + "mov ft0, v0\nels\nmov ft0, v1\neif\nmov ft1, ft0\neif\nmov oc, v0"},
        {"kil and compare", 2, "fragment 2\nsge ft0, v0, fc0\nkil ft0.x\nmov oc, ft0"},
        {"internal registers", 4,
         "fragment 3\nmov st1, xc0\nmov it0, st1\nmov ar.x, it0\nmov oc, ar\n"
         "tex ft0, v0, fs0 <special=12>",
         true},
        {"internal fragment reads partly written temporaries", 4, "fragment\nmov ft0.x, v0\nmov oc, ft0", true},
        {"internal programs have no token limit", 4, "vertex\n" + Repeat("mov vt0, va0", 2100), true},
        {"bytes after the last token are ignored", 1, "vertex\nmov op, vc0"},
    };
    for (const ValidRow& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<uint8_t> program = AssemblePixasm(row.text);
        program.resize(program.size() + 23, 0xEE);
        RecordingCore core;
        ShaderErrorContext errors;
        errors.Init(&core, false);
        EXPECT_TRUE(Pixasm::Validate(program.data(), program.size(), row.internal, row.level, errors, "x"));
        for (const auto& t : core.thrown) ADD_FAILURE() << t.id << " at token " << (t.args.size() > 2 ? t.args[2] : "");
    }
}

TEST(PixasmValidate, VersionChoosesTheLimits) {
    struct Row {
        std::string text;
        int level;
        int32_t id;  // 0: valid
    } rows[] = {
        {"vertex 1\nmov vt8, va0", 4, 3661},                   // version 1 under level 4: record 1
        {"vertex 1\n" + Repeat("mov vt0, va0", 200), 4, 0},    // 200 tokens fit
        {"fragment 1\n" + kIf + "mov ft0, v0\neif", 4, 3726},  // record 1 has no blocks
        {"vertex 0\nmov vt7, va0", 0, 3661},                   // version 0, level 0: 7 temporaries
        {"vertex 0\nmov vt7, va0", 1, 0},
        {"fragment 2\nmov oc1, v0\nmov oc, v0", 2, 3660},  // record 2: one output
        {"fragment 2\nmov oc1, v0\nmov oc, v0", 3, 0},
        {"vertex 3\nmov vt0, va15\nmov op, vt0", 4, 0},
        {"vertex 2\n" + Repeat("mov vt0, va0", 1025), 3, 3629},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text.substr(0, 40));
        RecordingCore core;
        ShaderErrorContext errors;
        errors.Init(&core, false);
        EXPECT_EQ(ValidateText(row.text, row.level, errors), row.id == 0);
        EXPECT_EQ(core.thrown.empty() ? 0 : core.thrown[0].id, row.id);
    }
}

TEST(PixasmValidate, NestedElseStartsFromTheEnclosingThenBranch) {
    // A temporary written only in the then-branch of a nested if/else is not written after it.
    std::string text = "fragment 2\n" + kIf +
                       "mov ft9, v0\nife v0.y, fc0.x\nmov ft0, v0\nels\nmov ft1, v0\neif\n"
                       "mov ft2, ft0\neif\nmov oc, v0";
    RecordingCore core;
    ShaderErrorContext errors;
    errors.Init(&core, false);
    EXPECT_FALSE(ValidateText(text, 2, errors));
    ASSERT_EQ(core.thrown.size(), 1u);
    EXPECT_EQ(core.thrown[0].id, 3647);
    EXPECT_EQ(core.thrown[0].args[2], "8");
}

TEST(PixasmValidate, AbsentOrOddInputs) {
    ShaderErrorContext errors;
    errors.Init(nullptr, false);
    EXPECT_FALSE(Pixasm::Validate(nullptr, 100, false, 1, errors, "vertex"));
    std::vector<uint8_t> program = AssemblePixasm("vertex\nmov op, vc0");
    TraceRecorder trace;
    EXPECT_FALSE(Pixasm::Validate(program.data(), program.size(), false, 5, errors, "vertex"));
    EXPECT_EQ(trace.assertFailures(), 1);
    EXPECT_EQ(Pixasm::BroadcastComponent(0xAA), 2);
    EXPECT_EQ(Pixasm::BroadcastComponent(0xE4), -1);
    EXPECT_EQ(Pixasm::BroadcastSwizzle(3), 0xFF);
    EXPECT_EQ(Pixasm::BroadcastSwizzle(4), 0);
    EXPECT_EQ(trace.assertFailures(), 2);
}

TEST(PixasmAssembler, RejectsWhatItCannotRead) {
    for (const char* text : {"", "mov op, vc0", "vertex\nfoo vt0, va0", "vertex\nmov vt0, qq1",
                             "vertex\nmov vt0.q, va0", "fragment\ntex ft0, v0, fs0 <bogus>"})
        EXPECT_THROW(AssemblePixasm(text), PixasmSyntaxError) << text;
}

}  // namespace
