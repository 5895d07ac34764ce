// Random well-typed programs from a fixed table of seeds: each runs interpreted, with every method
// compiled, and mixed with countdowns 1 and 17 (on-stack replacement), and must print the same
// lines and fail the same way in every mode; the programs made for JavaScript also print in Node
// what they print in the VM.
#include "vm/builtin/testing/ProgramRuns.h"
#include "zsc/codegen/testing/ProgramGenerator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// A block of consecutive seeds, one test each block, so that ctest spreads them over its jobs.
struct SeedBlock {
    uint64_t first;
    int count;
    bool jsCompatible;
};

void PrintTo(const SeedBlock& b, std::ostream* os) { *os << b.first << "+" << b.count << (b.jsCompatible ? " js" : " vm"); }

constexpr int kBlock = 20;

std::vector<SeedBlock> blocks() {
    std::vector<SeedBlock> all;
    for (int i = 0; i < 8; ++i) all.push_back({1000 + static_cast<uint64_t>(i) * kBlock, kBlock, true});
    for (int i = 0; i < 7; ++i) all.push_back({5000 + static_cast<uint64_t>(i) * kBlock, kBlock, false});
    return all;
}

class GeneratedProgramTest : public ::testing::TestWithParam<SeedBlock> {};

TEST_P(GeneratedProgramTest, EveryRunModePrintsAndFailsAsTheInterpreter) {
    const SeedBlock& block = GetParam();
    // How many methods ran compiled is printed, not asserted: it grows as the translator lowers
    // more forms.
    int compiled = 0;
    int interpretedMethods = 0;
    for (uint64_t seed = block.first; seed < block.first + static_cast<uint64_t>(block.count); ++seed) {
        std::string source = ProgramGenerator::generate(seed, block.jsCompatible);
        std::string name = "gen" + std::to_string(seed);
        SCOPED_TRACE(name + (block.jsCompatible ? " (js)" : " (vm)") + "\n=== program\n" + source + "=== end");
        ProgramRun interpreted = ProgramRuns::inVm(name, source, VmRunMode::interpreted());
        // A generated program always runs to its end: one that does not is the generator's fault
        // or the VM's, and the modes below would compare nothing.
        ASSERT_TRUE(interpreted.ran) << interpreted.diagnosis << "\n=== output\n" << interpreted.output;
        for (const VmRunMode& mode : {VmRunMode::compileAll(), VmRunMode::mixed(1), VmRunMode::mixed(17)}) {
            ProgramRun run = ProgramRuns::inVm(name, source, mode);
            if (mode.mode == kRunCompileAll) {
                compiled += run.compiledMethods;
                interpretedMethods += run.interpretedMethods;
            }
            EXPECT_EQ(run.ran, interpreted.ran) << mode.describe() << ": " << run.diagnosis;
            EXPECT_EQ(run.diagnosis, interpreted.diagnosis) << mode.describe();
            EXPECT_EQ(run.output, interpreted.output) << mode.describe();
        }
        if (block.jsCompatible) {
            ProgramRun node = ProgramRuns::inNode(name, source);
            ASSERT_TRUE(node.ran) << node.diagnosis;
            EXPECT_EQ(interpreted.output, node.output);
        }
        if (::testing::Test::HasFailure()) return;  // one program's listing is enough to read
    }
    std::printf("compiling every method: %d methods compiled, %d interpreted\n", compiled, interpretedMethods);
}

INSTANTIATE_TEST_SUITE_P(Seeds, GeneratedProgramTest, ::testing::ValuesIn(blocks()),
                         [](const ::testing::TestParamInfo<SeedBlock>& info) {
                             return std::string(info.param.jsCompatible ? "js_" : "vm_") + std::to_string(info.param.first);
                         });

}  // namespace
