// Mutex and Condition as script programs see them: in one world (holds, errors by class and id,
// the wait's limits), and across workers running at once, each in a world of its own, where the
// lock must exclude and a notification must reach a waiter in another world. Error's stack trace
// text is here too: it is the other native that needs a running program to show.
#include "vm/builtin/testing/VmProgramWorld.h"
#include "vm/builtin/testing/VmWorkerWorlds.h"
#include "zsc/codegen/ScriptCompiler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr const char* kImports = "import zorvel.concurrent.Mutex;\nimport zorvel.concurrent.Condition;\n";

// Prints an error's class name and id, or the call's value.
constexpr const char* kAttempt = R"(
function attempt(f) {
    try {
        return String(f());
    } catch (e) {
        return e.name + " " + e.errorID;
    }
}
)";

VmRun runAlone(const std::string& source) {
    CompileResult compiled = compileSources({{VmProgramWorld::kPrintPreludeName, VmProgramWorld::kPrintPrelude},
                                             {"snippet.zs", std::string(kImports) + kAttempt + source}});
    if (!compiled.ok()) return VmRun{false, "", "compile: " + compiled.errorText()};
    return VmProgramWorld::run(compiled.abc);
}

std::vector<uint8_t> compileWorker(const std::string& source) {
    CompileResult compiled = compileSources({{VmWorkerWorlds::kPreludeName, VmWorkerWorlds::kPrelude},
                                             {"worker.zs", std::string(kImports) + kAttempt + source}});
    EXPECT_TRUE(compiled.ok()) << compiled.errorText();
    return compiled.abc;
}

struct Case {
    const char* name;
    const char* source;
    const char* expected;
};

const Case kInOneWorld[] = {
    {"HoldsAreCountedAndTheLastUnlockFrees",
     "var m = new Mutex();\n"
     "m.lock(); print(m.tryLock()); m.unlock(); m.unlock();\n"
     "print(attempt(function() { m.unlock(); }), Mutex.isSupported, Condition.isSupported);\n",
     "true\nIllegalOperationError 1514 true true\n"},
    {"ConstructorErrors", "print(attempt(function() { return new Condition(null); }));\n", "ArgumentError 2007\n"},
    {"ConditionNeedsItsMutexHeld",
     "var m = new Mutex(); var c = new Condition(m);\n"
     "print(c.mutex === m, attempt(function() { return c.wait(); }), attempt(function() { c.notify(); }),"
     " attempt(function() { c.notifyAll(); }));\n"
     "m.lock();\n"
     "print(attempt(function() { return c.wait(-2); }), attempt(function() { return c.wait(-0.5); }));\n"
     "c.notify(); c.notifyAll(); m.unlock();\n",
     "true IllegalOperationError 1518 IllegalOperationError 1516 IllegalOperationError 1517\n"
     "ArgumentError 1515 ArgumentError 1515\n"},
    // Without a worker around the world no wait blocks; every hold comes back either way.
    {"AWaitGivesBackEveryHold",
     "var m = new Mutex(); var c = new Condition(m);\n"
     "m.lock(); m.lock();\n"
     "print(c.wait(0)); m.unlock(); m.unlock();\n"
     "print(attempt(function() { m.unlock(); }));\n",
     "false\nIllegalOperationError 1514\n"},
    {"StackTraceNamesTheCallers",
     "function inner() { return new Error(\"deep\", 5); }\n"
     "function outer() { return inner(); }\n"
     "var e = outer();\n"
     "print(e.getStackTrace());\n",
     // Functions made at run time are named under Function, the script's own body as its
     // initializer; each frame names its file and line (after the runner's ten lines of helpers).
     "Error: deep\n\tat Function/inner()[snippet.zs:11]\n\tat Function/outer()[snippet.zs:12]\n"
     "\tat global$init()[snippet.zs:13]\n"},
    {"StackTraceNamesMethodsByTheirClass",
     "class Box { function open() { return new Error(\"o\"); } function get lid() { return new Error(\"l\"); } }\n"
     "var b = new Box();\n"
     "print(b.open().getStackTrace().split(\"\\n\")[1], b.lid.getStackTrace().split(\"\\n\")[1]);\n",
     "\tat Box/open()[snippet.zs:11] \tat Box/get lid()[snippet.zs:11]\n"},
};

class ConcurrentInOneWorldTest : public ::testing::TestWithParam<Case> {};

TEST_P(ConcurrentInOneWorldTest, PrintsItsRecordedText) {
    VmRun vm = runAlone(GetParam().source);
    ASSERT_TRUE(vm.ran) << vm.fault << "\n=== output\n" << vm.output;
    EXPECT_EQ(vm.output, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ConcurrentInOneWorldTest, ::testing::ValuesIn(kInOneWorld),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

std::string describe(const std::vector<VmRun>& runs) {
    std::string text;
    for (size_t i = 0; i < runs.size(); ++i) {
        text +=
            "=== worker " + std::to_string(i) + (runs[i].ran ? "" : " fault: " + runs[i].fault) + "\n" + runs[i].output;
    }
    return text;
}

// Three workers add to one counter kept as a shared property, each step read, bumped and written
// back under the mutex: a lost update shows as a smaller total. The shared Mutex arrives in each
// world as one object however often it is read.
TEST(ConcurrentAcrossWorkersTest, TheMutexExcludesAcrossWorlds) {
    const std::string maker = "var m = new Mutex();\n"
                              "share(\"count\", 0);\n"
                              "share(\"m\", m);\n";
    const std::string adder = "var m = shared(\"m\");\n"
                              "print(m === shared(\"m\"), m is Mutex);\n"
                              "for (var i = 0; i < 200; i++) {\n"
                              "    m.lock();\n"
                              "    share(\"count\", int(shared(\"count\")) + 1);\n"
                              "    m.unlock();\n"
                              "}\n"
                              "share(\"done\" + id, true);\n";
    std::vector<std::vector<uint8_t>> programs = {compileWorker(maker)};
    for (int i = 0; i < 3; ++i) {
        programs.push_back(compileWorker("var id = " + std::to_string(i) + ";\n" + adder));
    }
    // The checker runs beside them and reads the total once every adder is done.
    programs.push_back(compileWorker("shared(\"done0\"); shared(\"done1\"); shared(\"done2\");\n"
                                     "var m = shared(\"m\"); m.lock(); print(shared(\"count\")); m.unlock();\n"));
    std::vector<VmRun> runs = VmWorkerWorlds::run(programs);
    for (const VmRun& run : runs) ASSERT_TRUE(run.ran) << describe(runs);
    EXPECT_EQ(runs[4].output, "600\n") << describe(runs);
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(runs[static_cast<size_t>(i)].output, "true true\n") << describe(runs);
}

// A hand-over in both directions: the waiter waits without a limit until the other world
// notifies, and the notifier waits until the waiter has taken its turn. The condition's mutex,
// read in another world, is that world's wrapper of the same lock.
TEST(ConcurrentAcrossWorkersTest, AConditionHandsOverBetweenWorlds) {
    const std::string waiter = "var m = new Mutex(); var c = new Condition(m);\n"
                               "share(\"turn\", 0);\n"
                               "m.lock();\n"
                               "share(\"c\", c);\n"
                               "var timedOut = false;\n"
                               "for (var round = 0; round < 20; round++) {\n"
                               "    while (shared(\"turn\") != 1) timedOut = c.wait() || timedOut;\n"
                               "    share(\"turn\", 0);\n"
                               "    c.notify();\n"
                               "}\n"
                               "m.unlock();\n"
                               "print(\"waiter\", timedOut);\n";
    const std::string notifier = "var c = shared(\"c\");\n"
                                 "var m = c.mutex;\n"
                                 "print(m === c.mutex, m is Mutex);\n"
                                 "m.lock();\n"
                                 "for (var round = 0; round < 20; round++) {\n"
                                 "    share(\"turn\", 1);\n"
                                 "    c.notifyAll();\n"
                                 "    while (shared(\"turn\") != 0) c.wait(60000);\n"
                                 "}\n"
                                 "m.unlock();\n"
                                 "print(\"notifier\", attempt(function() { c.notify(); }));\n";
    std::vector<VmRun> runs = VmWorkerWorlds::run({compileWorker(waiter), compileWorker(notifier)});
    for (const VmRun& run : runs) ASSERT_TRUE(run.ran) << describe(runs);
    EXPECT_EQ(runs[0].output, "waiter false\n") << describe(runs);
    EXPECT_EQ(runs[1].output, "true true\nnotifier IllegalOperationError 1516\n") << describe(runs);
}

}  // namespace
