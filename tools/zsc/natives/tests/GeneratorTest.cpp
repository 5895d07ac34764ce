// The generator run in process on compiled sources, and the program on files: the messages of
// bad inputs, pins that disagree with the library, and the same bytes from two runs.
#include "zsc/codegen/ScriptCompiler.h"
#include "zsc/natives/NativeGenerator.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

const char* kLibrary =
    "[native(cls=\"AClass\")]\n"
    "class A {\n"
    "    native function f(x: int = 3): int;\n"
    "    native function g(): void;\n"
    "}\n"
    "class B { h() { return 1; } }\n";

struct Inputs {
    std::string manifest;
    std::string pins = "0 A\n1 B\n";
    std::string implemented = "A f method A_f\n";
};

NativeGeneratorInput inputFor(const std::string& source, const Inputs& text, std::string& error) {
    CompileResult compiled = compileSources({{"lib.zs", source}});
    EXPECT_TRUE(compiled.ok()) << compiled.errorText();
    NativeGeneratorInput in;
    in.name = "lib";
    in.headerInclude = "libNatives.h";
    in.abcFile = "lib.abc";
    in.abc = compiled.abc;
    in.manifestFile = "lib.natives";
    in.pinsFile = "classes.txt";
    in.implementedFile = "natives.map";
    std::string manifest = text.manifest.empty() ? compiled.manifest : text.manifest;
    if (readNativeManifest(manifest, in.manifestFile, in.manifest, error, &in.manifestLines) &&
        readClassPins(text.pins, in.pinsFile, in.pins, error))
        readImplementedNatives(text.implemented, in.implementedFile, in.implemented, error);
    return in;
}

std::string generateError(const Inputs& text) {
    std::string error;
    NativeGeneratorInput in = inputFor(kLibrary, text, error);
    if (!error.empty()) return error;
    NativeGeneratorOutput out;
    if (generateNatives(in, out, error)) return "";
    return error;
}

TEST(NativeGeneratorTest, TwoRunsGiveTheSameBytes) {
    std::string error;
    NativeGeneratorInput in = inputFor(kLibrary, Inputs{}, error);
    ASSERT_EQ(error, "");
    NativeGeneratorOutput first, second;
    ASSERT_TRUE(generateNatives(in, first, error)) << error;
    ASSERT_TRUE(generateNatives(in, second, error)) << error;
    EXPECT_EQ(first.header, second.header);
    EXPECT_EQ(first.source, second.source);
    EXPECT_EQ(first.nativeCount, 2u);
    EXPECT_EQ(first.stubCount, 1u);
    EXPECT_NE(first.header.find("static_assert(kBClassId == 1"), std::string::npos) << first.header;
    EXPECT_NE(first.header.find("int32_t A_f(ZvmCore* core, ScriptObject* self, int32_t);"), std::string::npos);
}

TEST(NativeGeneratorTest, EveryClassButAnInterfaceHasAClassRow) {
    std::string error;
    NativeGeneratorInput in = inputFor("interface I { function f(); }\n"
                                       "[native(cls=\"PClass\", construct=\"abstract-restricted\")]\n"
                                       "class P { native function g(): void; }\n"
                                       "class Q extends P implements I { f() {} }\n",
                                       Inputs{"", "1 P\n2 Q\n", ""}, error);
    ASSERT_EQ(error, "");
    NativeGeneratorOutput out;
    ASSERT_TRUE(generateNatives(in, out, error)) << error;
    EXPECT_EQ(out.source.find("kIClassId, 0"), std::string::npos) << out.source;
    EXPECT_NE(out.source.find("{nullptr, kPClassId, 0, 0, 0, 0, 0, {1, 1}},  // P\n"), std::string::npos) << out.source;
    EXPECT_NE(out.source.find("{nullptr, kQClassId, 0, 0, 0, 0, 0, {0, 0}},  // Q\n"), std::string::npos) << out.source;
}

TEST(NativeGeneratorTest, InputsThatDisagreeWithTheLibraryAreRefusedWithTheirLine) {
    struct Case {
        const char* what;
        Inputs inputs;
        const char* message;
    };
    const std::string goodManifest = "# zsc natives manifest 1\n"
                                     "class\tA\t0\tcls=AClass\n"
                                     "method\tA\tf\tmethod\tint(int)\t3\t0\n"
                                     "method\tA\tg\tmethod\tvoid()\t-\t1\n";
    auto with = [&](std::string manifest, std::string pins, std::string implemented) {
        Inputs i;
        i.manifest = std::move(manifest);
        if (!pins.empty()) i.pins = std::move(pins);
        if (!implemented.empty()) i.implemented = std::move(implemented);
        return i;
    };
    const Case cases[] = {
        {"a wrong pin", with("", "# ids\n1 A\n", ""),
         "classes.txt:2: error: class 'A' is pinned at 1 but the library defines it at 0"},
        {"a pin of no class", with("", "0 A\n2 C\n", ""),
         "classes.txt:2: error: class 'C' is pinned at 2 but the library has no such class"},
        {"a map line of no native", with("", "", "A f method A_f\nA h method A_h\n"),
         "natives.map:2: error: A.h (method) is not a native of the library"},
        {"a map line of the wrong kind", with("", "", "A f getter A_f\n"),
         "natives.map:1: error: A.f (getter) is not a native of the library"},
        {"a row at a method with a body",
         with("method\tA\tf\tmethod\tint(int)\t3\t0\nmethod\tA\tg\tmethod\tvoid()\t-\t1\n"
              "method\tB\th\tmethod\t*()\t-\t4\n",
              "", ""),
         "lib.natives:3: error: B.h: method 4 is not native"},
        {"a native without a row", with("method\tA\tf\tmethod\tint(int)\t3\t0\n", "", ""),
         "lib.natives: error: native method 1 of the library has no row"},
        {"a row past the methods", with(goodManifest + "method\tA\tz\tmethod\tvoid()\t-\t99\n", "", ""),
         "lib.natives:5: error: method index 99 is outside the library's"},
        {"a signature of the wrong arity", with("method\tA\tf\tmethod\tint(int,int)\t3\t0\n", "", ""),
         "lib.natives:1: error: A.f: the signature does not match method 0's parameters"},
        {"defaults the method lacks", with("method\tA\tg\tmethod\tvoid()\t1\t1\n", "", ""),
         "lib.natives:1: error: A.g: the defaults do not match method 1's optional values"},
        {"a class row at the wrong index", with("class\tA\t1\n" + goodManifest.substr(goodManifest.find("method")), "", ""),
         "lib.natives:1: error: class 'A' at index 1 is not that class of the library"},
        {"an unknown construct kind", with("class\tA\t0\tconstruct=sometimes\n", "", ""),
         "lib.natives:1: error: unknown construct kind 'sometimes'"},
        {"a creator of no class", with("", "", "A f method A_f\nC - class makeC\n"),
         "natives.map:2: error: class 'C' is not a class of the library"},
        // B has no native metadata: the loader would give its class object the default size.
        {"a creator of a class without its C++ type", with("", "", "B - class makeB\n"),
         "natives.map:1: error: class 'B' has a creator but no cls in its native metadata"},
        {"a C++ type that is no name",
         with("class\tA\t0\tcls=A-Class\n" + goodManifest.substr(goodManifest.find("method")), "",
              "A - class makeA\n"),
         "natives.map:1: error: class 'A': cls 'A-Class' is not a C++ name"},
    };
    for (const Case& c : cases) {
        std::string error = generateError(c.inputs);
        EXPECT_EQ(error.rfind(c.message, 0), 0u) << c.what << ": " << error;
    }
}

TEST(NativeGeneratorTest, AMapLineNamingAStaticGetterAndSetterAtOnceIsRefused) {
    std::string error;
    NativeGeneratorInput in = inputFor("class S {\n    static native function get x(): int;\n"
                                       "    static native function set x(v: int): void;\n}\n",
                                       Inputs{"", "0 S\n", "S x static S_x\n"}, error);
    ASSERT_EQ(error, "");
    NativeGeneratorOutput out;
    EXPECT_FALSE(generateNatives(in, out, error));
    EXPECT_EQ(error, "natives.map:1: error: S.x (static) names two natives of the library (a static getter and setter)");
    in.implemented.clear();
    EXPECT_TRUE(generateNatives(in, out, error)) << error;  // both stubs
    EXPECT_EQ(out.stubCount, 2u);
}

TEST(NativeGeneratorTest, DefaultsWithoutAValueOfTheParameterTypeAreRefused) {
    std::string error;
    NativeGeneratorInput in =
        inputFor("class C { native function f(s: String = 5): void; }\n", Inputs{"", "0 C\n", ""}, error);
    ASSERT_EQ(error, "");
    NativeGeneratorOutput out;
    EXPECT_FALSE(generateNatives(in, out, error));
    EXPECT_EQ(error, "lib.natives:2: error: C.f: no String value for the default of parameter 1");
}

TEST(NativeInputsTest, MalformedLinesGiveFileLineAndError) {
    struct Case {
        int reader;  // 0 manifest, 1 classes.txt, 2 natives.map
        std::string text;
        const char* message;
    };
    const Case cases[] = {
        {0, "# zsc natives manifest 1\nmethod\tA\tf\tmethod\tint()\t-\n", "m:2: error: a method row has 7 fields"},
        {0, "method\tA\tf\tmethod\tint()\t-\t0\t9\n", "m:1: error: a method row has 7 fields"},
        {0, "\nfunction\tA\n", "m:2: error: unknown row 'function'"},
        {0, "method\tA\tf\tvirtual\tint()\t-\t0\n", "m:1: error: bad member kind 'virtual'"},
        {0, "method\tA\tf\tmethod\tint(\t-\t0\n", "m:1: error: bad signature 'int('"},
        {0, "method\tA\tf\tmethod\tint(...,int)\t-\t0\n", "m:1: error: bad signature"},
        {0, "method\tA\tf\tmethod\tint()\t-\t-1\n", "m:1: error: bad method index '-1'"},
        {0, "method\tA\tf\tmethod\tint()\t-\t4294967296\n", "m:1: error: bad method index"},
        {0, "method\tA\tf\tmethod\tint()\t\t0\n", "m:1: error: empty defaults field"},
        {0, "method\tA b\tf\tmethod\tint()\t-\t0\n", "m:1: error: bad class name 'A b'"},
        {0, "class\tA\n", "m:1: error: a class row needs"},
        {0, "class\tA\t0\tcls\n", "m:1: error: bad metadata entry 'cls'"},
        {0, "class\tA\t0x1\n", "m:1: error: bad class index '0x1'"},
        {0, std::string("class\tA\t0\n\0\n", 12), "m:2: error: a NUL byte"},
        {1, "0 Object\n0 Other\n", "c:2: error: class index 0 pinned twice"},
        {1, "0 Object\n1 Object\n", "c:2: error: class 'Object' pinned twice"},
        {1, "Object 0\n", "c:1: error: bad class index 'Object'"},
        {1, "0\n", "c:1: error: expected '<class index> <class name>'"},
        {1, "0 Object extra\n", "c:1: error: expected"},
        {2, "A f method\n", "n:1: error: expected '<class> <member>"},
        {2, "A f method ns::f\n", "n:1: error: 'ns::f' is not a C++ identifier"},
        {2, "A f method A_f\nA f method A_g\n", "n:2: error: A.f (method) listed twice"},
        {2, "A - class make\nA - class remake\n", "n:2: error: class A has two creators"},
        {2, "A f class make\n", "n:1: error: a class line has '-' for its member"},
        {2, "A - class ns::\n", "n:1: error: 'ns::' is not a C++ name"},
        {2, "include ../up.h\n", "n:1: error: bad header path '../up.h'"},
        {2, "include /abs.h\n", "n:1: error: bad header path '/abs.h'"},
        {2, "include a\"b.h\n", "n:1: error: bad header path"},
    };
    for (const Case& c : cases) {
        std::string error;
        bool ok = true;
        if (c.reader == 0) {
            std::vector<NativeRow> rows;
            ok = readNativeManifest(c.text, "m", rows, error);
        } else if (c.reader == 1) {
            std::vector<ClassPin> pins;
            ok = readClassPins(c.text, "c", pins, error);
        } else {
            std::vector<ImplementedNative> natives;
            ok = readImplementedNatives(c.text, "n", natives, error);
        }
        EXPECT_FALSE(ok) << c.text;
        EXPECT_EQ(error.rfind(c.message, 0), 0u) << c.text << " gave: " << error;
    }
}

TEST(NativeInputsTest, TheCompilersManifestReadsBackAsItsRows) {
    CompileResult compiled = compileSources({{"lib.zs", kLibrary}});
    ASSERT_TRUE(compiled.ok());
    std::vector<NativeRow> rows;
    std::string error;
    ASSERT_TRUE(readNativeManifest(compiled.manifest, "m", rows, error)) << error;
    EXPECT_EQ(formatManifest(rows), compiled.manifest);
}

// The program on files in a fresh folder.
class NatgenProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/natgen-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        CompileResult compiled = compileSources({{"lib.zs", kLibrary}});
        ASSERT_TRUE(compiled.ok());
        write("lib.abc", std::string(compiled.abc.begin(), compiled.abc.end()));
        write("lib.natives", compiled.manifest);
        write("classes.txt", "0 A\n1 B\n");
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    void write(const std::string& name, const std::string& text) {
        std::ofstream(m_dir / name, std::ios::binary) << text;
    }
    std::string read(const std::string& name) {
        std::ifstream in(m_dir / name, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Runs the program; its exit status, with standard error in `output`.
    int run(std::string& output) {
        std::string d = m_dir.string() + "/";
        std::string command = std::string(NATGEN_PROGRAM) + " --abc " + d + "lib.abc --manifest " + d +
                              "lib.natives --classes " + d + "classes.txt --name lib --include libNatives.h" +
                              " --header " + d + "out.h --source " + d + "out.cpp 2>" + d + "stderr";
        int status = std::system(command.c_str());
        output = read("stderr");
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::filesystem::path m_dir;
};

TEST_F(NatgenProgramTest, WritesTheSameFilesTwiceAndLeavesThemWhenUnchanged) {
    std::string output;
    ASSERT_EQ(run(output), 0) << output;
    std::string header = read("out.h"), source = read("out.cpp");
    auto stamp = std::filesystem::last_write_time(m_dir / "out.cpp");
    ASSERT_EQ(run(output), 0) << output;
    EXPECT_EQ(read("out.h"), header);
    EXPECT_EQ(read("out.cpp"), source);
    EXPECT_EQ(std::filesystem::last_write_time(m_dir / "out.cpp"), stamp);
    EXPECT_NE(source.find("thunkNativeMissing(core, \"A.g\")"), std::string::npos);
}

TEST_F(NatgenProgramTest, ABadLineExitsWithOneAndItsPlace) {
    write("classes.txt", "0 A\n1 B C\n");
    std::string output;
    EXPECT_EQ(run(output), 1);
    EXPECT_EQ(output, m_dir.string() + "/classes.txt:2: error: expected '<class index> <class name>'\n");
    EXPECT_FALSE(std::filesystem::exists(m_dir / "out.h"));

    write("classes.txt", "1 A\n");
    EXPECT_EQ(run(output), 1);
    EXPECT_EQ(output,
              m_dir.string() + "/classes.txt:1: error: class 'A' is pinned at 1 but the library defines it at 0\n");

    write("classes.txt", "0 A\n");
    write("lib.natives", "method\tA\tf\n");
    EXPECT_EQ(run(output), 1);
    EXPECT_EQ(output.rfind(m_dir.string() + "/lib.natives:1: error: a method row has 7 fields", 0), 0u) << output;
}

}  // namespace
