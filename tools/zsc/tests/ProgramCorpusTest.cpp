// The portable programs: each compiles, loads in the VM's loader with every class resolved, gives
// the same bytes when compiled again, prints its expected output in every runner (Node and the
// VM's interpreter; what the VM cannot run yet is listed with the reason), and prints in the VM
// what it prints in Node. Then each runs again with the JIT, compiling every method and mixed,
// and must print and fail as it does interpreted and in Node.
#include "CorpusProgram.h"
#include "vm/builtin/testing/VmProgramWorld.h"
#include "vm/builtin/testing/ProgramRuns.h"

#include "zsc/asm/Disassembler.h"
#include "zsc/codegen/ScriptCompiler.h"
#include "zsc/codegen/testing/VmLoadCheck.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <tuple>

namespace {

using RunOutcome = ProgramRun;

// One way of running a compiled program: Node runs the stripped source, the VM the ABC file.
class ProgramRunner {
public:
    virtual ~ProgramRunner() = default;
    virtual const char* name() const = 0;
    virtual RunOutcome run(const CorpusProgram& program, const std::vector<uint8_t>& abc) const = 0;
};

class NodeRunner : public ProgramRunner {
public:
    const char* name() const override { return "node"; }
    RunOutcome run(const CorpusProgram& program, const std::vector<uint8_t>&) const override {
        return ProgramRuns::inNode(program.name, program.source);
    }
};

// The program again, after the prelude that gives it `print`, in a fresh VM world.
class VmRunner : public ProgramRunner {
public:
    const char* name() const override { return "vm"; }
    RunOutcome run(const CorpusProgram& program, const std::vector<uint8_t>&) const override {
        return ProgramRuns::inVm(program.name, program.source, VmRunMode::interpreted());
    }
};

// Programs the VM cannot run yet, with what stops them (a part of the fault's text, or "prints
// otherwise" for a program that runs to its end with other output). A fix flips the program: the
// test then fails until its row goes, and the program must pass.
const std::map<std::string, std::string>& vmExpectedToFail() {
    // Empty: every corpus program runs in the VM.
    static const std::map<std::string, std::string> table = {};
    return table;
}

const std::vector<std::unique_ptr<ProgramRunner>>& runners() {
    static const std::vector<std::unique_ptr<ProgramRunner>> all = [] {
        std::vector<std::unique_ptr<ProgramRunner>> list;
        list.push_back(std::make_unique<NodeRunner>());
        list.push_back(std::make_unique<VmRunner>());
        return list;
    }();
    return all;
}

CompileResult compile(const CorpusProgram& p) { return compileSources({{p.name + ".zs", p.source}}); }

class ProgramCorpusTest : public ::testing::TestWithParam<CorpusProgram> {};

TEST_P(ProgramCorpusTest, CompilesAndLoadsInTheVm) {
    CompileResult result = compile(GetParam());
    ASSERT_TRUE(result.ok()) << result.errorText();
    std::string listing = disassemble(result.abc.data(), result.abc.size());
    EXPECT_EQ(listing.find("; error"), std::string::npos) << listing;
    VmLoadResult load = loadInVm(result.abc);
    EXPECT_TRUE(load.ok()) << "refused with " << load.errorId << " at " << load.stage << "\n" << listing;
}

TEST_P(ProgramCorpusTest, CompilingAgainGivesTheSameBytes) {
    CompileResult first = compile(GetParam());
    CompileResult second = compile(GetParam());
    ASSERT_TRUE(first.ok()) << first.errorText();
    EXPECT_EQ(first.abc, second.abc);
}

TEST_P(ProgramCorpusTest, PrintsItsExpectedOutputInEveryRunner) {
    const CorpusProgram& p = GetParam();
    CompileResult result = compile(p);
    ASSERT_TRUE(result.ok()) << result.errorText();
    for (const auto& runner : runners()) {
        SCOPED_TRACE(runner->name());
        RunOutcome outcome = runner->run(p, result.abc);
        auto known = vmExpectedToFail().find(p.name);
        if (std::string(runner->name()) == "vm" && known != vmExpectedToFail().end()) {
            bool failed = !outcome.ran || outcome.output != p.expected;
            EXPECT_TRUE(failed) << p.name << " now runs in the VM: take its row out of the expected-to-fail table";
            std::string seen = outcome.ran ? "prints otherwise" : outcome.diagnosis;
            if (failed) EXPECT_NE(seen.find(known->second), std::string::npos) << "fails otherwise: " << seen << "\n=== output\n" << outcome.output;
            continue;
        }
        ASSERT_TRUE(outcome.ran) << outcome.diagnosis << "\n=== output\n" << outcome.output;
        // A missing .out file shows the output to review and commit.
        EXPECT_EQ(outcome.output, p.expected) << outcome.diagnosis << "\n=== output " << p.name << "\n" << outcome.output << "=== end";
    }
}

// The VM against Node itself, not only against the reviewed record: a .out file that drifted
// from what Node prints cannot hide a difference between the two.
TEST_P(ProgramCorpusTest, TheVmPrintsWhatNodePrints) {
    const CorpusProgram& p = GetParam();
    if (vmExpectedToFail().count(p.name) != 0) GTEST_SKIP() << "the VM cannot run it yet: " << vmExpectedToFail().at(p.name);
    RunOutcome node = NodeRunner().run(p, {});
    ASSERT_TRUE(node.ran) << node.diagnosis;
    RunOutcome vm = VmRunner().run(p, {});
    ASSERT_TRUE(vm.ran) << vm.diagnosis << "\n=== output\n" << vm.output;
    EXPECT_EQ(vm.output, node.output);
}

INSTANTIATE_TEST_SUITE_P(Corpus, ProgramCorpusTest, ::testing::ValuesIn(loadCorpus()),
                         [](const ::testing::TestParamInfo<CorpusProgram>& info) { return info.param.name; });

// ---- The same programs with the JIT: one test per program and run mode, so that the shards of
// the every-allocation run share them out.

// Node's run of each program, made once for all its run modes in one process (a shard runs many).
const RunOutcome& nodeRun(const CorpusProgram& p) {
    static std::map<std::string, RunOutcome> runs;
    auto found = runs.find(p.name);
    if (found == runs.end()) found = runs.emplace(p.name, NodeRunner().run(p, {})).first;
    return found->second;
}

class ProgramRunModeTest : public ::testing::TestWithParam<std::tuple<CorpusProgram, VmRunMode>> {};

// Compiled code against the reviewed record, against Node and against the interpreter (the same
// output, and the same fault: error class, id and message). The interpreted run is held to the
// same record above, so it runs here only when the record is missed, to tell a compiled-only
// difference from one the interpreter shares (on the every-allocation collector a run takes
// seconds). How many of the program's methods ran compiled is printed, not asserted: it grows as
// the translator lowers more forms.
TEST_P(ProgramRunModeTest, PrintsAndFailsAsTheInterpretedRunAndNode) {
    const auto& [p, mode] = GetParam();
    if (vmExpectedToFail().count(p.name) != 0) GTEST_SKIP() << "the VM cannot run it yet: " << vmExpectedToFail().at(p.name);
    RunOutcome run = ProgramRuns::inVm(p.name, p.source, mode);
    std::printf("%-16s %-12s %3d methods compiled, %3d interpreted\n", p.name.c_str(), mode.describe().c_str(),
                run.compiledMethods, run.interpretedMethods);
    if (!run.ran || run.output != p.expected) {
        RunOutcome interpreted = VmRunner().run(p, {});
        EXPECT_EQ(run.ran, interpreted.ran);
        EXPECT_EQ(run.diagnosis, interpreted.diagnosis);
        EXPECT_EQ(run.output, interpreted.output);
    }
    EXPECT_TRUE(run.ran) << run.diagnosis << "\n=== output\n" << run.output;
    EXPECT_EQ(run.output, p.expected);
    const RunOutcome& node = nodeRun(p);
    ASSERT_TRUE(node.ran) << node.diagnosis;
    EXPECT_EQ(run.output, node.output);
}

// Every method compiled before its first call; mixed mode with a countdown of 1 (a method
// compiles on its first call), of 2 and 3 (loops handed over by on-stack replacement inside a
// method's first calls, whose later calls start at the top of that code) and of 17 (short methods
// stay interpreted, long loops are handed over).
INSTANTIATE_TEST_SUITE_P(Corpus, ProgramRunModeTest,
                         ::testing::Combine(::testing::ValuesIn(loadCorpus()),
                                            ::testing::Values(VmRunMode::compileAll(), VmRunMode::mixed(1),
                                                              VmRunMode::mixed(2), VmRunMode::mixed(3),
                                                              VmRunMode::mixed(17))),
                         [](const ::testing::TestParamInfo<std::tuple<CorpusProgram, VmRunMode>>& info) {
                             std::string name = std::get<0>(info.param).name + "_" + std::get<1>(info.param).describe();
                             for (char& c : name) {
                                 if (c == '/') c = '_';
                             }
                             return name;
                         });

}  // namespace
