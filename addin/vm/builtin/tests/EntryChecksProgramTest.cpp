// What every method does as it is entered, in each run mode: a recursion without end raises the
// stack-overflow error (Error 1023) that the script can catch, after which the VM runs on and a
// second recursion is caught the same way; and with a sampling hook installed, the hook is called
// at each entry and each return while its flag is set, in the order the interpreter calls it.
#include "vm/builtin/testing/VmProgramWorld.h"
#include "vm/core/MethodBinding.h"
#include "vm/core/MethodFrame.h"
#include "vm/core/MethodInfo.h"
#include "vm/core/String.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/testing/TestZvmCore.h"
#include "zsc/codegen/ScriptCompiler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// With 17 a loop of 40 turns is handed over to compiled code during its first call.
constexpr uint32_t kReplacingCountdown = 17;
const std::vector<VmRunMode> kModes = {VmRunMode::interpreted(), VmRunMode::compileAll(), VmRunMode::mixed(1),
                                       VmRunMode::mixed(kReplacingCountdown)};

VmRun runProgram(const std::string& prelude, const std::string& source, VmWorldHost* host, const VmRunMode& mode) {
    CompileResult compiled = compileSources({{VmProgramWorld::kPrintPreludeName, prelude}, {"entry.zs", source}});
    if (!compiled.ok()) return VmRun{false, "", "compile: " + compiled.errorText()};
    return VmProgramWorld::run(compiled.abc, host, mode);
}

// Each program catches two recursions that never end, then computes something, so that a VM left
// broken by the first overflow shows.
constexpr const char* kCatchTwice = R"(
function report(e) { print(e is Error, e.name, e.errorID, e.message); }
try { print(down(0)); } catch (e) { report(e); }
try { print(down(0)); } catch (e) { print("again"); report(e); }
var sum = 0;
for (var i = 0; i < 40; i++) sum += i;
print("after", sum);
)";

struct Recursion {
    const char* name;
    const char* source;  // defines down(n)
};

void PrintTo(const Recursion& r, std::ostream* os) { *os << r.name; }

const Recursion kRecursions[] = {
    {"untyped", "function down(n) { return down(n + 1) + 1; }\n"},
    {"typed", "function down(n: int): int { return down(n + 1) + 1; }\n"},
    // The exception frame is armed after the entry's check; each level's handler passes it on.
    {"handler_in_each_level",
     "function down(n: int): int { try { return down(n + 1) + 1; } catch (e) { throw e; } return 0; }\n"},
    // Through a method of a class and a closure, so that the calls take other paths.
    {"method_and_closure", "class Walker { function step(n: int, f: Function): int { return f(n + 1) + 1; } }\n"
                           "var walker = new Walker();\n"
                           "var again = function (n: int): int { return walker.step(n, again); };\n"
                           "function down(n: int): int { return again(n); }\n"},
    // A loop long enough for the replacement entry in mixed mode, in every level.
    {"loop_in_each_level", "function down(n: int): int { var s: int = 0; for (var i: int = 0; i < 20; i++) s += i; "
                           "return down(n + 1) + s; }\n"},
};

class EndlessRecursionTest : public ::testing::TestWithParam<Recursion> {};

TEST_P(EndlessRecursionTest, RaisesTheStackOverflowErrorInEveryRunMode) {
    const Recursion& r = GetParam();
    const std::string expected = "true Error 1023 Error #1023\nagain\ntrue Error 1023 Error #1023\nafter 780\n";
    for (const VmRunMode& mode : kModes) {
        SCOPED_TRACE(mode.describe());
        VmRun run = runProgram(VmProgramWorld::kPrintPrelude, std::string(r.source) + kCatchTwice, nullptr, mode);
        ASSERT_TRUE(run.ran) << run.fault << "\n=== output\n" << run.output;
        EXPECT_EQ(run.fault, "");
        EXPECT_EQ(run.output, expected);
        if (mode.mode == kRunCompileAll) EXPECT_GT(run.compiledMethods, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Recursions, EndlessRecursionTest, ::testing::ValuesIn(kRecursions),
                         [](const auto& info) { return std::string(info.param.name); });

// Records, at each call of the hook, how many method frames are on the engine's chain and which
// method the innermost one runs: at an entry the caller's, before the callee links its own; at a
// return the method's own, before it unlinks it.
class RecordingHost : public VmWorldHost, public CoreSamplingHook {
public:
    void attach(ZvmCore* core) override { core->setSamplingHook(this); }
    void detach(ZvmCore* core) override { core->setSamplingHook(nullptr); }
    int32_t functionCount() const override { return 1; }
    // sampling(on): sets or clears the hook flag.
    Atom call(ZvmCore* core, Toplevel*, int32_t, int32_t argc, Atom* argv) override {
        if (argc >= 1 && argv[1] == kTrueAtom) {
            core->setHookFlag();
        } else {
            core->clearHookFlag();
        }
        return kUndefinedAtom;
    }
    void sample() override {
        int depth = 0;
        const MethodFrame* innermost = nullptr;
        for (const MethodFrame* f = ZvmCore::getActiveCore()->currentMethodFrame(); f != nullptr; f = f->next) {
            if (!f->isEnvironment()) continue;
            if (innermost == nullptr) innermost = f;
            ++depth;
        }
        std::string name = "-";
        if (innermost != nullptr) {
            // Methods by the order they were first seen: script functions have no names here.
            const MethodInfo* method = innermost->env()->method();
            size_t index = 0;
            while (index < m_methods.size() && m_methods[index] != method) ++index;
            if (index == m_methods.size()) m_methods.push_back(method);
            name = "m" + std::to_string(index);
        }
        samples.push_back(std::to_string(depth) + " " + name);
    }

    std::vector<std::string> samples;

private:
    std::vector<const MethodInfo*> m_methods;
};

constexpr const char* kSamplingPrelude = "function print(...args) {}\nfunction sampling(on: Boolean): void {}\n";

TEST(SamplingHookTest, CompiledEntriesAndReturnsCallTheHookAsTheInterpreterDoes) {
    const char* source = R"(
function leaf(x: int): int { return x + 1; }
function mid(x: int): int { return leaf(x) * 2; }
function late(x) { return x; }
function pick(x: int): int { if (x > 0) return 1; return 2; }
function loop(n: int): int { var s: int = 0; for (var i: int = 0; i < n; i++) s += i; return s; }
sampling(true);
var a = mid(3);
var d = pick(1) * 10 + pick(-1);
// In mixed mode the loop goes over to compiled code by replacement during this call.
var c = loop(40);
sampling(false);
var b = mid(4) + late(1);
print(a, b, c, d);
)";
    RecordingHost interpreted;
    VmRun reference = runProgram(kSamplingPrelude, source, &interpreted, VmRunMode::interpreted());
    ASSERT_TRUE(reference.ran) << reference.fault;
    EXPECT_EQ(reference.output, "8 11 780 12\n");
    std::string seen;
    for (const std::string& s : interpreted.samples) seen += s + "\n";
    // mid entered from the script's body (m0), leaf from mid (m1), then leaf's (m2) and mid's
    // returns; pick (m3) left by each of its returns; loop's entry and return (m4), once each;
    // nothing once the flag is clear.
    ASSERT_EQ(seen, "1 m0\n2 m1\n3 m2\n2 m1\n1 m0\n2 m3\n1 m0\n2 m3\n1 m0\n2 m4\n") << "the interpreter's samples";
    for (const VmRunMode& mode : kModes) {
        if (mode.mode == kRunInterpretOnly) continue;
        SCOPED_TRACE(mode.describe());
        RecordingHost host;
        VmRun run = runProgram(kSamplingPrelude, source, &host, mode);
        ASSERT_TRUE(run.ran) << run.fault;
        EXPECT_EQ(run.output, reference.output);
        std::vector<std::string> expected = interpreted.samples;
        // A loop handed over by replacement: the interpreter samples that call at both ends,
        // the compiled code at neither; at the return the compiled code has already taken the
        // call's record (which stood in for the interpreter's) off the chain.
        if (mode.countdown == kReplacingCountdown) expected.back() = "1 m0";
        EXPECT_EQ(host.samples, expected);
        if (mode.mode == kRunCompileAll) EXPECT_GT(run.compiledMethods, 0);
    }
}

// Asks for an interrupt from the script, and counts the interrupts the engine delivered.
class InterruptingHost : public VmWorldHost {
public:
    void attach(ZvmCore*) override {}
    void detach(ZvmCore* core) override { delivered = static_cast<TestZvmCore*>(core)->interrupts; }
    int32_t functionCount() const override { return 1; }
    Atom call(ZvmCore* core, Toplevel*, int32_t, int32_t, Atom*) override {
        core->requestInterrupt(kReason);
        return kUndefinedAtom;
    }

    static constexpr uint32_t kReason = 1;
    int32_t delivered = -1;
};

// A request lifts the stack limit, so the next method entry serves it: in compiled code that has
// no loop head to read the interrupt word, as in the interpreter.
TEST(EntryInterruptTest, TheNextMethodEntryServesAPendingInterrupt) {
    const char* source = "function f(x: int): int { return x + 1; }\ninterrupt();\nprint(f(1));\n";
    for (const VmRunMode& mode : kModes) {
        SCOPED_TRACE(mode.describe());
        InterruptingHost host;
        VmRun run = runProgram("function print(...args) {}\nfunction interrupt(): void {}\n", source, &host, mode);
        ASSERT_TRUE(run.ran) << run.fault;
        EXPECT_EQ(run.output, "2\n");
        EXPECT_EQ(host.delivered, 1);
    }
}

}  // namespace
