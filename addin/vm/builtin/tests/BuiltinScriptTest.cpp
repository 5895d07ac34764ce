// The builtin library's script side run whole: small programs compiled by zsc and interpreted
// over the real library print what Node 20 prints for the same JavaScript (one program per
// class, run in both), and the library's own rules where it differs from JavaScript on purpose
// print their recorded text. Dates run under TZ=UTC, in the test process and in Node alike.
#include "vm/builtin/testing/VmProgramWorld.h"

#include "testpeers/runprogram.h"
#include "zsc/codegen/ScriptCompiler.h"
#include "zsc/lang/Parser.h"
#include "zsc/strip/JsPrinter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

using namespace std::chrono_literals;

// Prints the class of an error a call throws, or the call's value: messages differ by design
// (ours are "Error #" and the id), the kinds must not.
constexpr const char* kAttempt = R"(
function attempt(f) {
    try {
        return String(f());
    } catch (e) {
        if (e instanceof RangeError) return "RangeError";
        if (e instanceof TypeError) return "TypeError";
        if (e instanceof ReferenceError) return "ReferenceError";
        return "other " + e;
    }
}
)";

struct Snippet {
    const char* name;
    const char* source;
};

void useUtc() {
    setenv("TZ", "UTC", 1);
    tzset();
}

VmRun runInVm(const std::string& source) {
    CompileResult compiled =
        compileSources({{VmProgramWorld::kPrintPreludeName, VmProgramWorld::kPrintPrelude}, {"snippet.zs", source}});
    if (!compiled.ok()) return VmRun{false, "", "compile: " + compiled.errorText()};
    return VmProgramWorld::run(compiled.abc);
}

std::string runInNode(const std::string& source) {
    Diagnostics diags("snippet.zs");
    NodePtr tree = parseProgram(source, diags);
    std::string js = diags.empty() ? stripToJavaScript(*tree, diags) : "";
    if (!diags.empty()) return "strip: " + diags.format();
    auto r = quenth::testpeers::RunProgram({"/usr/bin/node", "-"}, 60s, std::string(kNodePrintPrelude) + js);
    if (r.exit_code != 0) return "node: " + r.Describe();
    return r.output;
}

const Snippet kBesideNode[] = {
    {"Object", R"(
var o = {a: 1};
print(o.hasOwnProperty("a"), o.hasOwnProperty("toString"), "abc".hasOwnProperty("length"));
print(o.propertyIsEnumerable("a"), o.propertyIsEnumerable("b"), Object.prototype.isPrototypeOf(o));
print(Object.prototype.toString.call([]), Object.prototype.toString.call(o), String(o));
print(o.valueOf() === o, o.toLocaleString());
var keys = "";
for (var k in Object.prototype) keys += k;
for (var k2 in o) keys += k2;
print(keys);
)"},
    {"Function", R"(
function add(a, b, c) { return this.base + a + b; }
var o = {base: 10};
print(add.length, add.call(o, 1, 2), add.apply(o, [3, 4]), add.apply(o, null));
function five() { this.x = 1; return 5; }
function Point(x) { this.x = x; }
Point.prototype.twice = function() { return this.x * 2; };
print(new five().x, new Point(4).twice(), new Point(1) instanceof Point);
print(attempt(function() { return add.apply(o, "ab"); }));
)"},
    {"Number", R"(
print((255).toString(16), (-255).toString(16), (255).toString(2), (1e21).toString(10), (-7).toString(36));
print((1234.5678).toFixed(2), (0.000123).toExponential(2), (123.456).toPrecision(4), (1).toPrecision(undefined));
print(attempt(function() { return (1).toString(1); }), attempt(function() { return (1).toString(99); }));
print(attempt(function() { return (1).toFixed(-1); }), attempt(function() { return (1).toPrecision(0); }));
print(Number.MAX_VALUE, Number.MIN_VALUE, Number.POSITIVE_INFINITY, Number.NEGATIVE_INFINITY, Number.NaN, 0 / 0);
print(Number(), Number("12.5"), Number(true), new Number(7) == 7);
print(String(Number.prototype), attempt(function() { return Number.prototype.valueOf.call("x"); }),
      attempt(function() { return Number.prototype.toString.call("x"); }));
var i: int = 255;
var u: uint = 4294967295;
print(i.toString(16), i.toFixed(1), u.toString(16), u.toExponential(3), i.valueOf() + 1);
)"},
    {"Math", R"(
print(Math.max(), Math.min(), 1 / Math.min(0, -0), 1 / Math.min(-0, 0), 1 / Math.max(-0, 0));
print(Math.round(2.5), Math.round(-2.5), Math.round(0.49999999999999994), Math.round(4503599627370497));
print(1 / Math.ceil(-0.5), 1 / Math.abs(-0), Math.floor(-1.5), Math.pow(2, 10), Math.sqrt(2), Math.atan2(1, 1));
print(Math.max(1, Number.NaN, 3), Math.min(3, 1, 2), Math.max(3, "7", 2), Math.PI, Math.E, Math.SQRT2);
var r = Math.random();
print(r >= 0 && r < 1, attempt(function() { return Math(1); }), attempt(function() { return new Math(); }));
)"},
    {"Date", R"(
var d = new Date(2000, 0, 31, 12, 30, 15, 250);
print(d.getFullYear(), d.getMonth(), d.getDate(), d.getDay(), d.getHours(), d.getMinutes(), d.getSeconds(), d.getMilliseconds());
print(d.getUTCFullYear(), d.getTimezoneOffset(), d.getTime(), d.valueOf());
print(d.setMonth(1), d.getMonth(), d.getDate(), d.setFullYear(2004, 1, 29), d.setHours(25), d.getDate());
print(d.setUTCMinutes(61, 2), d.setMilliseconds(1001), d.getSeconds(), d.setTime(86400000), d.getUTCDay());
print(Date.UTC(2000, 12, 1), Date.UTC(1970, 0), new Date(99, 0).getFullYear(), new Date(0).getTime());
var bad = new Date(Number.NaN);
print(bad.getTime(), bad.setMonth(1), bad.getTime(), bad.setFullYear(2001), bad.getMonth());
print(new Date(8.64e15).getTime(), new Date(8.64e15 + 1).getTime(), d.setTime(-8.64e15 - 1), new Date("not a date").getTime());
)"},
    {"Errors", R"(
class AppError extends Error {
    constructor(message: String) { super(message); }
}
print(String(new Error("x")), String(new Error()), String(new RangeError("r")), String(new TypeError("")));
print(new TypeError("t").name, new URIError("u").message, new AppError("a").name, String(new AppError("a")));
var e = new Error("before");
e.message = "after";
print(e.message, e.toString(), e instanceof Error);
)"},
    {"Boolean", R"(
print(String(true), true.toString(), false.valueOf(), Boolean.prototype.toString(), (true).valueOf() === true);
)"},
    // The prototype's functions take any object with a length and indexed properties.
    {"ArrayGeneric", R"(
var o = {length: 3, 0: "a", 1: "b", 2: null};
print(Array.prototype.join.call(o, "-"), Array.prototype.join.call(o), Array.prototype.toLocaleString.call({length: 3, 0: 1, 2: 2}));
var g = {length: 2, 0: "x", 1: "y"};
print(Array.prototype.push.call(g, "z"), g.length, g[2]);
print(Array.prototype.unshift.call(g, "w"), g[0], g[1], g[3], g.length);
var h = {length: 3, 0: 1, 2: 3};
print(Array.prototype.unshift.call(h, 0), 0 in h, 1 in h, 2 in h, 3 in h, h[3]);
print(Array.prototype.slice.call(g, 1, 3), Array.prototype.slice.call(g, -1), Array.prototype.indexOf.call(g, "y"),
      Array.prototype.lastIndexOf.call(g, "w"), Array.prototype.indexOf.call(g, "q"));
var r = Array.prototype.reverse.call({length: 3, 0: 1, 1: 2, 2: 3});
print(r[0], r[1], r[2], r.length);
print(Array.prototype.map.call(g, function(e, i) { return e + i; }), Array.prototype.filter.call(g, function(e) { return e > "x"; }));
print(Array.prototype.every.call(g, function(e) { return e != ""; }), Array.prototype.some.call(g, function(e) { return e == "q"; }));
var seen = "";
Array.prototype.forEach.call(g, function(e, i, all) { seen += i + e + (all === g); });
print(seen);
print(Array.prototype.splice.call(g, 1, 2), g.length, g[1], Array.prototype.shift.call(g), g.length, g[0]);
var p = {length: 2, 0: 5, 1: 6};
print(Array.prototype.pop.call(p), p.length, 1 in p, Array.prototype.pop.call({}), Array.prototype.shift.call({length: 0}));
var c = Array.prototype.concat.call([1, 2], [3], 4);
var t = {length: 3, 0: "b", 1: "c", 2: "a"};
Array.prototype.sort.call(t);
print(c, c.length, t[0], t[1], t[2]);
)"},
    {"ArrayPrototype", R"(
var a = [3, 1, 2];
print(a.join("+"), a.push(4, 5), a.pop(), a.reverse().join(), a.sort().join(), a.concat([9], 8).join(), a.slice(1).join());
print(a.indexOf(2), a.lastIndexOf(3), a.unshift(0), a.shift(), a.splice(1, 1).join(), a.join(), String(a), "" + [1, [2, 3]]);
print([1, 2].toLocaleString(), [1, 2, 3].map(function(e) { return e * 2; }).join(), [1, 2, 3].filter(function(e) { return e != 2; }).join());
print([5, 1, 10].sort(function(x, y) { return x - y; }).join(), [1, 2].every(function(e) { return e > 0; }), [1, 2].some(function(e) { return e > 1; }));
var keys = "";
for (var k in Array.prototype) keys += k;
for (var k2 in [7, 8]) keys += k2;
print(keys, Array.prototype.propertyIsEnumerable("join"), Array.prototype.hasOwnProperty("join"), [].hasOwnProperty("join"));
print(typeof Array.prototype.push, Array.prototype.push === [].push, [].join === Array.prototype.join);
)"},
    // The globals, and the prototypes the bootstrap links.
    {"Globals", R"(
print(NaN, Infinity, -Infinity, undefined, NaN == NaN, 1 / Infinity, typeof undefined);
print(typeof Function.prototype, Function.prototype(), Object.prototype.isPrototypeOf(Function.prototype));
print(Object.hasOwnProperty("prototype"), Object.hasOwnProperty("nothing"), Object.prototype.isPrototypeOf(Object));
var n = 0;
for (var k in Function.prototype) n++;
function F() {}
print(n, F instanceof Function, new F() instanceof F, F.prototype.constructor === F);
)"},
};

class BuiltinBesideNodeTest : public ::testing::TestWithParam<Snippet> {};

TEST_P(BuiltinBesideNodeTest, PrintsWhatNodePrints) {
    useUtc();
    std::string source = std::string(kAttempt) + GetParam().source;
    std::string node = runInNode(source);
    VmRun vm = runInVm(source);
    ASSERT_TRUE(vm.ran) << vm.fault << "\n=== output\n" << vm.output;
    EXPECT_EQ(vm.output, node) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Classes, BuiltinBesideNodeTest, ::testing::ValuesIn(kBesideNode),
                         [](const ::testing::TestParamInfo<Snippet>& info) { return info.param.name; });

// Where the library's rules are its own: the text forms of dates, the integer-only radix text,
// toPrecision without an argument, Math.min stopping at NaN before any valueOf, the int and
// uint constants.
struct OwnRule {
    const char* name;
    const char* source;
    const char* expected;
};

const OwnRule kOwnRules[] = {
    {"DateTextKinds",
     "var d = new Date(0);\n"
     "print(d.toString()); print(d.toDateString()); print(d.toTimeString()); print(d.toLocaleString());\n"
     "print(d.toLocaleDateString()); print(d.toLocaleTimeString()); print(d.toUTCString()); print(new "
     "Date(Number.NaN).toString());\n",
     "Thu Jan 1 00:00:00 GMT+0000 1970\nThu Jan 1 1970\n00:00:00 GMT+0000\nThu Jan 1 1970 12:00:00 AM\n"
     "Thu Jan 1 1970\n12:00:00 AM\nThu Jan 1 00:00:00 1970 UTC\nInvalid Date\n"},
    {"DateParsesItsOwnText",
     "var d = new Date(2001, 8, 9, 1, 46, 40);\n"
     "print(Date.parse(d.toString()) == d.getTime(), Date.parse(d.toUTCString()) == d.getTime(), new Date(-1, "
     "0).getFullYear());\n",
     "true true 1899\n"},
    // The date setters read their arguments up to milliseconds: a NaN after the day is invalid.
    {"DateSettersReadUpToMilliseconds",
     "var d = new Date(0);\n"
     "print(d.setUTCFullYear(2000, 1, 29, 1, 2, 3, 4), d.getUTCDate());\n"
     "print(d.setFullYear(2000, 1, 29, Number.NaN), d.getTime(), new Date(0).setUTCDate(2, 0, 0, 0, undefined));\n"
     "print(new Date(0).setUTCMonth(1, 2, 3, 4, 5, 6, Number.NaN), new Date(0).setUTCHours(1, 2, 3, 4, Number.NaN));\n",
     "951782400000 29\nNaN NaN NaN\n2764800000 3723004\n"},
    {"ErrorIds",
     "print(new Error(\"m\", 7).errorID, new Error().errorID, new RangeError(\"r\").errorID, attempt(function() { "
     "return (1).toFixed(-1); }));\n"
     "try { (1).toString(1); } catch (e) { print(e.errorID, e.name, e.message); }\n",
     "7 0 0 RangeError\n1003 RangeError Error #1003\n"},
    // The compiler's part: class constants are each class's own names, a static initialiser
    // names its class's statics, uint constants past int32 are constants.
    {"ClassStatics",
     "class Box { static const LIMIT: int = 3; static var twice: int = LIMIT * 2; }\n"
     "class Crate { static const LIMIT: int = 5; static const BIG: uint = 4294967295; static const NONE: uint = 0; }\n"
     "print(Box.LIMIT, Box.twice, Crate.LIMIT, Crate.BIG, Crate.NONE);\n",
     "3 6 5 4294967295 0\n"},
    {"FunctionsFromText",
     "var empty = new Function();\n"
     "var e1066 = attempt(function() { return new Function(\"return 1\"); });\n"
     "function named() {}\n"
     "print(empty(), e1066, Object.prototype.toString.call(named));\n",
     // The number of named's method in this program's ABC.
     "undefined other EvalError: Error #1066 [object Function-4]\n"},
    {"ApplyWithoutReceiverOrArguments",
     "var self = this;\n"
     "function who(a = 0, b = 0) { return (this === self) + \" \" + a + \" \" + b; }\n"
     "print(who.apply(null, null), who.call(undefined), who.apply(null, [1, 2]), who.call(null, 3));\n",
     "true 0 0 true 0 0 true 1 2 true 3 0\n"},
    {"ConstructorReturningNull", "function ctor() { return null; }\nprint(new ctor() === null);\n", "true\n"},
    // Namespace makes namespace values: typed as Namespace, enumerable as "uri" and "prefix", a
    // prefix without a URI refused.
    // An instance writes its declared variables, then its readable accessors (Transient ones and
    // write-only ones left out), then its dynamic properties; a date writes its text.
    {"JSONWritesDeclaredMembersAndDates",
     "class Pub { public var v: int = 1; public function set w(x: int): void {} [Transient] public var t: int = 2;\n"
     "            public function get g(): int { return 3; } }\n"
     "dynamic class Dyn { public var d: int = 1; }\n"
     "var dy = new Dyn(); dy.extra = 2;\n"
     "print(JSON.stringify(new Pub()), JSON.stringify(dy), JSON.stringify([new Date(0)]).indexOf(\"1970\\\"\") > 0);\n",
     "{\"v\":1,\"g\":3} {\"d\":1,\"extra\":2} true\n"},
    // A class's own toJSON method is called; a dynamic one of an instance as before.
    {"JSONCallsADeclaredToJSON",
     "class Pub { public var v: int = 1; public function toJSON(k: *): * { return \"pub \" + k; } }\n"
     "dynamic class Dyn { public var d: int = 1; }\n"
     "var dy = new Dyn(); dy.toJSON = function(k: *): * { return \"dyn\"; };\n"
     "print(JSON.stringify(new Pub()), JSON.stringify({a: new Pub()}), JSON.stringify(dy));\n",
     "\"pub \" {\"a\":\"pub a\"} \"dyn\"\n"},
    {"NamespacesAreValuesOfTheirOwn",
     "var n: Namespace = new Namespace(\"p\", \"u\");\n"
     "var keys = []; for (var k in n) keys.push(k);\n"
     "var refused = \"none\"; try { new Namespace(\"p\", \"\"); } catch (e) { refused = e.errorID; }\n"
     "print(n.uri, n.prefix, keys, Namespace(n) === n, new Namespace().uri === \"\", refused, typeof n,\n"
     "      new Namespace(new QName(\"q\", \"x\")).uri, new Namespace(\"p\", new QName(\"q\", \"x\")).uri);\n",
     "u p uri,prefix true true 1098 object q q\n"},
    {"RadixDropsTheFraction",
     "print((255.5).toString(16), (-255.9).toString(16), (-0.5).toString(2), (Number.NaN).toString(99), (1 / "
     "0).toString(1));\n",
     "ff -ff 0 NaN Infinity\n"},
    {"ToPrecisionWithoutArgument", "print(attempt(function() { return (1).toPrecision(); }), (1).toPrecision(null));\n",
     "RangeError 1\n"},
    {"MinStopsAtNaN",
     "var seen = false;\n"
     "var o = {valueOf: function() { seen = true; return 0; }};\n"
     "print(Math.min(1, Number.NaN, o), seen, 1 / Math.round(-0.5), 1 / Math.round(-0));\n",
     "NaN false Infinity Infinity\n"},
    {"IntAndUintClasses",
     "print(int.MIN_VALUE, int.MAX_VALUE, uint.MIN_VALUE, uint.MAX_VALUE, int(), uint(-1), int(\"x\"), int.length);\n",
     "-2147483648 2147483647 0 4294967295 0 4294967295 0 1\n"},
    {"NumberSharesMathsGenerator", "var a = Number.random(); var b = Math.random(); print(a != b, a < 1, b < 1);\n",
     "true true true\n"},
    // The E4X prototypes' functions are not enumerated; the XML class object carries the
    // settings functions as its own dynamic properties, which reach the class's methods.
    {"XMLPrototypesAndSettingsFunctions",
     "var names = \"\";\n"
     "for (var k in XML.prototype) names += k;\n"
     "for (var k2 in XMLList.prototype) names += k2;\n"
     "for (var k3 in QName.prototype) names += k3;\n"
     "var own = [];\n"
     "for (var k4 in XML) own.push(k4);\n"
     "print(\"[\" + names + \"]\", Object.prototype.hasOwnProperty.call(XML.prototype, \"copy\"), own.sort());\n"
     "XML.setSettings({prettyIndent: 4, ignoreComments: false});\n"
     "print(XML.prettyIndent, XML.settings().prettyIndent, XML.settings().ignoreComments, "
     "XML.defaultSettings().prettyIndent);\n"
     "XML.setSettings(null);\n"
     "print(XML.prettyIndent, XML.ignoreComments, typeof XML.settings, new XML(\"<a><b>1</b></a>\").b);\n",
     "[] true defaultSettings,setSettings,settings\n"
     "4 4 false 2\n"
     "2 true function 1\n"},
    // ByteArray's prototype names it in JSON; ObjectEncoding's writer of dynamic properties
    // replaces the AMF writer's own walk while it is set, and its error reaches the caller.
    {"ByteArrayJsonAndDynamicPropertyWriter",
     "import zorvel.utils.ByteArray;\n"
     "import zorvel.net.ObjectEncoding;\n"
     "class Doubler {\n"
     "    public function writeDynamicProperties(o: Object, out: *): void { out.writeDynamicProperty(\"twice\", o.x * "
     "2); }\n"
     "}\n"
     "class Refuser {\n"
     "    public function writeDynamicProperties(o: Object, out: *): void { throw new RangeError(\"no\"); }\n"
     "}\n"
     "function roundTrip(v: *): * { var b = new ByteArray(); b.writeObject(v); b.position = 0; return b.readObject(); "
     "}\n"
     "var keys = \"\";\n"
     "for (var k in ByteArray.prototype) keys += k;\n"
     "print(JSON.stringify(new ByteArray()), JSON.stringify({a: new ByteArray()}), JSON.stringify([new ByteArray(), "
     "1]), \"[\" + keys + \"]\");\n"
     "print(ObjectEncoding.dynamicPropertyWriter);\n"
     "ObjectEncoding.dynamicPropertyWriter = new Doubler();\n"
     "var o = roundTrip({x: 21});\n"
     "print(o.twice, o.x, ObjectEncoding.dynamicPropertyWriter is Doubler);\n"
     "ObjectEncoding.dynamicPropertyWriter = new Refuser();\n"
     "print(attempt(function() { return roundTrip({x: 1}); }));\n"
     "ObjectEncoding.dynamicPropertyWriter = null;\n"
     "o = roundTrip({x: 21});\n"
     "print(o.twice, o.x, ObjectEncoding.dynamicPropertyWriter);\n",
     "\"ByteArray\" {\"a\":\"ByteArray\"} [\"ByteArray\",1] []\n"
     "null\n"
     "42 undefined true\n"
     "RangeError\n"
     "undefined 21 null\n"},
    // The prototype functions' receiver checks: a receiver of another type fails the coercion
    // (TypeError 1034) or the function's own test (TypeError 1004); a primitive given to the
    // generic functions counts as no object.
    {"PrototypeReceiverChecks",
     "function id(f) { try { f(); return \"none\"; } catch (e) { return e.name + \" \" + e.errorID; } }\n"
     "print(id(function() { Array.prototype.toString.call({length: 0}); }), id(function() { "
     "Date.prototype.getTime.call({}); }),\n"
     "      id(function() { Date.prototype.setFullYear.call(5, 2000); }), id(function() { "
     "Date.prototype.toUTCString.call([]); }));\n"
     "print(id(function() { Number.prototype.toString.call(\"x\"); }), id(function() { "
     "Number.prototype.valueOf.call({}); }),\n"
     "      id(function() { String.prototype.toString.call(5); }), id(function() { QName.prototype.toString.call(5); "
     "}));\n"
     "print(Array.prototype.join.call(\"abc\", \".\") == \"\", Array.prototype.indexOf.call(5, 5), "
     "Array.prototype.slice.call(7),\n"
     "      Array.prototype.map.call(null, function(e) { return e; }).length, Array.prototype.reverse.call(3));\n",
     "TypeError 1034 TypeError 1034 TypeError 1034 TypeError 1034\n"
     "TypeError 1004 TypeError 1004 TypeError 1004 TypeError 1004\n"
     "true -1 null 0 3\n"},
    // RegExp's prototype is a RegExp; its functions take only RegExps and pass their argument on
    // as a String, and none of them is enumerated.
    {"RegExpPrototype",
     "function id(f) { try { f(); return \"none\"; } catch (e) { return e.name + \" \" + e.errorID; } }\n"
     "print(id(function() { RegExp.prototype.exec.call({}, \"x\"); }), id(function() { "
     "RegExp.prototype.test.call(\"x\", \"x\"); }),\n"
     "      id(function() { RegExp.prototype.toString.call([]); }));\n"
     "var names = \"\"; for (var k in RegExp.prototype) names += k; print(\"[\" + names + \"]\");\n"
     "print(RegExp.prototype.toString(), String(new RegExp(\"a+\", \"gi\")), new RegExp(\"und\").test(), new "
     "RegExp(\"x\").exec(null),\n"
     "      new RegExp(\"n(u)\").exec(null)[1]);\n"
     "var g = new RegExp(\"o\", \"g\"); print(g.test(\"foo\"), g.lastIndex, g.exec(\"foo\")[0], g.lastIndex, "
     "g.test(\"foo\"), g.lastIndex);\n",
     "TypeError 1034 TypeError 1034 TypeError 1034\n"
     "[]\n"
     "/(?:)/ /a+/gi true null u\n"
     "true 2 o 3 false 0\n"},
    // The builtin namespace's methods, which script compiled with that namespace open calls
    // directly, and the receiver a plain function is called with: primitives stay primitives.
    {"BuiltinNamespaceMethods",
     "namespace AS3 = \"http://quenth.dev/2024/builtin\";\n"
     "var a = [3, 1, 2];\n"
     "print(a.AS3::join(\"/\"), a.AS3::push(7), a.AS3::sort(), a.AS3::indexOf(7), a.AS3::concat([1]).AS3::slice(-2), "
     "a.AS3::toString());\n"
     "print(a.AS3::unshift(0), a.AS3::shift(), a.AS3::pop(), a.AS3::splice(0, 1), a.AS3::reverse(), "
     "a.AS3::lastIndexOf(2));\n"
     "print(a.AS3::map(function(e) { return e + 1; }), a.AS3::filter(function(e) { return e > 2; }), "
     "a.AS3::every(function(e) { return e > 1; }));\n"
     "var d = new Date(2000, 0, 31, 12, 30, 15, 250);\n"
     "print(d.AS3::getFullYear(), d.AS3::getMonth(), d.AS3::getUTCDay(), d.AS3::getTimezoneOffset(), d.AS3::getTime() "
     "== d.AS3::valueOf());\n"
     "print(d.AS3::setMonth(1), d.AS3::getDate(), d.AS3::setUTCHours(1, 2, 3, 4), d.AS3::getUTCMilliseconds(), "
     "d.AS3::setTime(0));\n"
     "print(d.AS3::toString()); print(d.AS3::toUTCString()); print(d.AS3::toLocaleTimeString());\n"
     "function self() { return this; }\n"
     "print(typeof self.call(5), typeof self.call(\"s\"), typeof self.apply(true), self.call(5) === 5);\n",
     "3/1/2 4 1,2,3,7 3 7,1 1,2,3,7\n"
     "5 0 7 1 3,2 1\n"
     "4,3 3 true\n"
     "2000 0 1 0 true\n"
     "952000215250 2 951958923004 4 0\n"
     "Thu Jan 1 00:00:00 GMT+0000 1970\nThu Jan 1 00:00:00 1970 UTC\n12:00:00 AM\n"
     "number string boolean true\n"},
    // The vectors' prototype functions, reached by a receiver typed `*`, on each element kind
    // (Vector.<String> shares Vector.<*>'s prototype); each row starts from fresh vectors.
    {"VectorPrototypeFunctions",
     "function each(f) {\n"
     "    var vs = [Vector.<int>([3, -1, 2]), Vector.<uint>([3, 1, 2]), Vector.<Number>([3.5, 1, 2]), "
     "Vector.<String>([\"c\", \"a\", \"b\"])];\n"
     "    var out = [];\n"
     "    for (var i = 0; i < vs.length; i++) { var v = vs[i]; out.push(attempt(function() { return f(v); })); }\n"
     "    print(out.join(\" | \"));\n"
     "}\n"
     "each(function(v) { return v.push(1, 2) + \":\" + v + \":\" + v.toString(); });\n"
     "each(function(v) { return v.pop() + \",\" + v.shift() + \":\" + v.unshift(9) + \":\" + v.join(\"/\") + \":\" + "
     "v.join(); });\n"
     "each(function(v) { return v.concat(v).slice(1, 4).reverse() + \":\" + v.splice(0, 1) + \":\" + v + \":\" + "
     "v.splice(1, 0, 0) + \":\" + v; });\n"
     "each(function(v) { return [v.indexOf(v[1]), v.indexOf(v[2], -1), v.indexOf(v[0], 1), v.lastIndexOf(v[0]), "
     "v.lastIndexOf(v[2], 1), v.indexOf(42)].join(); });\n"
     "each(function(v) { return v.sort(0) + \":\" + v.map(function(e) { return e + e; }) + \":\" + "
     "v.filter(function(e, i) { return i > 0; }); });\n"
     "each(function(v) { var s = []; v.forEach(function(e, i, w) { s.push(i + \"=\" + e + \"/\" + (w === v)); });\n"
     "    return s + \":\" + v.every(function(e) { return e != null; }) + \",\" + v.some(function(e) { return e === 7; "
     "}); });\n"
     "each(function(v) { return v.sort(function(a, b) { return a < b ? 1 : a > b ? -1 : 0; }) === v ? \"\" + v : "
     "\"copy\"; });\n",
     "5:3,-1,2,1,2:3,-1,2,1,2 | 5:3,1,2,1,2:3,1,2,1,2 | 5:3.5,1,2,1,2:3.5,1,2,1,2 | 5:c,a,b,1,2:c,a,b,1,2\n"
     "2,3:2:9/-1:9,-1 | 2,3:2:9/1:9,1 | 2,3.5:2:9/1:9,1 | b,c:2:9/a:9,a\n"
     "3,2,-1:3:-1,2::-1,0,2 | 3,2,1:3:1,2::1,0,2 | 3.5,2,1:3.5:1,2::1,0,2 | c,b,a:c:a,b::a,0,b\n"
     "1,2,-1,0,-1,-1 | 1,2,-1,0,-1,-1 | 1,2,-1,0,-1,-1 | 1,2,-1,0,-1,-1\n"
     "-1,2,3:-2,4,6:2,3 | 1,2,3:2,4,6:2,3 | 1,2,3.5:2,4,7:2,3.5 | a,b,c:aa,bb,cc:b,c\n"
     "0=3/true,1=-1/true,2=2/true:true,false | 0=3/true,1=1/true,2=2/true:true,false | "
     "0=3.5/true,1=1/true,2=2/true:true,false | 0=c/true,1=a/true,2=b/true:true,false\n"
     "3,2,-1 | 3,2,1 | 3.5,2,1 | c,b,a\n"},
    // A vector's prototype function casts its receiver: another vector class, an array, a plain
    // object or a primitive fails the coercion (TypeError 1034), a vector of a subclass's element
    // type passes Vector.<*>'s; the prototype's push checks the fixed flag itself.
    {"VectorPrototypeReceiverChecks",
     "function id(f) { try { return \"ok \" + f(); } catch (e) { return e.name + \" \" + e.errorID; } }\n"
     "print(id(function() { return Vector.<int>.prototype.join.call(Vector.<uint>([1])); }),\n"
     "      id(function() { return Vector.<Number>.prototype.push.call([1], 2); }),\n"
     "      id(function() { return Vector.<*>.prototype.join.call({length: 1, 0: 5}); }),\n"
     "      id(function() { return Vector.<uint>.prototype.indexOf.call(5, 5); }),\n"
     "      id(function() { return Vector.<int>.prototype.map.call(Vector.<Number>([1]), function(e) { return e; }); "
     "}));\n"
     "print(id(function() { return Vector.<*>.prototype.join.call(Vector.<String>([\"x\", \"y\"]), \"+\"); }),\n"
     "      id(function() { return Vector.<*>.prototype.concat.call(Vector.<String>([\"x\"]), "
     "Vector.<String>([\"y\"])); }),\n"
     "      id(function() { return Vector.<int>.prototype.slice.call(Vector.<int>([1, 2, 3]), -2); }));\n"
     "var f = new Vector.<int>(2, true);\n"
     "print(id(function() { return Vector.<int>.prototype.push.call(f, 5); }), id(function() { return f.unshift(5); "
     "}),\n"
     "      id(function() { return f.pop(); }), id(function() { return f.splice(0, 1); }), id(function() { return "
     "f.reverse(); }), f.length, f);\n",
     "TypeError 1034 TypeError 1034 TypeError 1034 TypeError 1034 TypeError 1034\n"
     "ok x+y ok x,y ok 2,3\n"
     "RangeError 1126 RangeError 1126 RangeError 1126 RangeError 1126 ok 0,0 2 0,0\n"},
    // The vectors' own methods are in the builtin namespace; their prototypes list nothing, and
    // a vector lists only its indexes.
    {"VectorNamespaceMethodsAndEnumeration",
     "namespace AS3 = \"http://quenth.dev/2024/builtin\";\n"
     "var v = Vector.<int>([3, 1, 2]);\n"
     "print(v.AS3::join(\"/\"), v.AS3::push(7), v.AS3::sort(0), v.AS3::indexOf(7), v.AS3::concat(v).AS3::slice(-2), "
     "v.AS3::toString());\n"
     "print(v.AS3::pop(), v.AS3::shift(), v.AS3::unshift(0), v.AS3::splice(0, 1), v.AS3::reverse(), "
     "v.AS3::lastIndexOf(2));\n"
     "Vector.<int>.prototype.join = function(sep) { return \"mine\"; };\n"
     "print(v.join(\",\"), v.AS3::join(\",\"), Vector.<uint>([1]).join(\",\"));\n"
     "delete Vector.<int>.prototype.join;\n"
     "var n = 0;\n"
     "for (var k in Vector.<int>.prototype) n++;\n"
     "for (var k2 in Vector.<uint>.prototype) n++;\n"
     "for (var k3 in Vector.<Number>.prototype) n++;\n"
     "for (var k4 in Vector.<*>.prototype) n++;\n"
     "for (var k5 in Vector.<String>.prototype) n++;\n"
     "var keys = [];\n"
     "for (var k6 in Vector.<String>([\"a\", \"b\"])) keys.push(k6);\n"
     "for (var k7 in Vector.<Number>([0.5])) keys.push(k7);\n"
     "print(n, keys.join(), Vector.<String>.prototype === Vector.<*>.prototype, "
     "Vector.<int>.prototype.propertyIsEnumerable(\"push\"),\n"
     "      typeof Vector.<Number>.prototype.filter, \"\" + Vector.<Number>([0.5, 2]));\n",
     "3/1/2 4 1,2,3,7 3 3,7 1,2,3,7\n"
     "7 1 3 0 3,2 1\n"
     "mine 3,2 1\n"
     "0 0,1,0 true false function 0.5,2\n"},
    {"PrototypesAreNotEnumerable",
     "var n = 0;\n"
     "for (var k in Number.prototype) n++;\n"
     "for (var k2 in Date.prototype) n++;\n"
     "for (var k3 in Error.prototype) n++;\n"
     "for (var k4 in Function.prototype) n++;\n"
     "print(n, attempt(function() { Object.prototype.setPropertyIsEnumerable.call(5, \"x\", false); return \"set\"; "
     "}));\n",
     "0 ReferenceError\n"},
    // Error's prototype is an Error (with an empty message) whose delegate is Object's
    // prototype; the error classes below it have plain prototypes.
    {"ErrorPrototypeIsAnError",
     "print(Error.prototype is Error, Error.prototype.message === \"\", RangeError.prototype is Error,\n"
     "      Object.prototype.isPrototypeOf(Error.prototype), new Error(\"m\").message, String(new "
     "TypeError(\"t\")));\n",
     "true true false true m TypeError: t\n"},
    // An array as another object's prototype lends it its elements and its length (holes and
    // indexes past the end are missing); a plain object in between passes them on.
    {"ArrayAsPrototype",
     "function F() {}\n"
     "var a = [1, 2, 3]; a[6] = 7; delete a[1];\n"
     "F.prototype = a;\n"
     "var o = new F();\n"
     "function G() {}\n"
     "G.prototype = o;\n"
     "var g = new G();\n"
     "print(o.length, o[0], o[1], o[6], o[7], g.length, g[2]);\n"
     "a.length = 2; print(o.length, g.length, o[2]);\n",
     "7 1 undefined 7 undefined 7 3\n2 2 undefined\n"},
    // Vector lives in its own package: a movie naming it with that package finds the same class,
    // and the unspecialised class, Vector.<*> and an applied vector carry the package's name.
    {"VectorPackage",
     "import zvm.*;\n"
     "import __AS3__.vec.Vector;\n"
     "var n = getQualifiedClassName;\n"
     "print(__AS3__.vec.Vector === Vector, n(Vector), n(new Vector.<*>()), n(Vector.<String>));\n",
     "true __AS3__.vec::Vector __AS3__.vec::Vector.<*> __AS3__.vec::Vector.<String>\n"},
    // The VM package's type names: of instances and class objects in packages, of builtins,
    // vectors and primitives; null and undefined have classes of their own, Object no base.
    {"PackageTypeNames",
     "package a.b { public class C {} public class D extends C {} }\n"
     "import zvm.*;\n"
     "import a.b.C;\n"
     "import a.b.D;\n"
     "import zorvel.utils.ByteArray;\n"
     "class Top {}\n"
     "var n = getQualifiedClassName, s = getQualifiedSuperclassName;\n"
     "print(n(new C()), n(new D()), s(new D()), s(new C()), n(new Top()), s(new Top()));\n"
     "print(n(C), n(D), s(D), s(C), n(Top), n(Object), s(Object));\n"
     "print(n(new Vector.<int>()), n(new Vector.<String>()), n(new Vector.<Number>()), s(new Vector.<uint>()), "
     "n(Vector.<int>));\n"
     "print(n(7), n(-2147483648), n(2147483648), n(0.5), n(\"\"), n(false), n(Number.NaN));\n"
     "print(n(null), n(undefined), s(null), s(undefined), s(new Object()), s(1), s(\"x\"));\n"
     "print(n([]), s([]), n({}), n(new RegExp(\"a\")), n(new TypeError()), s(new TypeError()), n(new ByteArray()));\n"
     "print(n(n), n(function() {}), n(Math), s(new XML(\"<a/>\")), n(new Date(0)));\n",
     "a.b::C a.b::D a.b::C Object Top Object\n"
     "a.b::C a.b::D Class Class Top Object Class\n"
     "__AS3__.vec::Vector.<int> __AS3__.vec::Vector.<String> __AS3__.vec::Vector.<Number> Object "
     "__AS3__.vec::Vector.<int>\n"
     "int int Number Number String Boolean Number\n"
     "null void null null null Object Object\n"
     "Array Object Object RegExp TypeError Error zorvel.utils::ByteArray\n"
     "Function Function Math Object Date\n"},
    // The VM package's descriptions under its flag constants; the functions take their
    // arguments as declared.
    {"PackageTypeDescriptions",
     "package p { public class Box { public var w: int = 1; public function get h(): int { return 2; } } }\n"
     "import zvm.*;\n"
     "import p.Box;\n"
     "var d = describeTypeJSON(new Box(), INCLUDE_TRAITS | INCLUDE_BASES | INCLUDE_VARIABLES | INCLUDE_ACCESSORS | "
     "HIDE_OBJECT);\n"
     "print(d.name, d.isStatic, d.traits.bases.join(), d.traits.variables[0].name, d.traits.accessors[0].access, "
     "d.traits.methods);\n"
     "var c = describeTypeJSON(Box, INCLUDE_TRAITS | INCLUDE_BASES | USE_ITRAITS);\n"
     "print(c.name, c.isStatic, c.traits.bases.join(), describeTypeJSON(Box, 0).isStatic, describeTypeJSON(null, "
     "0).name);\n"
     "var x = describeType(Box, ZORVEL10_FLAGS);\n"
     "print(x.attribute(\"name\"), x.attribute(\"isStatic\"), x.child(\"factory\").attribute(\"type\"), "
     "x.child(\"extendsClass\").length());\n"
     "print(HIDE_NSURI_METHODS, INCLUDE_INTERFACES, INCLUDE_METHODS, INCLUDE_METADATA, INCLUDE_CONSTRUCTOR, "
     "ZORVEL10_FLAGS);\n"
     "print(getQualifiedClassName.length, describeType.length, attempt(function() { return getQualifiedClassName(); "
     "}));\n"
     "print(attempt(function() { return describeType(new Box(), 0); }));\n",
     "p::Box false Object w readonly null\n"
     "p::Box false Object true null\n"
     "p::Box true p::Box 2\n"
     "1 4 32 64 128 1535\n"
     "1 2 other ArgumentError: Error #1063\n"
     "TypeError\n"},
};

class BuiltinOwnRuleTest : public ::testing::TestWithParam<OwnRule> {};

TEST_P(BuiltinOwnRuleTest, PrintsItsRecordedText) {
    useUtc();
    VmRun vm = runInVm(std::string(kAttempt) + GetParam().source);
    ASSERT_TRUE(vm.ran) << vm.fault << "\n=== output\n" << vm.output;
    EXPECT_EQ(vm.output, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Rules, BuiltinOwnRuleTest, ::testing::ValuesIn(kOwnRules),
                         [](const ::testing::TestParamInfo<OwnRule>& info) { return info.param.name; });

}  // namespace
