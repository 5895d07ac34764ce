// The zsc program: its exit statuses and messages, outputs written only when their bytes change,
// the depfile and the manifest.
#include "testpeers/runprogram.h"
#include "testpeers/tempdirectory.h"
#include "zsc/codegen/ScriptCompiler.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

using namespace std::chrono_literals;
using quenth::testpeers::ProgramResult;
using quenth::testpeers::RunProgram;
using quenth::testpeers::TempDirectory;

// Guards against a hung program only.
constexpr auto kTimeout = 60s;

class DriverTest : public ::testing::Test {
protected:
    std::string path(const std::string& name) { return (std::filesystem::path(m_dir.Path().string()) / name).string(); }
    void write(const std::string& name, const std::string& text) { std::ofstream(path(name), std::ios::binary) << text; }
    std::string read(const std::string& name) {
        std::ifstream in(path(name), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    bool exists(const std::string& name) { return std::filesystem::exists(path(name)); }
    ProgramResult zsc(std::vector<std::string> args) {
        args.insert(args.begin(), ZSC_PROGRAM);
        return RunProgram(args, kTimeout);
    }
    // Sets a file's time far in the past, so that a rewrite shows as a new time.
    void age(const std::string& name) {
        struct utimbuf times{1000, 1000};
        ASSERT_EQ(utime(path(name).c_str(), &times), 0);
    }
    time_t modified(const std::string& name) {
        struct stat st{};
        EXPECT_EQ(stat(path(name).c_str(), &st), 0);
        return st.st_mtime;
    }

    TempDirectory m_dir{"zsc-driver"};
};

TEST_F(DriverTest, UsageAndFileErrorsExitWithTwo) {
    const std::vector<std::vector<std::string>> calls = {
        {}, {"-o"}, {"--bogus", "a.zs"}, {"-o", path("x.abc"), path("missing.zs")}, {"--depfile"}};
    for (const auto& args : calls) {
        ProgramResult r = zsc(args);
        EXPECT_EQ(r.exit_code, 2) << r.Describe();
        EXPECT_NE(r.errors.find("zsc: "), std::string::npos) << r.Describe();
    }
    EXPECT_FALSE(exists("x.abc"));
}

TEST_F(DriverTest, SourceErrorsGoToStandardErrorAndWriteNothing) {
    write("good.zs", "var a = 1;\n");
    write("bad.zs", "var a = 1;\nfunction f( {\n");
    ProgramResult r = zsc({"-o", path("out.abc"), "--depfile", path("out.d"), path("good.zs"), path("bad.zs")});
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    EXPECT_EQ(r.errors.rfind(path("bad.zs") + ":2:13: error: ", 0), 0u) << r.Describe();
    EXPECT_TRUE(r.output.empty());
    EXPECT_FALSE(exists("out.abc"));
    EXPECT_FALSE(exists("out.d"));
}

// An import must name a definition of the sources or of the libraries the code runs with: a
// library given with --library (here one zsc compiled), else the player's libraries of this build.
TEST_F(DriverTest, AnImportOfNothingIsRefusedWithItsNameAndLine) {
    write("lib.zs", "package shapes { public class Circle {} public function area(): Number { return 0; } }\n");
    ProgramResult r = zsc({"-o", path("lib.abc"), path("lib.zs")});
    ASSERT_EQ(r.exit_code, 0) << r.Describe();
    write("own.zs", "package parts { public class Wheel {} }\n");
    write("uses.zs",
          "package {\nimport shapes.Circle;\nimport shapes.area;\nimport shapes.*;\nimport parts.Wheel;\n"
          "public class Uses {}\n}\n");
    r = zsc({"-o", path("uses.abc"), "--library", path("lib.abc"), path("own.zs"), path("uses.zs")});
    EXPECT_EQ(r.exit_code, 0) << r.Describe();
    write("bad.zs",
          "package {\nimport shapes.Circel;\nimport shape.*;\nimport shapes.Circle;\npublic class Bad {}\n}\n");
    r = zsc({"-o", path("bad.abc"), "--library", path("lib.abc"), path("bad.zs")});
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    EXPECT_EQ(r.errors, path("bad.zs") + ":2:1: error: import of unknown definition 'shapes.Circel'\n" + path("bad.zs") +
                            ":3:1: error: import of unknown package 'shape'\n");
    EXPECT_FALSE(exists("bad.abc"));
    // The player's libraries: a movie's usual imports pass, a misspelt class does not.
    write("movie.zs",
          "package {\nimport zorvel.display.Sprite;\nimport zorvel.system.fscommand;\n"
          "public class Movie extends Sprite {}\n}\n");
    r = zsc({"-o", path("movie.abc"), path("movie.zs")});
    EXPECT_EQ(r.exit_code, 0) << r.Describe();
    write("typo.zs", "package {\nimport zorvel.display.Sprte;\npublic class Typo {}\n}\n");
    r = zsc({"-o", path("typo.abc"), path("typo.zs")});
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    EXPECT_EQ(r.errors, path("typo.zs") + ":2:1: error: import of unknown definition 'zorvel.display.Sprte'\n");
    r = zsc({"-o", path("x.abc"), "--library", path("uses.zs"), path("typo.zs")});
    EXPECT_EQ(r.exit_code, 2) << r.Describe();
    EXPECT_NE(r.errors.find("is not an ABC file"), std::string::npos) << r.Describe();
}

TEST_F(DriverTest, OutputsAreTheCompilersBytesAndAreRewrittenOnlyWhenTheyChange) {
    const std::string source = "class P { native function f(a: int = 3): int; }\nprint(1);\n";
    write("a b.zs", source);
    const std::vector<std::string> args = {"-o", path("out.abc"), "--manifest", path("out.natives"), "--depfile",
                                           path("out.d"), path("a b.zs")};
    ProgramResult r = zsc(args);
    ASSERT_EQ(r.exit_code, 0) << r.Describe();
    CompileResult expected = compileSources({{path("a b.zs"), source}});
    ASSERT_TRUE(expected.ok());
    const std::string abc = read("out.abc");
    EXPECT_EQ(std::vector<uint8_t>(abc.begin(), abc.end()), expected.abc);
    EXPECT_EQ(read("out.natives"), expected.manifest);
    std::string escaped = path("a b.zs");
    escaped.replace(escaped.find(' '), 1, "\\ ");
    EXPECT_EQ(read("out.d"), path("out.abc") + ": " + escaped + "\n");

    // The same sources again: no output is touched.
    for (const char* name : {"out.abc", "out.natives", "out.d"}) age(name);
    r = zsc(args);
    ASSERT_EQ(r.exit_code, 0) << r.Describe();
    for (const char* name : {"out.abc", "out.natives", "out.d"}) EXPECT_EQ(modified(name), 1000) << name;

    // A changed program: the file and the manifest are new, the depfile (same sources) is not.
    write("a b.zs", "class P { native function f(a: int = 4): int; }\nprint(2);\n");
    r = zsc(args);
    ASSERT_EQ(r.exit_code, 0) << r.Describe();
    EXPECT_NE(modified("out.abc"), 1000);
    EXPECT_NE(modified("out.natives"), 1000);
    EXPECT_EQ(modified("out.d"), 1000);
    EXPECT_NE(read("out.natives").find("\t4\t"), std::string::npos) << read("out.natives");
    EXPECT_FALSE(exists("out.abc.tmp"));
}

TEST_F(DriverTest, WithoutDashOTheOutputIsNamedAfterTheLastSource) {
    write("first.zs", "var a = 1;\n");
    write("main.zs", "print(a);\n");
    ProgramResult r = RunProgram({"/bin/sh", "-c", "cd \"$1\" && exec \"$2\" first.zs main.zs", "sh", m_dir.Path().string(),
                                  ZSC_PROGRAM},
                                 kTimeout);
    ASSERT_EQ(r.exit_code, 0) << r.Describe();
    EXPECT_TRUE(exists("main.abc"));
}

}  // namespace
