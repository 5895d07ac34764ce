// Code generation: what the listing of small programs must show (late-bound names, registers
// against activation slots, coercions, exception tables, the order of field initialisers), the
// messages of what it refuses, and the natives manifest.
#include "zsc/asm/Disassembler.h"
#include "zsc/codegen/ScriptCompiler.h"
#include "zsc/codegen/testing/VmLoadCheck.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <string>
#include <vector>

namespace {

// Without line records unless asked: the listings below are about other things.
std::string listing(const std::string& source, bool lineRecords = false) {
    CompileResult r = compileSources({{"t.zs", source}}, CompileOptions{.lineRecords = lineRecords});
    EXPECT_TRUE(r.ok()) << r.errorText();
    EXPECT_TRUE(loadInVm(r.abc).ok());
    return disassemble(r.abc.data(), r.abc.size());
}

// The listing of `source` holds every line or run of lines of `expected`.
void expectListed(const std::string& source, std::initializer_list<const char*> expected) {
    std::string list = listing(source);
    for (const char* e : expected) EXPECT_NE(list.find(e), std::string::npos) << e << "\n" << list;
}

// The text between `.body <method>` and its `.end`.
std::string bodyOf(const std::string& list, const std::string& methodName) {
    size_t decl = list.find("\"" + methodName + "\" (");
    if (decl == std::string::npos) return "";
    size_t start = list.rfind(".method ", decl);
    std::string id = list.substr(start + 8, list.find(' ', start + 8) - start - 8);
    size_t body = list.find(".body " + id + " ");
    if (body == std::string::npos) return "";
    return list.substr(body, list.find(".end", body) - body);
}

TEST(CodegenTest, ListingsShowHowNamesValuesAndExitsAreCompiled) {
    struct Row {
        const char* what;
        const char* source;
        const char* method;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    const Row rows[] = {
        {"names outside the function are looked up late", "function f() { print(g(1)); }", "f",
         {"findpropstrict ns1::print", "findpropstrict ns1::g", "callproperty ns1::g 1", "callpropvoid ns1::print 1"}, {}},
        {"locals no closure sees stay in registers", "function f(a) { var b = a + 1; return b; }", "f",
         {"getlocal_1", "setlocal_2"}, {"newactivation"}},
        {"captured names live in the activation", "function f(a) { var b = 2; return function () { return a + b; }; }",
         "f", {"newactivation", "setslot 1", "setslot 2", ".trait slot ns1::a id=1", ".trait slot ns1::b id=2"}, {}},
        {"typed locals are coerced at every store",
         "function f(x) { var i: int = x; var n: Number; var s: String = x; i = x; return i + n + s; }", "f",
         {"convert_i", "pushnan", "coerce_s"}, {}},
        {"an int register plus an int register is an int add, stored as it is",
         "function f(a) { var m: int = a; var b: int = 2; m += b; return m; }", "f", {"add_i\n  setlocal"}, {"add\n"}},
        {"other compound adds convert the sum to the int they store",
         "function f(a, n: Number) { var m: int = a; m += n; var k: int = 1; k += a; return m + k; }", "f",
         {"add\n  convert_i"}, {"add_i"}},
        {"arguments and rest have their registers", "function f(a, ...more) { return more.length + a; }", "f",
         {"getlocal_2", "getproperty ns1::length"}, {}},
        {"a finally runs on return and rethrows what it caught",
         "function f() { try { return 1; } finally { print(2); } }", "f",
         {"lookupswitch", "throw", "returnvalue", ".try"}, {}},
        {"a handler puts the global back on the scope stack",
         "try { throw 1; } catch (e) { print(e); }", "",
         {"getlocal_0\n  pushscope\n  setlocal"}, {}},
        {"fields start after super(...)",
         "class A { constructor(v) {} } class B extends A { f = 1; constructor() { print(0); super(2); print(3); } }",
         "B", {"callpropvoid ns1::print 1\n  getlocal_0\n  pushbyte 2\n  constructsuper 1\n  getlocal_0\n  pushbyte 1\n  setproperty ns1::f"},
         {}},
        {"a class without fields of its own takes its base's arguments",
         "class A { constructor(a, b) {} } class B extends A {}", "B",
         {"getlocal_1\n  getlocal_2\n  constructsuper 2"}, {}},
        {"super calls and accessors", "class A { m() { return 1; } get g() { return 2; } } "
                                     "class B extends A { m() { return super.m() + super.g; } }",
         "B/m", {"callsuper ns1::m 0", "getsuper ns1::g"}, {}},
        {"switch compares with === in source order", "function f(x) { switch (x) { case 1: return 1; default: return 0; } }",
         "f", {"ifstricteq"}, {"ifeq"}},
        {"attributes are read and written by their attribute names", "function f(x) { x.@id = x.@name; return x.@id; }",
         "f", {"getproperty @ns1::name", "setproperty @ns1::id", "getproperty @ns1::id"}, {}},
        {"vectors are typed and made by applying Vector to their type",
         "function f(n: int): Vector.<Number> { var v: Vector.<Vector.<int>> = new Vector.<Vector.<int>>(n); "
         "return new Vector.<Number>(); }",
         "f", {"applytype 1\n  applytype 1\n  getlocal_1\n  construct 1", "coerce", "construct 0"}, {}},
        {"constants of constant values are their traits' values",
         "const K: int = 3; const N: Number = 2; const S = \"s\"; const X: String = 4; class C { static const L: Boolean = true; }"
         " const U: uint = 16; const V: uint = -1;",
         "", {".trait const ns1::K id=0 type=ns1::int value=int(3)", ".trait const ns1::U id=0 type=ns1::uint value=uint(16)",
              "initproperty ns1::V", ".trait const ns1::N id=0 type=ns1::Number value=double(2.0)",
              ".trait const ns1::S id=0 value=string(\"s\")", ".trait static const ns1::L id=1 type=ns1::Boolean value=true",
              "pushbyte 4\n  findproperty ns1::X\n  swap\n  initproperty ns1::X"}, {"initproperty ns1::K", "initproperty ns1::L"}},
        {"a closure in a catch block finds the variable in a catch scope",
         "function f() { for (;;) { try { g(); } catch (e) { if (e) break; h(function () { return e; }); } } }", "f",
         {"newcatch 0\n  dup\n  setlocal", "pushscope\n  swap\n  setslot 1", "popscope\n  jump", "getslot 1"}, {}},
        {"a function declared in a catch block that uses its variable is made inside the catch scope",
         "function h() { try { f(); } catch (e) { g(); function g() { return e; } } }", "h",
         {"newcatch 0\n  dup\n  setlocal", "pushscope\n  swap\n  setslot 1\n  newfunction"}, {}},
        {"push on a typed Array or vector local or field calls the builtin namespace's method",
         "class C { var items: Array; function add(x) { this.items.push(x); } }\n"
         "function f(x) { var a: Array = []; var v: Vector.<int> = new Vector.<int>(); a.push(x); return v.push(1, 2); }",
         "", {"callpropvoid ns2::push 1", "callproperty ns2::push 2"}, {"ns1::push"}},
        {"push on an untyped or a captured local keeps the public name",
         "function f(x) { var u = []; var c: Array = []; u.push(x); c.push(x);\n"
         "  return function () { c = x; }; }",
         "f", {"callpropvoid ns1::push 1"}, {"ns2::push"}},
        {"a typed parameter is coerced at every store, so push on it is the builtin's",
         "function f(p: Array, x) { p = x; p.push(x); }", "f", {"coerce ns1::Array", "callpropvoid ns2::push 1"},
         {"ns1::push"}},
        {"for-in walks with hasnext2", "function f(o) { for (var k in o) print(k); }", "f", {"hasnext2", "nextname"}, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        std::string list = listing(r.source);
        std::string body = r.method[0] ? bodyOf(list, r.method) : list;
        ASSERT_FALSE(body.empty()) << list;
        for (const std::string& p : r.present) EXPECT_NE(body.find(p), std::string::npos) << p << "\n" << body;
        for (const std::string& a : r.absent) EXPECT_EQ(body.find(a), std::string::npos) << a << "\n" << body;
    }
}

TEST(CodegenTest, MethodRecordsCarryTypesDefaultsAndFlags) {
    std::string list = listing(
        "function f(a: int, b: String = \"x\", c: Number = -1.5, d = null) : Boolean { return true; }\n"
        "function g(...r) { return r; }\n"
        "function h() { return arguments.length; }\n"
        "class C { [Meta(key=\"v\")] static var n: int = 4; var items: Vector.<String>; var any: Vector.<*>; }\n");
    EXPECT_NE(list.find("\"f\" (ns1::int, ns1::String, ns1::Number, *) : ns1::Boolean optional=(string(\"x\"), double(-1.5), null)"),
              std::string::npos)
        << list;
    EXPECT_NE(list.find("\"g\" () rest"), std::string::npos) << list;
    EXPECT_NE(list.find("\"h\" () arguments"), std::string::npos) << list;
    EXPECT_NE(list.find(".metadata"), std::string::npos) << list;
    EXPECT_NE(list.find("\"key\"=\"v\""), std::string::npos) << list;
    EXPECT_NE(list.find(".trait slot ns1::items id=1 type=set1::Vector.<ns1::String>"), std::string::npos) << list;
}

TEST(CodegenTest, RefusedProgramsAreReportedAtTheirPlace) {
    struct Row {
        const char* source;
        const char* message;
    };
    const Row rows[] = {
        {"function f(a = 1, b) {}", "t.zs:1:19: error: parameter 'b' without a default follows one with a default"},
        {"var n = ns::x;", "t.zs:1:9: error: unknown namespace 'ns'"},
        {"function f() { use namespace q; }", "t.zs:1:16: error: a namespace directive or import belongs at the top of a file or package"},
        {"var v = new Array.<int>();", "t.zs:1:18: error: only Vector takes a type argument"},
        {"interface I { function f(); }\ninterface J extends I { function get g(): int; }\nclass C implements J { f() {} }",
         "t.zs:3:20: error: class 'C' does not implement 'g' of interface 'J'"},
        {"class A { m() {} }\nclass B extends A { override n() {} }", "t.zs:2:30: error: 'n' overrides nothing in the bases of 'B'"},
        {"class B extends Missing {}", "t.zs:1:17: error: unknown type 'Missing'"},
        {"class B extends String {}", "t.zs:1:17: error: class 'B' cannot extend the final class 'String'"},
        {"interface I {}\nclass B extends I {}", "t.zs:2:17: error: class 'B' cannot extend the interface 'I'"},
        {"class A {}\nclass B implements A {}", "t.zs:2:20: error: class 'B' implements 'A', which is not an interface"},
        {"interface I { function f(); function f(); }", "t.zs:1:29: error: 'f' is already declared in interface 'I'"},
        {"import a.b.*;\nvar c: C;", "t.zs:2:8: error: unknown type 'C'"},
        {"var top: Nope;\nclass C { f: Nada; }", "t.zs:1:10: error: unknown type 'Nope'\nt.zs:2:14: error: unknown type 'Nada'"},
        {"function f(a: Strin) { var b: Nmber; }", "t.zs:1:15: error: unknown type 'Strin'\nt.zs:1:31: error: unknown type 'Nmber'"},
        {"class A { v: Array.<int>; }", "t.zs:1:14: error: only Vector takes a type argument"},
        // The VM refuses a member that replaces a base's member of another kind.
        {"class A { m() {} }\nclass B extends A { get m() { return 1; } }",
         "t.zs:2:21: error: accessor 'm' of 'B' cannot replace a member of another kind in its bases"},
        {"class A { get m() { return 1; } }\nclass B extends A { m() {} }",
         "t.zs:2:21: error: method 'm' of 'B' cannot replace a member of another kind in its bases"},
        {"class A { set m(v) {} }\nclass B extends A { m() {} }",
         "t.zs:2:21: error: method 'm' of 'B' cannot replace a member of another kind in its bases"},
        {"class A { m: int; }\nclass C extends A {}\nclass B extends C { m() {} }",
         "t.zs:3:21: error: method 'm' of 'B' cannot replace a member of another kind in its bases"},
        // A misspelt word before a member is a namespace no file declares.
        {"class A { egt m() {} }", "t.zs:1:15: error: unknown namespace 'egt'"},
        {"egt var v = 1;\negt function f() {}", "t.zs:1:5: error: unknown namespace 'egt'\nt.zs:2:5: error: unknown namespace 'egt'"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.source);
        CompileResult result = compileSources({{"t.zs", r.source}});
        EXPECT_TRUE(result.abc.empty());
        EXPECT_EQ(result.errorText(), std::string(r.message) + "\n");
    }
}

// Whatever the compiler accepts loads in the VM. data/zsc-refused-1053.zs (found by the compiler's
// fuzz target) misspells `get`, which made a method that its subclass's getter replaced: refused
// by the VM's loader (1053) until the compiler refused it.
TEST(CodegenTest, MembersOverBaseMembersLoadOrAreRefused) {
    std::ifstream in(std::string(ZSC_CODEGEN_TEST_DATA) + "/zsc-refused-1053.zs");
    std::stringstream text;
    text << in.rdbuf();
    std::string source = text.str();
    ASSERT_FALSE(source.empty());
    CompileResult refused = compileSources({{"t.zs", source}});
    EXPECT_TRUE(refused.abc.empty());
    EXPECT_EQ(refused.errorText(), "t.zs:15:9: error: unknown namespace 'egt'\n"
                                   "t.zs:32:5: error: accessor 'label' of 'Square' cannot replace a member of another "
                                   "kind in its bases\n");
    const size_t at = source.find("egt label");
    ASSERT_NE(at, std::string::npos);
    source.replace(at, 3, "get");
    const char* const accepted[] = {
        source.c_str(),
        // The other accessor beside a base's accessor is new, not an override.
        "class A { get m() { return 1; } }\nclass B extends A { set m(v) {} }",
        "class A { set m(v) {} }\nclass B extends A { get m() { return 2; } }",
        "class A { m() {} get g() { return 1; } }\nclass B extends A { m() {} get g() { return 2; } }",
    };
    for (const char* program : accepted) {
        SCOPED_TRACE(program);
        CompileResult result = compileSources({{"t.zs", program}});
        ASSERT_TRUE(result.ok()) << result.errorText();
        VmLoadResult load = loadInVm(result.abc);
        EXPECT_TRUE(load.ok()) << load.errorId << " at " << load.stage;
    }
}

TEST(CodegenTest, PackagesNamespacesAndImportsNameDefinitionsAndReferences) {
    expectListed(
        "package geo.shapes {\n"
        "    import geo.util.Helper;\n"
        "    public namespace extra = \"http://example/extra\";\n"
        "    public class Point {\n"
        "        public var x: Number = 0;\n"
        "        private var secret: int = 1;\n"
        "        protected var guarded: int = 2;\n"
        "        var near: int = 3;\n"
        "        extra var bonus: String = \"b\";\n"
        "        public function Point(x: Number) { this.x = x; }\n"
        "        public function sum(): Number { return this.x + this.secret + this.guarded + this.near; }\n"
        "        extra function more() { return this.extra::bonus; }\n"
        "    }\n"
        "    public function origin(): Point { return new Point(0); }\n"
        "    var hidden = 5;\n"
        "}\n"
        "use namespace extra;\n"
        "var p = new geo.shapes.Point(2);\n"
        "print(origin().sum(), p.extra::more(), p.more(), geo.shapes.origin());\n",
        {
             ".ns ns2 package \"geo.shapes\"", ".ns ns3 internal \"geo.shapes\"", ".ns ns5 namespace \"http://example/extra\"",
             ".class c0 ns2::Point extends ns1::Object sealed protected=ns7",
             ".trait slot ns1::x", ".trait slot ns6::secret", ".trait slot ns7::guarded", ".trait slot ns3::near",
             ".trait slot ns5::bonus", ".trait method ns5::more",
             ".trait const ns2::extra id=0 type=ns1::Namespace value=ns(ns5)", ".trait slot ns3::hidden",
             ".trait slot ns2::origin", "getproperty ns5::bonus", "constructprop ns2::Point 1",
             "callproperty ns2::origin 0", "getproperty set1::secret", "\"origin\" () : ns2::Point"});
}

TEST(CodegenTest, InterfacesComeFirstWithTheirMethodsInTheirNamespace) {
    expectListed(
        "package shapes {\n"
        "    public interface IShape { function area(): Number; function get name(): String; }\n"
        "    public interface ISolid extends IShape { function volume(): Number; }\n"
        "    public class Cube implements ISolid {\n"
        "        public function area(): Number { return 6; }\n"
        "        public function get name(): String { return \"cube\"; }\n"
        "        public function volume(): Number { return 1; }\n"
        "    }\n"
        "}\n"
        "var c: shapes.ISolid = new shapes.Cube();\n"
        "print(c.volume(), c is shapes.IShape);\n",
        {".class c0 ns2::IShape interface", ".class c1 ns2::ISolid interface implements ns2::IShape",
          ".class c2 ns2::Cube extends ns1::Object sealed implements ns2::ISolid", ".ns ns4 namespace \"shapes:IShape\"",
          ".trait method ns4::area", ".trait getter ns4::name", ".trait method ns5::volume", "pushnull\n  newclass c0"});
}

TEST(CodegenTest, ClassAndMemberAttributes) {
    expectListed(
        "final class F { final function f() {} }\n"
        "dynamic class D {}\n"
        "class A { m() {} }\n"
        "class B extends A { override m() {} }\n",
        {".class c0 ns1::F extends ns1::Object sealed final", ".class c1 ns1::D extends ns1::Object init",
                                 ".trait method ns1::f id=0 method=m0 final", ".class c3 ns1::B extends ns1::A sealed",
                                 ".trait method ns1::m id=0 method=m8 override"});
}

TEST(CodegenTest, TypedCatchClausesAndTypeOperators) {
    std::string list = bodyOf(listing("function f(x) {\n"
                                      "    try { throw x; }\n"
                                      "    catch (e: RangeError) { return 1; }\n"
                                      "    catch (e: Error) { return 2; }\n"
                                      "    catch (e) { return x is String; }\n"
                                      "    return x as Error;\n"
                                      "}\n"),
                              "f");
    // One entry per clause over the same range, tried in source order.
    size_t range = list.find(".try L0 L2 ");
    size_t first = list.find("type=ns1::RangeError"), second = list.find("type=ns1::Error\n");
    ASSERT_NE(range, std::string::npos) << list;
    EXPECT_TRUE(range < first && first < second && second != std::string::npos) << list;
    EXPECT_EQ(list.find(".try L0 L2 L", second) != std::string::npos, true) << list;
    EXPECT_NE(list.find("istypelate"), std::string::npos) << list;
    EXPECT_NE(list.find("astypelate"), std::string::npos) << list;
}

TEST(CodegenTest, AnErrorInOneFileWritesNothingAndNamesItsFile) {
    CompileResult result = compileSources({{"good.zs", "var a = 1;"}, {"bad.zs", "var b = ;"}});
    EXPECT_TRUE(result.abc.empty());
    ASSERT_EQ(result.diagnostics.size(), 1u) << result.errorText();
    EXPECT_EQ(result.diagnostics[0].file, "bad.zs");
}

TEST(CodegenTest, FilesCompileAsOneScriptEachInOrder) {
    CompileResult result = compileSources({{"a.zs", "function helper() { return 1; }"}, {"b.zs", "print(helper());"}});
    ASSERT_TRUE(result.ok()) << result.errorText();
    std::string list = disassemble(result.abc.data(), result.abc.size());
    size_t first = list.find(".script");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(list.find(".script", first + 1), std::string::npos) << list;
    EXPECT_TRUE(loadInVm(result.abc).ok());
}

TEST(CodegenTest, NativeMethodsAndClassMetadataMakeTheManifest) {
    CompileResult result = compileSources({{"n.zs",
                                            "[native(cls=\"PointClass\", instance=\"PointObject\")]\n"
                                            "class Point {\n"
                                            "    native function length(scale: Number = 1, label: String = \"a\\tb\"): Number;\n"
                                            "    native function get x(): int;\n"
                                            "    static native function origin(...rest): Point;\n"
                                            "    plain() { return 0; }\n"
                                            "}\n"}});
    ASSERT_TRUE(result.ok()) << result.errorText();
    EXPECT_EQ(result.manifest,
              "# zsc natives manifest 1\n"
              "class\tPoint\t0\tcls=PointClass\tinstance=PointObject\n"
              "method\tPoint\tlength\tmethod\tNumber(Number,String)\t1,\"a\\tb\"\t0\n"
              "method\tPoint\tx\tgetter\tint()\t-\t1\n"
              "method\tPoint\torigin\tstatic\tPoint(...)\t-\t2\n");
}

}  // namespace

namespace {

// A builtin library defines the root class itself: the public Object of the unnamed package has
// no base and its constructor no super call; an Object of another package is an ordinary class.
TEST(CodegenTest, TheUnnamedPackagesObjectIsTheRootClass) {
    CompileResult r = compileSources({{"lib.zs", "package { public dynamic class Object { public function Object() {} } }\n"
                                                 "package { public class Class {} }\n"}});
    ASSERT_TRUE(r.ok()) << r.errorText();
    std::string list = disassemble(r.abc.data(), r.abc.size());
    EXPECT_NE(list.find(".class c0 ns1::Object init="), std::string::npos) << list;
    EXPECT_NE(list.find(".class c1 ns1::Class extends ns1::Object sealed"), std::string::npos) << list;
    std::string root = bodyOf(list, "Object");
    ASSERT_FALSE(root.empty()) << list;
    EXPECT_EQ(root.find("constructsuper"), std::string::npos) << root;
    EXPECT_NE(bodyOf(list, "Class").find("constructsuper 0"), std::string::npos) << list;
    // The script makes the root class with a null base and nothing captured above the global
    // (the verifier refuses a base scope whose class is not the base).
    EXPECT_NE(list.find("  getlocal_0\n  pushnull\n  newclass c0\n  initproperty ns1::Object"), std::string::npos) << list;

    CompileResult other = compileSources({{"p.zs", "package p { public class Object {} }\n"}});
    ASSERT_TRUE(other.ok()) << other.errorText();
    std::string otherList = disassemble(other.abc.data(), other.abc.size());
    EXPECT_NE(otherList.find("::Object extends ns"), std::string::npos) << otherList;
}

// A body names its file once and the line of each statement; a loop's condition and update
// name theirs again, since a back-edge reaches them from the body's last line.
TEST(CodegenTest, BodiesAnnounceTheirFileOnceAndTheLineOfEachStatement) {
    const std::string list = bodyOf(listing("function f(a) {\n"
                                            "    var n = 0;\n"
                                            "    for (var i = 0;\n"
                                            "         i < a.length;\n"
                                            "         i++) {\n"
                                            "        n += a[i]; n += 1;\n"
                                            "    }\n"
                                            "    return n;\n"
                                            "}\n",
                                            true),
                                    "f");
    std::vector<int> lines;
    size_t files = 0;
    std::istringstream in(list);
    for (std::string word; in >> word;) {
        if (word == "debugfile") {
            std::string name;
            in >> name;
            EXPECT_EQ(name, "\"t.zs\"");
            ++files;
        } else if (word == "debugline") {
            int line = 0;
            in >> line;
            lines.push_back(line);
        }
    }
    EXPECT_EQ(files, 1u) << list;
    EXPECT_EQ(lines, (std::vector<int>{1, 2, 3, 4, 6, 5, 8})) << list;
    EXPECT_EQ(listing("var x = 1;\n").find("debugline"), std::string::npos);
}

}  // namespace
