// Programs Node cannot run or would answer differently: Proxy's hooks, imports and class
// namespaces, and the cases where the builtin library deliberately differs from ECMAScript
// (errors Node does not raise, a text pattern's literal replacement). Each runs in a fresh VM
// world and prints what it is expected to.
#include "vm/builtin/testing/VmProgramWorld.h"
#include "zsc/codegen/ScriptCompiler.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Program {
    const char* name;
    const char* source;
    const char* expected;
};

std::string runInVm(const char* name, const char* source) {
    CompileResult compiled =
        compileSources({{VmProgramWorld::kPrintPreludeName, VmProgramWorld::kPrintPrelude}, {std::string(name) + ".zs", source}});
    if (!compiled.ok()) return "compile: " + compiled.errorText();
    VmRun run = VmProgramWorld::run(compiled.abc);
    return run.fault.empty() ? run.output : run.output + "fault: " + run.fault + "\n";
}

// Every hook is called for its operation, with the name as the table of forwarding gives it, and
// its answer is the operation's.
constexpr const char* kProxyHooks = R"(
import zorvel.utils.Proxy;
namespace zorvel_proxy = "http://www.zorvel.com/proxy";

class Recorder extends Proxy {
    public var log: String = "";
    // A name as the hook got it: a QName (its text needs QName's own methods) or a String.
    function nameOf(name: *): String {
        if (name is QName) return this.zorvel_proxy::isAttribute(name) ? "@q" : "q";
        return typeof name + " " + name;
    }
    override zorvel_proxy function getProperty(name: *): * {
        this.log += "get " + this.nameOf(name) + ";";
        return name is String ? "v" + name : "vq";
    }
    override zorvel_proxy function setProperty(name: *, value: *): void {
        this.log += "set " + this.nameOf(name) + "=" + value + ";";
    }
    override zorvel_proxy function deleteProperty(name: *): Boolean {
        this.log += "delete " + this.nameOf(name) + ";";
        return name is String;
    }
    override zorvel_proxy function hasProperty(name: *): Boolean {
        this.log += "has " + this.nameOf(name) + ";";
        return name != "no";
    }
    override zorvel_proxy function callProperty(name: *, ...rest): * {
        this.log += "call " + this.nameOf(name) + " " + rest[0] + " " + rest[1] + ";";
        return rest[0] + rest[1];
    }
    override zorvel_proxy function nextNameIndex(index: int): int { return index < 3 ? index + 1 : 0; }
    override zorvel_proxy function nextName(index: int): String { return "n" + index; }
}

var r = new Recorder();
print(r.a, r[3]);
r.c = 5;
r[7] = "x";
print(delete r.gone, delete r[1]);
print("yes" in r, "no" in r, 2 in r);
print(r.sum(20, 22));
var names = "";
for (var k in r) names += k + ",";
print(names);
print(r.log);
print(r.log == r["log"], r.zorvel_proxy::isAttribute("a"));
)";

// Declared members are not the hooks' business: r.log reads the variable.
constexpr const char* kProxyHooksOutput =
    "vq v3\n"
    "false true\n"
    "true false true\n"
    "42\n"
    "n1,n2,n3,\n"
    "get q;get string 3;set q=5;set string 7=x;delete q;delete string 1;has string yes;has string no;"
    "has string 2;call q 20 22;\n"
    "true false\n";

// A hook the subclass leaves alone throws IllegalOperationError (each with its own id, which the
// error's script constructor stores).
constexpr const char* kProxyDefaults = R"(
import zorvel.utils.Proxy;
import zorvel.errors.IllegalOperationError;
namespace zorvel_proxy = "http://www.zorvel.com/proxy";

class ReadOnly extends Proxy {
    override zorvel_proxy function getProperty(name: *): * { return 1; }
}

var p = new ReadOnly();
print(p.x);
function attempt(f) {
    try {
        f();
        return "no error";
    } catch (e) {
        return String(e instanceof IllegalOperationError);
    }
}
print(attempt(function () { p.x = 2; }));
print(attempt(function () { p.f(); }));
print(attempt(function () { return "x" in p; }));
print(attempt(function () { return delete p.x; }));
print(attempt(function () { for (var k in p) {} }));
)";

constexpr const char* kProxyDefaultsOutput =
    "1\n"
    "true\n"
    "true\n"
    "true\n"
    "true\n"
    "true\n";

// Where the library answers otherwise than ECMAScript, on purpose.
constexpr const char* kPatternDifferences = R"(
function kind(f) {
    try {
        f();
        return "no error";
    } catch (e) {
        if (e instanceof TypeError) return "TypeError";
        if (e instanceof SyntaxError) return "SyntaxError";
        return "other";
    }
}
// Constructing from a RegExp with flags, a replacer of the wrong kind, parsing no text.
print(kind(function () { new RegExp(new RegExp("a"), "g"); }));
print(kind(function () { JSON.stringify(1, 2); }), kind(function () { JSON.stringify(1, "x"); }));
print(kind(function () { JSON.parse(null); }), kind(function () { JSON.parse(undefined); }));
print(kind(function () { JSON.parse("0123"); }), JSON.parse("0123"));
// A pattern that does not compile never matches and never throws; no arguments give no source.
var broken = new RegExp("(");
print(broken.exec("("), broken.test("("), "(".search(broken), new RegExp().source == "");
// A text with slashes and no flags argument takes its flags from the text and is compiled whole.
var slash = new RegExp("/ab/g");
print(slash.global, slash.source, slash.test("ab"), slash.test("x/ab/g"));
// A text pattern's replacement is literal; a global match that finds nothing is an empty Array.
print("aaa".replace("a", "$&"), "abc".replace("b", "$'"));
var none = "abc".match(new RegExp("x", "g"));
print(none != null, 0 in none);
// A global match stops at an empty match.
var empty = "ab".match(new RegExp("x*", "g"));
print(empty != null, 0 in empty);
)";

constexpr const char* kPatternDifferencesOutput =
    "TypeError\n"
    "TypeError TypeError\n"
    "SyntaxError SyntaxError\n"
    "no error 123\n"
    "null false -1 true\n"
    "true /ab/g false true\n"
    "$&aa a$'c\n"
    "true false\n"
    "true false\n";

// Qualified class names of values, instances and class objects.
constexpr const char* kTypeNames = R"(
import zorvel.utils.Proxy;
import zorvel.utils.TypeDescription;

function getQualifiedClassName(value) { return TypeDescription.getQualifiedClassName(value); }
function getQualifiedSuperclassName(value) { return TypeDescription.getQualifiedSuperclassName(value); }

class Base {}
class Derived extends Base {}

print(getQualifiedClassName(1), getQualifiedClassName(-2147483648), getQualifiedClassName(4294967296),
      getQualifiedClassName(1.5), getQualifiedClassName("s"), getQualifiedClassName(true));
print(getQualifiedClassName(undefined), getQualifiedClassName(null), getQualifiedSuperclassName(null));
print(getQualifiedClassName(new Derived()), getQualifiedSuperclassName(new Derived()), getQualifiedSuperclassName(new Base()));
print(getQualifiedClassName(Proxy), getQualifiedClassName(new RegExp("a")), getQualifiedSuperclassName(new RegExp("a")));
print(getQualifiedSuperclassName(new Object()), getQualifiedSuperclassName(1));
)";

constexpr const char* kTypeNamesOutput =
    "int int Number Number String Boolean\n"
    "void null null\n"
    "Derived Base Object\n"
    "zorvel.utils::Proxy RegExp Object\n"
    "null Object\n";

// Nested functions closing over their outer function's locals and parameters where more than one
// namespace is open (an import, a class's private members): the activation's traits must still
// load, and each closure keeps its own activation.
constexpr const char* kClosuresWithImports = R"(
import zorvel.utils.ByteArray;
function counter(start: int): Function {
    var count = start;
    function step(by: int): int { count += by; return count; }
    return step;
}
var c = counter(10);
c(1);
print(c(2), counter(0)(5));
function outer(n) {
    var label = "n";
    return function(): String { return (function(): String { return label + n; })(); };
}
print(outer(3)());
class Tally {
    private var base: int = 100;
    function adder(): Function {
        var seen = 0;
        var self = this;
        return function(x: int): int { seen++; return self.base + seen * 10 + x; };
    }
}
var add = new Tally().adder();
add(1);
print(add(7));
)";

constexpr const char* kClosuresWithImportsOutput =
    "13 5\n"
    "n3\n"
    "127\n";

// An instance member's code names the instance's members, its bases' and its class's statics
// without `this.`; writes reach the receiver, so two receivers' bound methods stay apart and
// nothing lands on the global object. A parameter shadows a member of its name.
constexpr const char* kMembersByName = R"(
class Base {
    protected var depth: int = 1;
    public var tag: String = "base";
}
class Counter extends Base {
    private var count: int = 0;
    private var label: String;
    static var made: int = 0;
    function Counter(label: String) { super(); this.label = label; made++; }
    function get value(): int { return count; }
    function set value(v: int): void { count = v; }
    function bump(): int { count++; return count; }
    function name(): String { return label + ":" + count; }
    function shadow(count: int): int { return count; }
    function deeper(): int { return depth + 1; }
    function viaClosure(): Function { return function(): String { return label + "/" + tag; }; }
    function guarded(): String {
        var local = "!";
        try { throw new Error("x"); } catch (e) { return label + " caught" + local; }
        return "";
    }
}
var a = new Counter("a");
var b = new Counter("b");
a.bump(); a.bump(); b.bump();
b.value = 7;
print(a.value, b.value, a.name(), b.name());
var fa = a.name;
var fb = b.name;
print(fa(), fb());
print(a.shadow(40), a.deeper(), a.viaClosure()(), b.guarded());
print(Counter.made, typeof label, typeof count);
)";

constexpr const char* kMembersByNameOutput =
    "2 7 a:2 b:7\n"
    "a:2 b:7\n"
    "40 2 a/base b caught!\n"
    "2 undefined undefined\n";

// A class whose native metadata says script may not construct it.
constexpr const char* kStaticsOnly = R"(
try { new JSON(); } catch (e) { print(e is ArgumentError, e.errorID); }
print(JSON.stringify([1]));
)";

constexpr const char* kStaticsOnlyOutput =
    "true 2012\n"
    "[1]\n";

// Typed counters stepped by ++ and -- in place: an int wraps at its bounds (Node's numbers
// would not), a Number steps as a Number.
constexpr const char* kCounterSteps = R"(
function steps(): String {
    var i: int = 2147483646;
    i++;
    var up1: int = i;
    i++;
    var up2: int = i;
    var k: int = -2147483647;
    k--;
    var down1: int = k;
    k--;
    var down2: int = k;
    var x: Number = 0.5;
    x++;
    var y: Number = NaN;
    y--;
    var z: Number = 9007199254740992;
    z++;
    var w: Number = -0.25;
    w--;
    var count: int = 0;
    for (var m: int = 2147483640; m > 0; m++) count++;
    for (var d: int = -2147483640; d < 0; --d) count++;
    return up1 + " " + up2 + " " + down1 + " " + down2 + " " + x + " " + y + " " + z + " " + w + " " + count;
}
print(steps());
)";

constexpr const char* kCounterStepsOutput = "2147483647 -2147483648 -2147483648 2147483647 1.5 NaN 9007199254740992 -1.25 17\n";

// Compound adds on int locals wrap at 32 bits, also as an expression's value and when a nested
// function writes the local; an add with another type converts the sum when it is stored.
constexpr const char* kIntSums = R"(
function sums(): String {
    var m: int = 2147483647;
    var one: int = 1;
    m += one;
    var up: int = m;
    var low: int = -2147483648;
    m += low;
    var both: int = m;
    var kept: int = (m += one);
    var half: Number = 0.75;
    var n: int = 3;
    n += half;
    var text: String = "9";
    var t: int = 1;
    t += text;
    var total: int = 0;
    for (var i: int = 0; i < 5; i++) total += i;
    var held: int = 2147483600;
    var step: int = 50;
    var add = function () { held += step; return held; };
    add();
    var frac: int = 0;
    var set = function () { frac = 2.75; };
    set();
    return up + " " + both + " " + kept + " " + n + " " + t + " " + total + " " + held + " " + frac;
}
print(sums());
)";

constexpr const char* kIntSumsOutput = "-2147483648 0 1 3 19 10 -2147483646 2\n";

// Arguments of int and uint parameters and int results outside their type's range or of other
// types, from the same call sites twice: each is converted on the way in and out.
constexpr const char* kTypedCalls = R"(
function twice(n: int): int { return n * 2; }
function wide(n: int): int { return n + 2147483647; }
function same(n: uint): uint { return n; }
function run(): String {
    var out = "";
    var values = [3.75, -3.75, "x", undefined, 2147483648, -2147483649, 4294967296, 1073741824];
    for (var i = 0; i < values.length; i++) out += twice(values[i]) + " ";
    for (var j = -1; j <= 2; j++) out += wide(j) + " ";
    return out + same(-1) + " " + same(4294967297) + " " + same(7);
}
print(run());
print(run());
)";
constexpr const char* kTypedCallsOutput =
    "6 -6 0 0 0 -2 0 -2147483648 2147483646 2147483647 -2147483648 -2147483647 4294967295 1 7\n"
    "6 -6 0 0 0 -2 0 -2147483648 2147483646 2147483647 -2147483648 -2147483647 4294967295 1 7\n";

// Typed fields of six classes written with values of every kind (converted, or stored as they
// are where they already have the field's form), class-typed fields given an exact type, a
// subclass, null, undefined and a wrong class; object equality beside null, undefined and XML;
// one global read from the methods of six classes, one of which has a static of the same name.
// Each twice, so that the second run takes what the first left in the lookup caches.
constexpr const char* kTypedFields = R"(
class Base {
    n: int = 0;
    u: uint = 0;
    b: Boolean = false;
    o: Object = null;
    s: String = null;
    r: Base = null;
    x: * = 0;
    tag(): String { return "base"; }
}
class A extends Base { override tag(): String { return "a"; } }
class B extends Base { override tag(): String { return "b"; } }
class C extends A {}
class D extends B {}
class E extends Base {}
class Other {}
var G: String = "global";
class F {
    static var G: String = "static";
    read(): String { return G; }
}
class R1 { read(): String { return G; } }
class R2 { read(): String { return G; } }
class R3 { read(): String { return G; } }
class R4 { read(): String { return G; } }
class R5 { read(): String { return G; } }

function show(v: *): String { return v === undefined ? "undef" : v === null ? "null" : String(v); }

function fields(): String {
    var objects: Array = [new Base(), new A(), new B(), new C(), new D(), new E()];
    var values: Array = [3.75, -1, 4294967297, "7", undefined, null, true, 0, 2147483648, "x"];
    var out: String = "";
    for (var i: int = 0; i < values.length; i++) {
        for (var k: int = 0; k < objects.length; k++) {
            var t: Base = objects[k];
            t.n = values[i]; t.u = values[i]; t.b = values[i]; t.o = values[i]; t.s = values[i]; t.x = values[i];
        }
        var last: Base = objects[(i * 7) % objects.length];
        out += show(last.n) + "," + show(last.u) + "," + show(last.b) + "," + show(last.o) + "," + show(last.s) + "," + show(last.x) + " ";
    }
    var refs: Array = [objects[0], objects[3], null, undefined, objects[5]];
    for (var j: int = 0; j < refs.length; j++) {
        for (var m: int = 0; m < objects.length; m++) objects[m].r = refs[j];
        out += (objects[j % 6].r == null ? "null" : objects[j % 6].r.tag()) + " ";
    }
    try {
        var any: * = new Other();
        objects[5].r = any;
        out += "stored ";
    } catch (e: TypeError) {
        out += "TypeError ";
    }
    out += (objects[5].r == null ? "null" : objects[5].r.tag());
    return out;
}

function equality(): String {
    var a: Base = new A();
    var b: Base = new A();
    var none: Base = null;
    var list: XMLList = new XMLList();
    var one: XMLList = new XML("<r><p>t</p></r>").p;
    var x1: XML = new XML("<q>1</q>");
    var x2: XML = new XML("<q>1</q>");
    var cases: Array = [a == a, a == b, a == null, null == a, none == null, none == undefined, a != null,
                        a === a, a === b, none === null, none === undefined, a !== null,
                        list == undefined, list == null, one == null, one == one, x1 == x2, x1 == null,
                        x1 === x2, x1 === x1];
    var out: String = "";
    for (var i: int = 0; i < cases.length; i++) out += (cases[i] ? "1" : "0");
    var steps: int = 0;
    var p: Base = a;
    while (p != null) { steps++; p = steps < 3 ? b : null; }
    return out + " " + steps;
}

function globals(): String {
    var readers: Array = [new R1(), new F(), new R2(), new R3(), new R4(), new R5()];
    var out: String = "";
    for (var round: int = 0; round < 3; round++)
        for (var i: int = 0; i < readers.length; i++) out += readers[i].read().charAt(0);
    return out;
}

print(fields());
print(fields());
print(equality());
print(equality());
print(globals());
print(globals());
)";
constexpr const char* kTypedFieldsOutput =
    "3,3,true,3.75,3.75,3.75 -1,4294967295,true,-1,-1,-1 1,1,true,4294967297,4294967297,4294967297 7,7,true,7,7,7 0,0,false,null,null,undef 0,0,false,null,null,null 1,1,true,true,true,true 0,0,false,0,0,0 -2147483648,2147483648,true,2147483648,2147483648,2147483648 0,0,true,x,x,x base a null null base TypeError base\n"
    "3,3,true,3.75,3.75,3.75 -1,4294967295,true,-1,-1,-1 1,1,true,4294967297,4294967297,4294967297 7,7,true,7,7,7 0,0,false,null,null,undef 0,0,false,null,null,null 1,1,true,true,true,true 0,0,false,0,0,0 -2147483648,2147483648,true,2147483648,2147483648,2147483648 0,0,true,x,x,x base a null null base TypeError base\n"
    "10001111010110011001 3\n"
    "10001111010110011001 3\n"
    "gsgggggsgggggsgggg\n"
    "gsgggggsgggggsgggg\n";

// Number fields written with every kind of value (ints, Numbers, -0, NaN, strings, undefined,
// null, Booleans, an object with valueOf) and read back, then sums kept in fields of two classes
// at the same sites.
constexpr const char* kNumberFields = R"(
class Point {
    x: Number = 0;
    y: Number = 1.5;
    n: int = 0;
}
class Point3 extends Point { z: Number = NaN; }
class Other { x: Number = 2; }
class Worth { valueOf(): Number { return 41.5; } }

function show(v: Number): String { return v == 0 && 1 / v < 0 ? "-0" : String(v); }

function fields(): String {
    var points: Array = [new Point(), new Point3(), new Point()];
    var values: Array = [3.75, -1, 4294967297, 2147483648, 0, -0, NaN, Infinity, "7", "x", undefined, null, true, new Worth(), 1e300 * 10];
    var out: String = "";
    for (var i: int = 0; i < values.length; i++) {
        for (var k: int = 0; k < points.length; k++) {
            var p: Point = points[k];
            p.x = values[i];
            p.y = -p.x;
            p.n = i;
        }
        var last: Point = points[i % points.length];
        out += show(last.x) + "," + show(last.y) + " ";
    }
    return out;
}

// Sums in fields, read and written back in a loop, over two classes at the same sites.
function sums(): String {
    var a: Point = new Point();
    var b: Point = new Point3();
    var o: Other = new Other();
    for (var i: int = 0; i < 1000; i++) {
        var t: Point = (i & 1) == 0 ? a : b;
        t.x += i * 0.25;
        t.y = t.y * 1.0001 - 0.5;
        t.x -= 0.125;
        o.x = o.x / 2 + t.x;
    }
    return show(a.x) + " " + show(a.y) + " " + show(b.x) + " " + show(b.y) + " " + show(o.x) + " " + show((b as Point3).z);
}

print(fields());
print(fields());
print(sums());
)";

constexpr const char* kNumberFieldsOutput =
    "3.75,-3.75 -1,1 4294967297,-4294967297 2147483648,-2147483648 0,-0 -0,0 NaN,NaN Infinity,-Infinity 7,-7 NaN,NaN NaN,NaN 0,-0 1,-1 41.5,-41.5 1e+301,-1e+301 \n"
    "3.75,-3.75 -1,1 4294967297,-4294967297 2147483648,-2147483648 0,-0 -0,0 NaN,NaN Infinity,-Infinity 7,-7 NaN,NaN NaN,NaN 0,-0 1,-1 41.5,-41.5 1e+301,-1e+301 \n"
    "62312.5 -254.76543918126717 62437.5 -254.76543918126717 124625.41666666667 NaN\n";

// Stores into typed parameters convert as stores into typed locals do: each operator's raw
// result is converted to the parameter's type (or refused with TypeError 1034), in functions,
// constructors, setters, instance and static methods, with default values and when a closure
// captures the parameter.
constexpr const char* kTypedParameters = R"(
class A {}
class B extends A {}
class Other {}

function kind(v: *): String { return typeof v + " " + v; }

function uints(h: uint, k: uint = 4294967295): String {
    var out: String = "";
    h ^= 4; out += h + " ";
    h += 20; out += h + " ";
    h -= 9; out += h + " ";
    h++; out += h + " ";
    h--; out += h + " ";
    h <<= 1; out += h + " ";
    h *= 2; out += h + " ";
    h = -3; out += h + " ";
    h = 2.5; out += h + " ";
    k += 1; out += k;
    return out;
}

function ints(i: int): String {
    var out: String = "";
    i += 1; out += i + " ";
    i--; out += i + " ";
    i++; out += i + " ";
    i *= 3; out += i + " ";
    i /= 2; out += i + " ";
    i = 3.75; out += i + " ";
    i = "12"; out += i + " ";
    i -= 0.5; out += i + " ";
    i = -1; i >>>= 0; out += i + " ";
    i = 1; i <<= 31; out += i + " ";
    i %= 7; out += i;
    return out;
}

function others(s: String, n: Number, b: Boolean, o: *): String {
    s = o; n = "3.5"; b = o;
    var out: String = kind(s) + "," + kind(n) + "," + kind(b);
    s = null; b = "";
    return out + "," + kind(s) + "," + kind(b);
}

function classes(p: A, q: A = null): String {
    var out: String = "";
    p = new B(); out += (p is B) + " ";
    q = p; out += (q == p) + " ";
    var any: * = new Other();
    try { p = any; out += "stored"; } catch (e: TypeError) { out += e.errorID; }
    try { q = any; out += " stored"; } catch (e: TypeError) { out += " " + e.errorID; }
    return out + " " + (p is B) + " " + (q is B);
}

function captured(h: uint, i: int): String {
    var bump: Function = function (): void { h += 1; i += 1; };
    bump();
    var out: String = h + " " + i;
    h ^= 4; i <<= 1;
    return out + " " + h + " " + i;
}

class Holder {
    var hash: * = 0;
    var seen: * = 0;
    function Holder(h: uint, s: String = "d") {
        h += 1; s = 7;
        this.hash = h; this.seen = kind(s);
    }
    function set level(v: int): void { v += 1; this.seen = v; }
    function mix(h: uint, o: *): String {
        h ^= 4;
        var out: String = "" + h;
        try { var a: A = null; a = o; out += " a"; } catch (e: TypeError) { out += " " + e.errorID; }
        return out;
    }
    static function wrap(h: uint, i: int = 2147483647): String { h += 1; i += 1; return h + " " + i; }
}

print(uints(4294967280));
print(ints(2147483647));
print(others("x", 1, false, 5));
print(classes(new A()));
print(captured(4294967295, 2147483647));
var holder: Holder = new Holder(4294967295);
print(holder.hash, holder.seen);
holder.level = 2147483647;
print(holder.seen);
print(holder.mix(4030232128, new Other()));
print(Holder.wrap(4294967295));
print(uints(4294967280), ints(2147483647), captured(4294967295, 2147483647), Holder.wrap(4294967295));
)";
constexpr const char* kTypedParametersOutput =
    "4294967284 8 4294967295 0 4294967295 4294967294 4294967292 4294967293 2 0\n"
    "-2147483648 2147483647 -2147483648 -2147483648 -1073741824 3 12 11 -1 -2147483648 -2\n"
    "string 5,number 3.5,boolean true,object null,boolean false\n"
    "true true 1034 1034 true true\n"
    "0 -2147483648 4 0\n"
    "0 string 7\n"
    "-2147483648\n"
    "4030232132 1034\n"
    "0 -2147483648\n"
    "4294967284 8 4294967295 0 4294967295 4294967294 4294967292 4294967293 2 0 "
    "-2147483648 2147483647 -2147483648 -2147483648 -1073741824 3 12 11 -1 -2147483648 -2 "
    "0 -2147483648 4 0 0 -2147483648\n";

TEST(VmOnlyProgramTest, ProgramsPrintWhatTheyShould) {
    const Program programs[] = {
        {"proxyhooks", kProxyHooks, kProxyHooksOutput},
        {"proxydefaults", kProxyDefaults, kProxyDefaultsOutput},
        {"patterndifferences", kPatternDifferences, kPatternDifferencesOutput},
        {"typenames", kTypeNames, kTypeNamesOutput},
        {"closureswithimports", kClosuresWithImports, kClosuresWithImportsOutput},
        {"membersbyname", kMembersByName, kMembersByNameOutput},
        {"staticsonly", kStaticsOnly, kStaticsOnlyOutput},
        {"countersteps", kCounterSteps, kCounterStepsOutput},
        {"intsums", kIntSums, kIntSumsOutput},
        {"typedcalls", kTypedCalls, kTypedCallsOutput},
        {"typedfields", kTypedFields, kTypedFieldsOutput},
        {"numberfields", kNumberFields, kNumberFieldsOutput},
        {"typedparameters", kTypedParameters, kTypedParametersOutput},
    };
    for (const Program& p : programs) EXPECT_EQ(runInVm(p.name, p.source), p.expected) << p.name;
}

// A call with more arguments than the native stack's vector holds: every one reaches the hook.
TEST(VmOnlyProgramTest, ACallWithManyArgumentsReachesTheHookWhole) {
    std::string call = "print(r.echo(";
    for (int i = 0; i < 1200; ++i) call += (i > 0 ? "," : "") + std::to_string(i);
    call += "));\n";
    const std::string source = std::string(R"(
import zorvel.utils.Proxy;
namespace zorvel_proxy = "http://www.zorvel.com/proxy";
class Echo extends Proxy {
    override zorvel_proxy function callProperty(name: *, ...rest): * { return rest[0] + " " + rest[600] + " " + rest[1199]; }
}
var r = new Echo();
)") + call;
    EXPECT_EQ(runInVm("manyarguments", source.c_str()), "0 600 1199\n");
}

}  // namespace
