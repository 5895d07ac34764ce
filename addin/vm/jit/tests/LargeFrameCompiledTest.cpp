// Methods whose frames hold about a thousand cells over a few bytes of code, compiled in run
// modes 1 and 0 and hardened, with and without the integer fast paths, against interpret-only:
// every policy verifies them, on the first load of the process and on every later one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CompiledWorld.h"
#include "vm/exec/testing/WideFrameFile.h"

namespace {

class LargeFrameCompiledTest : public CompiledWorld {};

TEST_F(LargeFrameCompiledTest, WideFramesCompileAndRunAsTheyRunInterpreted) {
    const std::vector<WideFrameRow> rows = {
        {"sum_through_the_last_of_998_locals", "locals=998",
         "getlocal_1\nsetlocal 997\ngetlocal 997\ngetlocal_2\nadd_i\nreturnvalue", "number 12"},
        {"998_locals_never_named", "locals=998", "getlocal_1\ngetlocal_2\nsubtract_i\nreturnvalue", "number 2"},
        // A loop over a high local: its head keeps only what the verifier knows of the frame.
        {"loop_on_a_high_local", "locals=1000",
         "pushbyte 0\nsetlocal 999\njump T\nL:\nlabel\ngetlocal 999\nincrement_i\nsetlocal 999\nT:\n"
         "getlocal 999\ngetlocal_1\niflt L\ngetlocal 999\nreturnvalue",
         "number 7"},
    };
    for (bool fastPaths : {true, false}) {
        config().inlineIntegerFastPaths = fastPaths;
        for (const WideFrameRow& row : rows) {
            // main calls f(7, 5).
            const std::string text = wideFrameFile("(int, int) : int", {7, 5}, row.limits, row.body);
            const std::string label = std::string(row.name) + (fastPaths ? "" : " without the integer fast paths");
            EXPECT_EQ(runUnder({kRunInterpretOnly, VmConfig::kJitCse}, text, 1).first, row.expected) << label;
            for (const Policy& p : kCompiledPolicies) {
                // The same file twice: each load verifies its own copy of f.
                for (int load = 0; load < 2; ++load) {
                    auto [result, compiled] = runUnder(p, text, 1);
                    EXPECT_EQ(result, row.expected) << label << " in run mode " << p.mode << ", flags " << p.flags;
                    EXPECT_TRUE(compiled) << label << " in run mode " << p.mode << ", flags " << p.flags;
                }
            }
        }
    }
}

}  // namespace
