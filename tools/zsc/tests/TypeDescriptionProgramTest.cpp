// describeTypeJSON over classes compiled by zsc and run on the real builtin library: the
// description of each part, as the script prints it.
#include "vm/builtin/testing/VmProgramWorld.h"
#include "zsc/codegen/ScriptCompiler.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string runInVm(const std::string& source) {
    CompileResult compiled = compileSources(
        {{VmProgramWorld::kPrintPreludeName, VmProgramWorld::kPrintPrelude}, {"describe.zs", source}});
    if (!compiled.ok()) return "compile: " + compiled.errorText();
    VmRun run = VmProgramWorld::run(compiled.abc);
    return run.fault.empty() ? run.output : run.output + "fault: " + run.fault + "\n";
}

// The classes every case describes.
constexpr const char* kClasses = R"(
import zorvel.utils.TypeDescription;

interface Shape {
    function area(): Number;
}

[Entity(table="shapes", cached="yes")]
final class Box implements Shape {
    public var width: Number = 1;
    [Column(name="h")]
    public var height: int = 2;
    public const kind: String = "box";
    public var anything;
    private var secret: int = 3;
    function Box(w: Number, h: int = 2) { this.width = w; this.height = h; }
    public function get label(): String { return "b"; }
    public function set label(v: String): void {}
    public function get size(): Number { return 4; }
    public function set scale(v: int): void {}
    public function area(): Number { return this.width * this.height; }
    public function resize(w: Number, h: int = 0, ...rest): Box { return this; }
}

dynamic class Bag {
}

namespace extra = "urn:extra";

class Base {
    extra function hook(): void {}
    public function plain(): int { return 1; }
}

class Derived extends Base {
    extra function more(): void {}
    override public function plain(): int { return 2; }
}
)";

// Prints one line per part of a description, members with their fields in a fixed order (the
// members' own order is the binding table's, so the test compares them as a set).
constexpr const char* kDump = R"zs(
function strs(a: *): String {
    if (a == null) return "null";
    var s: String = "";
    for (var i in a) s += (s == "" ? "" : ",") + a[i];
    return s;
}
function meta(a: *): String {
    if (a == null) return "-";
    var s: String = "";
    for (var i in a) {
        var args: String = "";
        for (var j in a[i].value) args += " " + a[i].value[j].key + "=" + a[i].value[j].value;
        s += "[" + a[i].name + args + "]";
    }
    return s;
}
function params(a: *): String {
    if (a == null) return "null";
    var s: String = "(";
    for (var i in a) s += (s == "(" ? "" : ",") + a[i].type + (a[i].optional ? "?" : "");
    return s + ")";
}
function dump(t: Object): void {
    if (t == null) { print("null"); return; }
    print("type", t.name, t.isDynamic, t.isFinal, t.isStatic);
    var tr: Object = t.traits;
    if (tr == null) { print("notraits"); return; }
    print("bases", strs(tr.bases));
    print("interfaces", strs(tr.interfaces));
    print("metadata", meta(tr.metadata));
    print("constructor", params(tr.constructor));
    if (tr.variables == null) print("variables null");
    for (var i in tr.variables) {
        var v: Object = tr.variables[i];
        print("variable", v.name, v.access, v.type, v.uri, meta(v.metadata));
    }
    if (tr.accessors == null) print("accessors null");
    for (var j in tr.accessors) {
        var a: Object = tr.accessors[j];
        print("accessor", a.name, a.access, a.type, a.declaredBy, a.uri, meta(a.metadata));
    }
    if (tr.methods == null) print("methods null");
    for (var k in tr.methods) {
        var m: Object = tr.methods[k];
        print("method", m.name, params(m.parameters), m.returnType, m.declaredBy, m.uri, meta(m.metadata));
    }
}
)zs";

// What dump prints of a traits object with every part null.
constexpr const char* kNoParts =
    "bases null\ninterfaces null\nmetadata -\nconstructor null\nvariables null\naccessors null\nmethods null\n";

std::multiset<std::string> lines(const std::string& text) {
    std::multiset<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.insert(line);
    return out;
}

std::string describe(const std::string& statements) {
    return runInVm(std::string(kClasses) + kDump + statements);
}

TEST(TypeDescriptionProgram, SealedClassWithEveryKindOfMember) {
    const std::string out = describe("dump(TypeDescription.describeTypeJSON(new Box(3), 0x05FF));\n");
    EXPECT_EQ(lines(out), lines("type Box false true false\n"
                                "bases Object\n"
                                "interfaces Shape\n"
                                "metadata [Entity table=shapes cached=yes]\n"
                                "constructor (Number,int?)\n"
                                // The private variable is left out; the constant is readonly.
                                "variable width readwrite Number null -\n"
                                "variable height readwrite int null [Column name=h]\n"
                                "variable kind readonly String null -\n"
                                "variable anything readwrite * null -\n"
                                // A setter alone is typed by its parameter.
                                "accessor label readwrite String Box null -\n"
                                "accessor size readonly Number Box null -\n"
                                "accessor scale writeonly int Box null -\n"
                                // The rest parameter is not a declared one; the interface's
                                // name for area reaches the same method and is not listed again.
                                "method area () Number Box null -\n"
                                "method resize (Number,int?) Box Box null -\n"))
        << out;
}

TEST(TypeDescriptionProgram, ClassObjectsDescribeThemselvesOrTheirInstances) {
    const std::string out = describe(
        "dump(TypeDescription.describeTypeJSON(Box, 0x05FF));\n"
        "print(\"--\");\n"
        "dump(TypeDescription.describeTypeJSON(Box, 0x0300));\n"
        "dump(TypeDescription.describeTypeJSON(new Box(3), 0x0200));\n");
    const std::string classPart = out.substr(0, out.find("--\n"));
    EXPECT_EQ(lines(classPart), lines("type Box true true true\n"
                                      "bases Class,Object\n"
                                      "interfaces \n"
                                      "metadata -\n"
                                      "constructor null\n"
                                      "variables null\n"
                                      // Every class object has Class's read-only prototype.
                                      "accessor prototype readonly * Class null -\n"
                                      "methods null\n"))
        << out;
    // With USE_ITRAITS the class object's instances; an instance has no instance type.
    EXPECT_EQ(out.substr(out.find("--\n") + 3), "type Box false true false\n" + std::string(kNoParts) + "null\n");
}

TEST(TypeDescriptionProgram, ValuesWithoutAClassOfTheirOwn) {
    const std::string out = describe(
        "print(TypeDescription.describeTypeJSON(undefined, 0).name, TypeDescription.describeTypeJSON(null, 0).name,\n"
        "      TypeDescription.describeTypeJSON(7, 0).name, TypeDescription.describeTypeJSON(2.5, 0).name,\n"
        "      TypeDescription.describeTypeJSON(4294967296, 0).name);\n"
        "dump(TypeDescription.describeTypeJSON(new Bag(), 0x0138));\n"
        "dump(TypeDescription.describeTypeJSON(\"s\", 0));\n");
    EXPECT_EQ(out, "void null int Number Number\n"
                   // A dynamic class without members: each member list is null.
                   "type Bag true false false\n" +
                   std::string(kNoParts) +
                   "type String false true false\n"
                   "notraits\n");
}

// A member in a namespace with a URI: listed with its uri, unless HIDE_NSURI_METHODS is set and
// a base class uses that namespace; an override is declared by the overriding class.
TEST(TypeDescriptionProgram, NamespacedMembersAndHidingByBaseUri) {
    const std::string out = describe(
        "dump(TypeDescription.describeTypeJSON(new Derived(), 0x05FE));\n"
        "print(\"--\");\n"
        "dump(TypeDescription.describeTypeJSON(new Derived(), 0x05FF));\n");
    const std::string shown = out.substr(0, out.find("--\n"));
    const std::string hidden = out.substr(out.find("--\n") + 3);
    const std::string head = "type Derived false false false\nbases Base,Object\ninterfaces \nmetadata -\n"
                             "constructor null\nvariables null\naccessors null\n";
    EXPECT_EQ(lines(shown), lines(head +
                                  "method hook () void Base urn:extra -\n"
                                  "method more () void Derived urn:extra -\n"
                                  "method plain () int Derived null -\n"))
        << out;
    EXPECT_EQ(lines(hidden), lines(head + "method plain () int Derived null -\n"))
        << out;
}

// Each flag turns on its own part only.
TEST(TypeDescriptionProgram, FlagsSelectTheParts) {
    const std::string out = describe(R"(
function n(a: *): String {
    if (a == null) return "null";
    var c: int = 0;
    for (var i in a) c++;
    return String(c);
}
function show(flags: uint): void {
    var tr: Object = TypeDescription.describeTypeJSON(new Box(3), flags).traits;
    if (tr == null) { print("notraits"); return; }
    print(n(tr.bases), n(tr.interfaces), n(tr.metadata), n(tr.accessors), n(tr.methods), n(tr.variables),
          n(tr.constructor));
}
show(0x0000);
show(0x0100);
show(0x0102);
show(0x0104);
show(0x0108);
show(0x0110);
show(0x0520);
show(0x0140);
show(0x0180);
)");
    EXPECT_EQ(out, "notraits\n"
                   "null null null null null null null\n"
                   "1 null null null null null null\n"
                   "null 1 null null null null null\n"
                   "null null null null null 4 null\n"
                   "null null null 3 null null null\n"
                   "null null null null 2 null null\n"
                   "null null 1 null null null null\n"
                   "null null null null null null 2\n");
}

}  // namespace
