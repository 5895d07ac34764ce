// The pinned class ids of classes.txt: the compiler refuses a library whose classes break them,
// in process and through the program.
#include "testpeers/runprogram.h"
#include "testpeers/tempdirectory.h"
#include "zsc/codegen/ScriptCompiler.h"
#include "zsc/driver/ClassPins.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

namespace {

using namespace std::chrono_literals;

// Interfaces take the first ids of a file, then the classes in source order.
const char* const kLibrary =
    "package {\n"
    "public interface Shape {}\n"
    "public class Base {}\n"
    "public class Square extends Base implements Shape {}\n"
    "}\n"
    "package geo.extra {\n"
    "public class Circle {}\n"
    "}\n";

std::string pinsCheck(const std::string& pinsText) {
    CompileResult compiled = compileSources({{"lib.zs", kLibrary}});
    EXPECT_TRUE(compiled.ok()) << compiled.errorText();
    std::vector<ClassPin> pins;
    std::string error;
    if (!readClassPins(pinsText, "classes.txt", pins, error)) return error;
    std::string out;
    for (const Diagnostic& d : checkClassPins(compiled.classes, pins, "classes.txt")) out += d.format() + "\n";
    return out;
}

TEST(ClassPinsTest, PinsHoldOrAreReportedWhereTheClassIsWritten) {
    struct Case {
        const char* pins;
        const char* diagnostics;
    };
    const Case cases[] = {
        {"0 Shape\n1 Base\n2 Square\n3 geo.extra.Circle\n", ""},
        {"# a comment\n\n2 Square\n", ""},
        {"3 Circle\n", ""},  // a plain name finds a class of any package
        {"1 Square\n",
         "lib.zs:4:8: error: class 'Square' is pinned at 1 by classes.txt:1 but the library defines it at 2, and "
         "index 1 holds 'Base'\n"},
        {"0 Shape\n9 Base\n",
         "lib.zs:3:8: error: class 'Base' is pinned at 9 by classes.txt:2 but the library defines it at 1, and "
         "index 9 holds nothing (the library has 4 classes)\n"},
        {"3 Triangle\n", "classes.txt:1:1: error: class 'Triangle' is pinned at 3 but the library has no such class\n"},
        {"3 other.Circle\n",
         "classes.txt:1:1: error: class 'other.Circle' is pinned at 3 but the library has no such class\n"},
        // Every broken pin is reported, not only the first.
        {"2 Base\n1 Square\n",
         "lib.zs:3:8: error: class 'Base' is pinned at 2 by classes.txt:1 but the library defines it at 1, and "
         "index 2 holds 'Square'\n"
         "lib.zs:4:8: error: class 'Square' is pinned at 1 by classes.txt:2 but the library defines it at 2, and "
         "index 1 holds 'Base'\n"},
        {"0 Shape\n0 Base\n", "classes.txt:2: error: class index 0 pinned twice"},
        {"0 Shape\n1 Shape\n", "classes.txt:2: error: class 'Shape' pinned twice"},
        {"x Shape\n", "classes.txt:1: error: bad class index 'x'"},
    };
    for (const Case& c : cases) EXPECT_EQ(pinsCheck(c.pins), c.diagnostics) << c.pins;
}

class ClassPinsProgramTest : public ::testing::Test {
protected:
    std::string path(const std::string& name) { return (std::filesystem::path(m_dir.Path().string()) / name).string(); }
    void write(const std::string& name, const std::string& text) { std::ofstream(path(name), std::ios::binary) << text; }
    bool exists(const std::string& name) { return std::filesystem::exists(path(name)); }
    quenth::testpeers::ProgramResult zsc(const std::string& pins) {
        write("classes.txt", pins);
        write("lib.zs", kLibrary);
        return quenth::testpeers::RunProgram({ZSC_PROGRAM, "-o", path("lib.abc"), "--depfile", path("lib.d"),
                                              "--classes", path("classes.txt"), path("lib.zs")},
                                             60s);  // guards against a hung program only
    }

    quenth::testpeers::TempDirectory m_dir{"zsc-pins"};
};

TEST_F(ClassPinsProgramTest, ABrokenPinExitsWithOneAndWritesNothing) {
    for (const char* pins : {"2 Base\n", "1 Base\n1 Square\n", "0 Shape extra\n"}) {
        quenth::testpeers::ProgramResult r = zsc(pins);
        EXPECT_EQ(r.exit_code, 1) << pins << r.Describe();
        EXPECT_NE(r.errors.find("error: "), std::string::npos) << r.Describe();
        EXPECT_FALSE(exists("lib.abc")) << pins;
        EXPECT_FALSE(exists("lib.d")) << pins;
    }
}

TEST_F(ClassPinsProgramTest, KeptPinsCompileAndTheDepfileNamesTheClassesFile) {
    quenth::testpeers::ProgramResult r = zsc("1 Base\n2 Square\n");
    ASSERT_EQ(r.exit_code, 0) << r.Describe();
    EXPECT_TRUE(exists("lib.abc"));
    std::ifstream in(path("lib.d"));
    std::string rule((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(rule.find(path("classes.txt")), std::string::npos) << rule;
}

}  // namespace
