// zvmrun as a user runs it: every portable program and every benchmark program in each run mode
// prints what Node prints, and the programs whose answer is the VM's own print their reviewed output; errors,
// VerifyErrors and usage mistakes end with their statuses and texts.
#include "testpeers/runprogram.h"
#include "testpeers/tempdirectory.h"
#include "vm/builtin/testing/BenchPrograms.h"
#include "vm/builtin/testing/ProgramRuns.h"
#include "vm/builtin/testing/VmProgramWorld.h"
#include "zsc/asm/Assembler.h"
#include "zsc/codegen/ScriptCompiler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using quenth::testpeers::ProgramResult;
using quenth::testpeers::RunProgram;
using quenth::testpeers::TempDirectory;

// Guards against a hung program only.
constexpr auto kTimeout = 120s;

// The corpus tests' modes: interpreted, every method compiled, mixed with countdowns 1, 2, 3 and 17
// (above 1 loops are handed over by on-stack replacement: at 2 and 3 inside a method's first calls,
// whose later calls then start at the top of the code, at 17 long loops only).
const std::vector<std::vector<std::string>> kModes = {{"--mode=interp"},
                                                      {"--mode=jit"},
                                                      {"--mode=mixed", "--countdown=1"},
                                                      {"--mode=mixed", "--countdown=2"},
                                                      {"--mode=mixed", "--countdown=3"},
                                                      {"--mode=mixed", "--countdown=17"}};

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
    return text;
}

class ZvmRun {
public:
    std::string path(const std::string& name) const { return (std::filesystem::path(m_dir.Path()) / name).string(); }
    std::string write(const std::string& name, const std::string& text) const {
        std::ofstream(path(name), std::ios::binary) << text;
        return path(name);
    }
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        return write(name, std::string(bytes.begin(), bytes.end()));
    }
    static ProgramResult run(std::vector<std::string> args) {
        args.insert(args.begin(), ZVMRUN_PROGRAM);
        return RunProgram(args, kTimeout);
    }

private:
    TempDirectory m_dir{"zvmrun"};
};

struct Program {
    std::string name;
    std::string file;
    std::string expected;  // what Node prints
};

void PrintTo(const Program& p, std::ostream* os) { *os << p.name; }

std::vector<Program> corpus(const char* directory) {
    std::vector<Program> programs;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        if (entry.path().extension() != ".zs") continue;
        std::filesystem::path out = entry.path();
        out.replace_extension(".out");
        programs.push_back({entry.path().stem().string(), entry.path().string(), readFile(out)});
    }
    std::sort(programs.begin(), programs.end(), [](const Program& a, const Program& b) { return a.name < b.name; });
    return programs;
}

class CorpusThroughZvmRun : public ::testing::TestWithParam<Program> {};

TEST_P(CorpusThroughZvmRun, PrintsWhatNodePrintsInEveryMode) {
    const Program& p = GetParam();
    ASSERT_FALSE(p.expected.empty()) << "no " << p.name << ".out";
    ProgramRun node = ProgramRuns::inNode(p.name, readFile(p.file));
    ASSERT_TRUE(node.ran) << node.diagnosis;
    EXPECT_EQ(node.output, p.expected);
    for (const auto& mode : kModes) {
        std::vector<std::string> args = {p.file};
        args.insert(args.end(), mode.begin(), mode.end());
        ProgramResult r = ZvmRun::run(args);
        EXPECT_EQ(r.exit_code, 0) << joined(mode) << "\n" << r.Describe();
        EXPECT_EQ(r.output, node.output) << joined(mode);
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, CorpusThroughZvmRun, ::testing::ValuesIn(corpus(ZSC_PROGRAMS_DIR)),
                         [](const auto& info) { return info.param.name; });

// Programs whose answer is the VM's own (Node's differs on purpose): every mode prints the
// reviewed output.
class VmOnlyThroughZvmRun : public ::testing::TestWithParam<Program> {};

TEST_P(VmOnlyThroughZvmRun, PrintsItsOutputInEveryMode) {
    const Program& p = GetParam();
    ASSERT_FALSE(p.expected.empty()) << "no " << p.name << ".out";
    for (const auto& mode : kModes) {
        std::vector<std::string> args = {p.file};
        args.insert(args.end(), mode.begin(), mode.end());
        ProgramResult r = ZvmRun::run(args);
        EXPECT_EQ(r.exit_code, 0) << joined(mode) << "\n" << r.Describe();
        EXPECT_EQ(r.output, p.expected) << joined(mode);
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, VmOnlyThroughZvmRun, ::testing::ValuesIn(corpus(ZVMRUN_PROGRAMS_DIR)),
                         [](const auto& info) { return info.param.name; });

class BenchThroughZvmRun : public ::testing::TestWithParam<BenchProgram> {};

// The benchmark's programs at their test sizes, untimed (the harness prints the result only).
TEST_P(BenchThroughZvmRun, PrintsWhatNodePrintsInEveryMode) {
    const BenchProgram& program = GetParam();
    ZvmRun world;
    const std::string script = BenchPrograms::script(program, program.checkSize, {});
    ASSERT_FALSE(script.empty());
    std::string error;
    const std::string js = BenchPrograms::javaScript(program, program.checkSize, {}, error);
    ASSERT_FALSE(js.empty()) << error;
    ProgramRun node = ProgramRuns::javaScriptInNode(js);
    ASSERT_TRUE(node.ran) << node.diagnosis;
    const std::string file = world.write(std::string(program.name) + ".zs", script);
    for (const auto& mode : kModes) {
        std::vector<std::string> args = {file};
        args.insert(args.end(), mode.begin(), mode.end());
        ProgramResult r = ZvmRun::run(args);
        EXPECT_EQ(r.exit_code, 0) << joined(mode) << "\n" << r.Describe();
        EXPECT_EQ(r.output, node.output) << joined(mode);
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, BenchThroughZvmRun, ::testing::ValuesIn(BenchPrograms::all()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ZvmRunTest, AbcCompiledAfterThePreludeRunsInEveryMode) {
    ZvmRun world;
    CompileResult compiled = compileSources({{VmProgramWorld::kPrintPreludeName, VmProgramWorld::kPrintPrelude},
                                             {"sum.zs", "var s: int = 0;\nfor (var i: int = 1; i <= 100; i++) s += i;\nprint('sum', s);\n"}});
    ASSERT_TRUE(compiled.ok()) << compiled.errorText();
    const std::string file = world.write("sum.abc", compiled.abc);
    std::vector<std::vector<std::string>> modes = kModes;
    modes.push_back({"--mode=mixed"});
    modes.push_back({});
    for (const auto& mode : modes) {
        std::vector<std::string> args = {file};
        args.insert(args.end(), mode.begin(), mode.end());
        ProgramResult r = ZvmRun::run(args);
        EXPECT_EQ(r.exit_code, 0) << r.Describe();
        EXPECT_EQ(r.output, "sum 5050\n") << joined(mode);
    }
}

TEST(ZvmRunTest, UncaughtErrorExitsWithOneAndItsTextAfterTheOutput) {
    ZvmRun world;
    const std::string file = world.write("throws.zs", "print('before');\nvar o: Object = null;\no.f();\nprint('after');\n");
    for (const auto& mode : kModes) {
        std::vector<std::string> args = {file};
        args.insert(args.end(), mode.begin(), mode.end());
        ProgramResult r = ZvmRun::run(args);
        EXPECT_EQ(r.exit_code, 1) << r.Describe();
        EXPECT_EQ(r.output, "before\n") << joined(mode);
        EXPECT_NE(r.errors.find("zvmrun: run: TypeError #1009: a property or method was used on null"), std::string::npos)
            << joined(mode) << "\n" << r.Describe();
    }
    // The id's meaning stands in for the VM's bare "Error #id"; a message of the program's own stays.
    struct Thrown {
        const char* source;
        const char* text;
    };
    for (const Thrown& t : {Thrown{"throw 'plain text';\n", "zvmrun: run: plain text"},
                            Thrown{"var u;\nu.f();\n", "zvmrun: run: TypeError #1010: a property or method was used on undefined"},
                            Thrown{"print(nowhere);\n", "zvmrun: run: ReferenceError #1065: the name is not defined"},
                            Thrown{"throw new Error('Error #1009');\n", "zvmrun: run: Error #0: Error #1009"},
                            Thrown{"throw new TypeError('mine', 1009);\n", "zvmrun: run: TypeError #1009: mine"}}) {
        const std::string file = world.write("thrown.zs", t.source);
        ProgramResult r = ZvmRun::run({file});
        EXPECT_EQ(r.exit_code, 1) << r.Describe();
        EXPECT_NE(r.errors.find(t.text), std::string::npos) << t.source << r.Describe();
    }
}

// An uncaught error names the file and line of the program's frame that made it, the same in
// every mode: inside a function, after loops whose back-edges ran (on-stack replacement in the
// mixed modes), under a builtin native or its callback, and rethrown from a handler.
TEST(ZvmRunTest, UncaughtErrorNamesTheFileAndLineOfItsFrame) {
    ZvmRun world;
    struct Case {
        const char* name;
        const char* source;
        const char* error;
        int line;
    };
    const Case cases[] = {
        {"in a function", "function f(o) {\n    var x = 1;\n    return o.a.b;\n}\nprint('start');\nf({a: null});\n",
         "TypeError #1009", 3},
        {"in a one-line function", "print(0);\nfunction g(o) { return o.x.y; }\ng({});\n", "TypeError #1010", 2},
        {"in a loop's condition after its body ran",
         "var a: Array = [1, 2, 3];\nvar n: int = 0;\nfor (var i: int = 0; i < a.length; i++) {\n    n += a[i];\n"
         "    if (i == 2) a = null;\n}\n",
         "TypeError #1009", 3},
        {"after a long loop", "var s: int = 0;\nfor (var i: int = 0; i < 100; i++) {\n    s += i;\n}\nvar o: Object = null;\n"
         "while (s > 0) {\n    s -= 1000;\n    if (s < 0) o.f();\n}\n",
         "TypeError #1009", 8},
        {"under a native", "var a: Array = [];\n\nnew Array(-1);\n", "RangeError #1005", 3},
        {"in a callback under a native", "[1, 2].map(function (x) {\n    if (x == 2) {\n        return x.y.z;\n    }\n"
         "    return x;\n});\n", "TypeError #1010", 3},
        {"thrown by the program", "print(1);\nthrow new RangeError('mine');\n", "RangeError #0: mine", 2},
        {"rethrown", "var o: Object = null;\ntry {\n    o.f();\n} catch (e) {\n    print('caught');\n    throw e;\n}\n",
         "TypeError #1009", 3},
    };
    for (const Case& c : cases) {
        const std::string file = world.write("where.zs", c.source);
        const std::string where = " (at " + file + ":" + std::to_string(c.line) + ")";
        for (const auto& mode : kModes) {
            std::vector<std::string> args = {file};
            args.insert(args.end(), mode.begin(), mode.end());
            ProgramResult r = ZvmRun::run(args);
            EXPECT_EQ(r.exit_code, 1) << c.name << " " << joined(mode) << "\n" << r.Describe();
            const size_t at = r.errors.find(c.error);
            EXPECT_NE(at, std::string::npos) << c.name << " " << joined(mode) << "\n" << r.Describe();
            EXPECT_NE(r.errors.find(where, at), std::string::npos)
                << c.name << " " << joined(mode) << ": wants" << where << "\n" << r.Describe();
        }
    }
}

// A file that is no script source gives its first 20 errors and says it stopped.
TEST(ZvmRunTest, ABinaryFileStopsAfterTwentyErrors) {
    ZvmRun world;
    std::string binary;
    for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 37) % 7 == 0 ? 0 : (i * 131) % 256);
    const std::string file = world.write("binary.zs", binary);
    ProgramResult r = ZvmRun::run({file});
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    EXPECT_EQ(std::count(r.errors.begin(), r.errors.end(), '\n'), 21) << r.errors;
    size_t errors = 0;
    for (size_t at = r.errors.find(": error: "); at != std::string::npos; at = r.errors.find(": error: ", at + 1)) ++errors;
    EXPECT_EQ(errors, 20u) << r.errors;
    EXPECT_NE(r.errors.find("zvmrun: stopped after 20 errors ("), std::string::npos) << r.errors;
    EXPECT_NE(r.errors.find(file + " holds NUL bytes: it is no script source\n"), std::string::npos) << r.errors;
    EXPECT_EQ(r.output, "");
}

// A fault names the builtin native that was running when it was thrown, and none when no native
// was: not one that ran earlier and returned (the globals script's set-up, a caught throw).
TEST(ZvmRunTest, FaultsNameTheNativeRunningOrNone) {
    ZvmRun world;
    struct Case {
        const char* name;
        std::string file;
        const char* error;
        const char* native;  // null: none named
    };
    const std::vector<Case> cases = {
        {"empty ABC file", world.write("empty.abc", std::string()), "load: VerifyError", nullptr},
        {"endless recursion", world.write("endless.zs", "function f(n) { return f(n + 1); }\nf(0);\n"),
         "run: Error #1023", nullptr},
        {"native throws", world.write("native.zs", "new Array(-1);\n"), "RangeError #1005", "Array$.Array/_init"},
        {"callback throws under a native",
         world.write("callback.zs", "[1].map(function (x) { throw new RangeError('in map'); });\n"),
         "RangeError #0: in map", "Array$.Array/_map"},
        {"rethrown from a handler", world.write("rethrown.zs", "try { new Array(-1); } catch (e) { throw e; }\n"),
         "RangeError #1005", "Array$.Array/_init"},
        {"after a caught native throw",
         world.write("after.zs", "try { new Array(-1); } catch (e) {}\nvar o: Object = null;\no.f();\n"),
         "TypeError #1009", nullptr},
    };
    for (const Case& c : cases) {
        for (const auto& mode : kModes) {
            std::vector<std::string> args = {c.file};
            args.insert(args.end(), mode.begin(), mode.end());
            ProgramResult r = ZvmRun::run(args);
            EXPECT_EQ(r.exit_code, 1) << c.name << " " << joined(mode) << "\n" << r.Describe();
            EXPECT_NE(r.errors.find(c.error), std::string::npos) << c.name << " " << joined(mode) << "\n" << r.Describe();
            if (c.native == nullptr) {
                EXPECT_EQ(r.errors.find("native"), std::string::npos) << c.name << " " << joined(mode) << "\n" << r.Describe();
            } else {
                EXPECT_NE(r.errors.find(std::string("(native running: ") + c.native + ")"), std::string::npos)
                    << c.name << " " << joined(mode) << "\n" << r.Describe();
            }
        }
    }
}

TEST(ZvmRunTest, VerifyErrorExitsWithOneAndItsText) {
    ZvmRun world;
    // A script body that pops from an empty stack.
    const std::string file = world.write("underflow.abc", assemble(".method main \"main\" ()\n"
                                                                   ".script main\n"
                                                                   ".body main maxstack=1 locals=1 scope=0 maxscope=1\n"
                                                                   "  pop\n"
                                                                   "  returnvoid\n"
                                                                   ".end\n"));
    for (const auto& mode : kModes) {
        std::vector<std::string> args = {file};
        args.insert(args.end(), mode.begin(), mode.end());
        ProgramResult r = ZvmRun::run(args);
        EXPECT_EQ(r.exit_code, 1) << r.Describe();
        EXPECT_NE(r.errors.find("VerifyError #1024"), std::string::npos) << joined(mode) << "\n" << r.Describe();
    }
}

TEST(ZvmRunTest, CompileErrorsExitWithOneInTheCompilersForm) {
    ZvmRun world;
    const std::string file = world.write("bad.zs", "var x: int = ;\n");
    ProgramResult r = ZvmRun::run({file});
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    EXPECT_NE(r.errors.find("bad.zs:1:"), std::string::npos) << r.Describe();
    EXPECT_NE(r.errors.find(": error: "), std::string::npos) << r.Describe();
    EXPECT_EQ(r.output, "");
}

TEST(ZvmRunTest, UsageAndFileErrorsExitWithTwo) {
    ZvmRun world;
    const std::string file = world.write("ok.zs", "print(1);\n");
    const std::vector<std::vector<std::string>> calls = {
        {},
        {file, file},
        {file, "--mode=fast"},
        {file, "--countdown=5"},
        {file, "--mode=jit", "--countdown=5"},
        {file, "--mode=mixed", "--countdown=x"},
        {file, "--mode=mixed", "--countdown="},
        {file, "--bogus"},
        {world.path("missing.zs")},
    };
    for (const auto& args : calls) {
        ProgramResult r = ZvmRun::run(args);
        EXPECT_EQ(r.exit_code, 2) << r.Describe();
        EXPECT_NE(r.errors.find("zvmrun: "), std::string::npos) << r.Describe();
        EXPECT_EQ(r.output, "");
    }
}

}  // namespace
