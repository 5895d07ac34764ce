// Small programs stripped and run under Node: Node accepts the text and prints what the
// script's semantics say. Class programs stripped to ES5 print alike in Node, duk and mujs.
#include "StripFixture.h"

#include "testpeers/runprogram.h"
#include "testpeers/tempdirectory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

namespace {

using namespace std::chrono_literals;
using quenth::testpeers::ProgramResult;
using quenth::testpeers::RunProgram;
using quenth::testpeers::TempDirectory;

constexpr const char* kNode = "/usr/bin/node";
// Guards against a hung peer only; no speed is measured here.
constexpr auto kNodeTimeout = 60s;

struct Program {
    const char* name;
    const char* src;
    const char* output;
};

const Program kPrograms[] = {
    {"closures over loop variables", R"js(
var fs = [];
for (var i = 0; i < 3; i++) {
    fs.push(function () { return i; });
}
var makers = [];
for (var j = 0; j < 3; j++)
    makers.push((function (k) { return function () { return k * 10 } })(j))
print(fs[0](), fs[2](), makers[0](), makers[2]())
)js",
     "3 3 0 20\n"},
    {"try and finally with return and break", R"js(
var log = [];
function f() { try { return "try"; } finally { log.push("finally"); } }
function g() {
    for (var i = 0; i < 5; i++) {
        try { if (i == 2) break; } finally { log.push("f" + i); }
    }
    return i;
}
function h() { try { throw new Error("boom"); } catch (e) { return e.message; } finally { log.push("h"); } }
function over() { try { return 1; } finally { return 2; } }
print(f(), g(), h(), over());
print(log.join(","));
)js",
     "try 2 boom 2\nfinally,f0,f1,f2,h\n"},
    {"switch fall-through and labelled loops", R"js(
function sw(x) {
    var out = "";
    switch (x) {
    case 1: out += "a";
    case 2: out += "b"; break;
    case "3": out += "s";
    default: out += "d";
    case 4: out += "e";
    }
    return out;
}
print(sw(1), sw(2), sw(3), sw("3"), sw(4));
var pairs = [];
outer: for (var a = 0; a < 3; a++) {
    for (var b = 0; b < 3; b++) {
        if (b == a) continue outer;
        if (a == 2 && b == 1) break outer;
        pairs.push(a + ":" + b);
    }
}
print(pairs.join(" "));
)js",
     "ab b de sde e\n1:0 2:0\n"},
    {"accessors, super calls and initialisation order", R"js(
var order = [];
function note(s) { order.push(s); return s.length; }
class Base {
    static tag = note("Base.tag");
    name: String;
    constructor(name) { this.name = name; order.push("Base()"); }
    describe() { return "Base " + this.name; }
    get upper() { return this.name.toUpperCase(); }
}
class Derived extends Base {
    static count: int;
    extra = note("field");
    constructor(name) { order.push("Derived()"); super(name + "!"); order.push("after super"); }
    describe() { return "Derived/" + super.describe(); }
    set upper(v) { this.name = v.toLowerCase(); }
    get upper() { return super.upper; }
    static make() { Derived.count++; return new Derived("d" + Derived.count); }
}
var d = Derived.make();
print(d.describe(), d.upper, d.extra, Derived.count);
d.upper = "XYZ";
print(d.name, d instanceof Base);
print(order.join(","));
)js",
     "Derived/Base d1! D1! 5 1\nxyz true\nBase.tag,Derived(),Base(),field,after super\n"},
    {"errors by class", R"js(
class AppError extends Error {
    constructor(msg) { super(msg); this.name = "AppError"; }
}
function classify(f) {
    try { f(); return "none"; }
    catch (e) {
        if (e instanceof AppError) return "app:" + e.message;
        if (e instanceof TypeError) return "type";
        if (e instanceof RangeError) return "range";
        return "other:" + e;
    }
}
print(classify(function () { throw new AppError("x"); }));
print(classify(function () { null.f(); }));
print(classify(function () { new Array(-1); }));
print(classify(function () { throw 7; }));
print(classify(function () {}));
)js",
     "app:x\ntype\nrange\nother:7\nnone\n"},
    {"for-in sorted, rest, defaults, arguments and typed starts", R"js(
var o = {b: 2, a: 1, "c d": 3};
var keys = [];
for (var k in o) keys.push(k);
keys.sort();
print(keys.join("|"));
function sum(first, second = 10, ...rest) {
    var total: int;
    total += first + second;
    for (var i = 0; i < rest.length; i++) total += rest[i];
    return total;
}
function count() { return arguments.length; }
print(sum(1), sum(1, 2), sum(1, 2, 3, 4), count(), count(1, "a", null));
var flag: Boolean, n: Number, s: String, any: *;
print(flag, n, s, any);
print(typeof sum, 7 % 3, -7 >> 1, -7 >>> 28, 1 / 0, "5" * "2", 0x10 | 1, !!"" + 1, "a" < "b");
)js",
     "a|b|c d\n11 3 10 0 3\nfalse NaN null undefined\nfunction 1 -4 15 Infinity 10 17 1 true\n"},
    {"semicolons inserted at line ends", R"js(
var a = 1
var b = a
++b
function f() {
    return
    42
}
print(a, b, f())
var s = "x"
;[1, 2].forEach(function (v) { s += v })
print(s)
)js",
     "1 2 undefined\nx12\n"},
    {"operators keep their grouping", R"js(
var x = 5, y = 3, z
print((x - y) - 1, x - (y - 1), (x, y), x > y ? "gt" : "le", (z = x) + 1, typeof (x + ""),
      !(x > y) || y, ~x & 0xff, x << 2 >> 1, -x >>> 28, x % 3 * 2, "k" in {k: 1}, x++ + ++x, x)
print(- -x, +(-x), (function () { return 4 })() * 2, new Array(3).length, (new Date(0)).getTime())
)js",
     "1 3 3 gt 6 string 3 250 10 15 4 true 12 7\n7 -7 8 3 0\n"},
};

class NodeRun : public ::testing::TestWithParam<Program> {};

TEST_P(NodeRun, StrippedProgramPrintsAlike) {
    const Program& p = GetParam();
    Stripped s = strip(p.src);
    ASSERT_EQ(s.errors, "");
    TempDirectory dir("zscstrip");
    std::filesystem::path file = dir.Path() / "program.js";
    std::ofstream(file) << kNodePrintPrelude << s.js;

    ProgramResult check = RunProgram({kNode, "--check", file.string()}, kNodeTimeout);
    ASSERT_EQ(check.exit_code, 0) << check.Describe() << "\n" << s.js;
    ProgramResult run = RunProgram({kNode, file.string()}, kNodeTimeout);
    ASSERT_EQ(run.exit_code, 0) << run.Describe() << "\n" << s.js;
    EXPECT_EQ(run.output, p.output) << s.js;
}

INSTANTIATE_TEST_SUITE_P(Programs, NodeRun, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<Program>& info) {
                             std::string n;
                             for (const char* c = info.param.name; *c; ++c)
                                 n += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return n;
                         });

const Program kEs5Programs[] = {
    {"classes with fields, inheritance, accessors and statics", R"js(
interface Shape { function area(): Number; }
class Base implements Shape {
    static made: int = 0;
    static made2: int;
    name: String;
    sides: int = 4;
    scale: Number;
    Base(name: String) { this.name = name; Base.made = Base.made + 1; }
    area(): Number { return 1; }
    describe(): String { return this.name + "/" + this.sides + "/" + this.area(); }
    get label(): String { return "<" + this.name + ">"; }
    set label(v: String) { this.name = v; }
    static count(): int { return Base.made; }
}
class Square extends Base {
    side: Number = 2;
    constructor(side: Number) { super("square"); this.side = side; }
    area(): Number { return this.side * this.side; }
    describe(): String { return "Square:" + super.describe(); }
}
class Plain extends Base {
    extra: int;
    area(): Number { return 7; }
}
class Quiet extends Base {
    constructor() { this.sides = 3; }
}
var shapes: Array = [new Base("b"), new Square(3), new Plain("plain")];
var out: Array = [];
for (var i: int = 0; i < shapes.length; i++) {
    var s: Shape = shapes[i];
    out.push(s.area());
}
var sq: Square = shapes[1];
sq.label = "box";
print(out.join(","), shapes[0].describe(), sq.describe(), sq.label, shapes[2].describe());
var quiet: Quiet = new Quiet();
print(Base.count(), Base.made2, shapes[0].scale, shapes[2].extra, sq instanceof Base, sq.constructor == Square,
      quiet.describe());
var keys: Array = [];
for (var k in shapes[1]) if (typeof shapes[1][k] != "function") keys.push(k);
keys.sort();
print(keys.join(" "));
)js",
     "1,9,7 b/4/1 Square:box/4/9 <box> plain/4/7\n4 0 NaN 0 true true undefined/3/1\nname scale side sides\n"},
};

std::string runIn(const char* engine, const std::filesystem::path& file, bool prelude, const std::string& js) {
    std::ofstream(file) << (prelude ? kNodePrintPrelude : "") << js;
    ProgramResult run = RunProgram({engine, file.string()}, kNodeTimeout);
    if (run.exit_code != 0) return std::string(engine) + " failed: " + run.Describe();
    return run.output;
}

class Es5Run : public ::testing::TestWithParam<Program> {};

TEST_P(Es5Run, ClassesStrippedToEs5PrintAlikeInEveryEngine) {
    const Program& p = GetParam();
    Stripped s = strip(p.src, JsDialect::kEs5);
    ASSERT_EQ(s.errors, "");
    TempDirectory dir("zscstrip");
    const std::filesystem::path file = dir.Path() / "program.js";
    EXPECT_EQ(runIn(kNode, file, true, s.js), p.output) << s.js;
    for (const char* engine : {"/usr/bin/duk", "/usr/bin/mujs"}) {
        if (!std::filesystem::exists(engine)) continue;
        EXPECT_EQ(runIn(engine, file, false, s.js), p.output) << engine << "\n" << s.js;
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, Es5Run, ::testing::ValuesIn(kEs5Programs),
                         [](const ::testing::TestParamInfo<Program>& info) {
                             std::string n;
                             for (const char* c = info.param.name; *c; ++c)
                                 n += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return n;
                         });

}  // namespace
