// The program benchmark's programs, at their test sizes, print in the VM (interpreted, every
// method compiled, and mixed) what their JavaScript twins print in Node, so the benchmark never
// times a wrong program; compiled, the JIT really compiled them. Their ES5 twins print the same
// in duk and mujs, which the benchmark sets beside the interpreter. The harness's timing line is read
// back as the benchmark reads it.
#include "vm/builtin/testing/BenchPrograms.h"
#include "vm/builtin/testing/ProgramRuns.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <tuple>

#include "testpeers/runprogram.h"
#include "vm/builtin/testing/VmProgramWorld.h"
#include "zsc/codegen/ScriptCompiler.h"

namespace {

using namespace std::chrono_literals;

constexpr BenchTiming kUntimed{};

}  // namespace

void PrintTo(const BenchProgram& program, std::ostream* os) { *os << program.name; }

namespace {

std::string javaScript(const BenchProgram& program, const BenchTiming& timing = kUntimed,
                       JsDialect dialect = JsDialect::kEs2015) {
    std::string error;
    std::string js = BenchPrograms::javaScript(program, program.checkSize, timing, error, dialect);
    EXPECT_FALSE(js.empty()) << error;
    return js;
}

class BenchProgramTest : public ::testing::TestWithParam<std::tuple<BenchProgram, VmRunMode>> {};

TEST_P(BenchProgramTest, PrintsInTheVmWhatItsTwinPrintsInNode) {
    const auto& [program, mode] = GetParam();
    ProgramRun node = ProgramRuns::javaScriptInNode(javaScript(program));
    ASSERT_TRUE(node.ran) << node.diagnosis;
    ASSERT_FALSE(node.output.empty());
    ProgramRun vm = ProgramRuns::inVm(program.name, BenchPrograms::script(program, program.checkSize, kUntimed), mode);
    ASSERT_TRUE(vm.ran) << vm.diagnosis << "\n=== output\n" << vm.output;
    EXPECT_EQ(vm.output, node.output);
    if (mode.mode == kRunCompileAll) {
        // run() and what it calls ran as machine code, not in the interpreter by a silent refusal.
        EXPECT_GT(vm.compiledMethods, 1) << vm.interpretedMethods << " interpreted";
    }
}

std::string programName(const ::testing::TestParamInfo<std::tuple<BenchProgram, VmRunMode>>& info) {
    const VmRunMode& mode = std::get<1>(info.param);
    const char* kind = mode.mode == kRunCompileAll ? "compiled" : mode.mode == kRunMixed ? "mixed" : "interpreted";
    return std::string(std::get<0>(info.param).name) + "_" + kind;
}

INSTANTIATE_TEST_SUITE_P(EveryMode, BenchProgramTest,
                         ::testing::Combine(::testing::ValuesIn(BenchPrograms::all()),
                                            ::testing::Values(VmRunMode::interpreted(), VmRunMode::compileAll(),
                                                              VmRunMode::mixed())),
                         programName);

// The two sorts and the scheduler know their answers: a twin that agrees with the VM on a wrong
// answer would otherwise pass.
TEST(BenchProgramResults, KnownAnswers) {
    const struct {
        const char* name;
        const char* result;
    } rows[] = {
        {"fib", "fib(18) = 2584\n"},
        {"richards", "richards 2322 928\n"},
        // Checks count nodes: 2^(d+1)-1 a tree, 2^(6-d+4) trees at each depth d.
        {"trees", "trees 255 1984 2032 127\n"},
    };
    for (const auto& row : rows) {
        for (const BenchProgram& program : BenchPrograms::all()) {
            if (std::string(program.name) != row.name) continue;
            ProgramRun node = ProgramRuns::javaScriptInNode(javaScript(program));
            EXPECT_EQ(node.output, row.result) << node.diagnosis;
        }
    }
    // Both sorts order the same keys, so they print the same line.
    std::string sorted[2];
    for (const BenchProgram& program : BenchPrograms::all()) {
        const std::string name = program.name;
        if (name == "sort" || name == "numsort")
            sorted[name == "sort" ? 0 : 1] = ProgramRuns::javaScriptInNode(javaScript(program)).output;
    }
    EXPECT_FALSE(sorted[0].empty());
    EXPECT_EQ(sorted[0], sorted[1]);
}

TEST(BenchProgramHarness, TheTimingLineIsReadBackAndLeftOutOfTheResult) {
    const BenchProgram& fib = BenchPrograms::all().front();
    ProgramRun vm =
        ProgramRuns::inVm(fib.name, BenchPrograms::script(fib, fib.checkSize, {2, 0}), VmRunMode::interpreted());
    ASSERT_TRUE(vm.ran) << vm.diagnosis;
    EXPECT_GT(BenchPrograms::nanosecondsPerRun(vm.output), 0) << vm.output;
    EXPECT_EQ(BenchPrograms::result(vm.output), "fib(18) = 2584\n");
    const struct {
        const char* output;
        double ns;
    } rows[] = {
        {"fib(18) = 2584\nns 1250.5\n", 1250.5},
        {"fib(18) = 2584\nns 1250.5", 1250.5},
        {"fib(18) = 2584\n", 0},
        {"ns 12\nlater line\n", 0},
        {"ns \n", 0},
        {"ns -3\n", 0},
        {"", 0},
    };
    for (const auto& row : rows) EXPECT_EQ(BenchPrograms::nanosecondsPerRun(row.output), row.ns) << row.output;
}

// The JIT's figures count the program's own methods: every one that ran compiled, each once,
// none of the library's; an interpreted run has none.
TEST(BenchProgramJitFigures, CountTheProgramsOwnMethods) {
    for (const BenchProgram& program : BenchPrograms::all()) {
        if (std::string(program.name) != "richards") continue;
        CompileResult compiled =
            compileSources({{VmProgramWorld::kPrintPreludeName, VmProgramWorld::kPrintPrelude},
                            {"richards.zs", BenchPrograms::script(program, program.checkSize, kUntimed)}});
        ASSERT_TRUE(compiled.ok()) << compiled.errorText();
        VmRun all = VmProgramWorld::run(compiled.abc, VmRunMode::compileAll());
        ASSERT_TRUE(all.ran) << all.fault;
        EXPECT_GT(all.compiledMethods, 20);
        EXPECT_EQ(all.jitMethods, static_cast<uint32_t>(all.compiledMethods));
        EXPECT_GT(all.jitCompileNanoseconds, 0u);
        // At least the smallest method's prologue and epilogue per method.
        EXPECT_GT(all.jitCodeBytes, 40u * all.jitMethods);
        VmRun interpreted = VmProgramWorld::run(compiled.abc, VmRunMode::interpreted());
        ASSERT_TRUE(interpreted.ran) << interpreted.fault;
        EXPECT_EQ(interpreted.jitMethods + interpreted.jitThunks, 0u);
        EXPECT_EQ(interpreted.jitCodeBytes, 0u);
    }
}

// duk and mujs read a file (mujs cannot read a pipe).
quenth::testpeers::ProgramResult runFile(const char* engine, const std::string& js) {
    char name[] = "/tmp/zvmbuiltin-bench-program-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) return {};
    close(fd);
    std::ofstream(name, std::ios::binary) << js;
    quenth::testpeers::ProgramResult r = quenth::testpeers::RunProgram({engine, name}, 60s);
    std::remove(name);
    return r;
}

TEST(BenchProgramEs5, TheEs5TwinsPrintInDukAndMujsWhatTheEs2015TwinsPrintInNode) {
    for (const char* engine : {"/usr/bin/duk", "/usr/bin/mujs"}) {
        if (access(engine, X_OK) != 0) {
            std::printf("note: %s is not installed; its rows are left out\n", engine);
            continue;
        }
        for (const BenchProgram& program : BenchPrograms::all()) {
            ProgramRun node = ProgramRuns::javaScriptInNode(javaScript(program, {1, 0}));
            quenth::testpeers::ProgramResult r = runFile(engine, javaScript(program, {1, 0}, JsDialect::kEs5));
            EXPECT_EQ(r.exit_code, 0) << program.name << " " << r.Describe();
            EXPECT_EQ(BenchPrograms::result(r.output), BenchPrograms::result(node.output))
                << program.name << " in " << engine;
            EXPECT_GT(BenchPrograms::nanosecondsPerRun(r.output), 0) << r.output;
        }
    }
}

}  // namespace
