// Where the legacy language agrees with ECMAScript 3 (arithmetic on numbers, string comparison,
// Array and String methods, sorting), one program as action blocks and as JavaScript prints the same lines
// here and in Node.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "ActionRun.h"
#include "LegacyCode.h"
#include "TimeZoneForTest.h"

namespace {

using Lines = std::vector<std::string>;

Lines RunNode(const std::string& js) {
    char path[] = "/tmp/actionparityXXXXXX";
    int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    close(fd);
    std::ofstream(path) << js;
    Lines lines;
    FILE* out = popen(("node " + std::string(path) + " 2>/dev/null").c_str(), "r");
    EXPECT_NE(out, nullptr);
    std::string line;
    for (int c; out != nullptr && (c = std::fgetc(out)) != EOF;) {
        if (c == '\n')
            lines.push_back(line), line.clear();
        else
            line += static_cast<char>(c);
    }
    if (out != nullptr) EXPECT_EQ(pclose(out), 0);
    std::remove(path);
    return lines;
}

struct Program {
    const char* name;
    const char* actions;
    const char* js;
};

class NodeParityTest : public ::testing::TestWithParam<Program> {};

TEST_P(NodeParityTest, SameLines) {
    const Program& p = GetParam();
    // Dates read local time in a zone with daylight saving, the same for Node.
    TimeZoneForTest zone("America/New_York");
    Lines legacy = ActionRun::Lines(7, p.actions);
    Lines node = RunNode(p.js);
    EXPECT_FALSE(node.empty());
    EXPECT_EQ(legacy, node);
}

// String methods on a string value: searching, extraction with negative and swapped bounds,
// splitting, case and character codes.
const std::string kStringMethods = [] {
    using namespace legacycode;
    auto on = [](const char* method, std::initializer_list<std::string> args) {
        return Trace(CallMethod("s", method, args));
    };
    return Var("s", Str("Hello, World")) + on("indexOf", {Str("o")}) + on("indexOf", {Str("o"), Num(5)}) +
           on("lastIndexOf", {Str("o")}) + on("lastIndexOf", {Str("o"), Num(7)}) + on("indexOf", {Str("zz")}) +
           on("charAt", {Num(7)}) + on("charAt", {Num(40)}) + on("charCodeAt", {Num(1)}) +
           on("substring", {Num(7), Num(3)}) + on("substring", {Num(-2), Num(2)}) + on("substr", {Num(-5), Num(3)}) +
           on("substr", {Num(4)}) + on("slice", {Num(-5), Num(-1)}) + on("slice", {Num(3)}) +
           Trace(Get("s") + Str("length") + "getMember\n") + Var("parts", CallMethod("s", "split", {Str("o")})) +
           Trace(CallMethod("parts", "join", {Str("|")})) + Trace(Get("parts.length")) +
           Var("chars", CallMethod("s", "split", {Str("")})) + Trace(Get("chars.length")) +
           Trace(CallMethod("chars", "join", {Str("-")})) + Trace(Get("s") + Str("split") + "getMember\ntypeOf\n") +
           on("toUpperCase", {}) + on("toLowerCase", {}) + on("concat", {Str("!"), Num(1)}) +
           Trace(CallMethod("String", "fromCharCode", {Num(72), Num(105)})) + Var("t", Str("a,b,,c")) +
           Trace(CallMethod("t", "split", {Str(",")}) + Str("length") + "getMember\n") +
           Trace(CallMethod("t", "split", {Str(","), Num(2)}));
}();

// Letters past ASCII change case unit by unit; String objects, search starts and fromCharCode's
// 16 bits agree with ECMAScript 3.
const std::string kStringObjects = [] {
    using namespace legacycode;
    auto on = [](const char* object, const char* method, std::initializer_list<std::string> args) {
        return Trace(CallMethod(object, method, args));
    };
    return Var("u", Str("h\xc3\xa9llo \xd0\x96\xd1\x83\xd0\xba \xce\xa9\xce\xbc\xce\xad\xce\xb3\xce\xb1")) +
           on("u", "toUpperCase", {}) + on("u", "toLowerCase", {}) + Var("o", New("String", {Str("abcabc")})) +
           Trace(Get("o.length")) + on("o", "toString", {}) + Trace(Get("o") + "typeOf\n") +
           on("o", "indexOf", {Str("c"), Num(-3)}) + on("o", "indexOf", {Str("b"), Num(2)}) +
           on("o", "lastIndexOf", {Str("a"), Num(2)}) + on("o", "lastIndexOf", {Str("c"), Num(99)}) +
           on("o", "charCodeAt", {Num(9)}) + on("o", "slice", {Num(2), Num(1)}) +
           Trace(CallMethod("String", "fromCharCode", {Num(65601), Num(0x416)}));
}();

// Dates in winter and summer time: fields read in local time and UTC, setters that carry over into
// the next field, date arithmetic through valueOf, Date.UTC and the clipped time range.
const std::string kDates = [] {
    using namespace legacycode;
    auto on = [](const char* date, const char* method, std::initializer_list<std::string> args = {}) {
        return Trace(CallMethod(date, method, args));
    };
    std::string code = Var("w", New("Date", {Num(2021), Num(0), Num(15), Num(8), Num(30), Num(15), Num(250)})) +
                       Var("s", New("Date", {Num(2021), Num(6), Num(4), Num(12), Num(5)}));
    for (const char* date : {"w", "s"})
        for (const char* getter : {"getTime", "getFullYear", "getYear", "getMonth", "getDate", "getDay", "getHours",
                                   "getMinutes", "getSeconds", "getMilliseconds", "getUTCFullYear", "getUTCMonth",
                                   "getUTCDate", "getUTCDay", "getUTCHours", "getUTCMinutes", "getTimezoneOffset"})
            code += on(date, getter);
    code += Trace(Get("s") + Get("w") + "subtract\n") + Trace(Get("w") + Get("s") + "less2\n") +
            Trace(Get("w") + "typeOf\n") +
            Trace(CallMethod("Date", "UTC", {Num(1999), Num(11), Num(31), Num(23), Num(59), Num(59), Num(999)})) +
            Var("e", New("Date", {Num(0)})) + on("e", "getDay") + on("e", "getHours") +
            Var("b", New("Date", {Num(-1)})) + on("b", "getUTCDay") + on("b", "getUTCFullYear") +
            on("w", "setDate", {Num(40)}) + on("w", "getMonth") + on("w", "setHours", {Num(25), Num(61)}) +
            on("w", "getDate") + on("w", "setUTCMinutes", {Num(-1)}) + on("w", "setSeconds", {Num(75), Num(1001)}) +
            on("w", "setMilliseconds", {Num(-1)}) + on("w", "setFullYear", {Num(2000)}) +
            on("w", "setYear", {Num(99)}) + on("w", "getFullYear") + on("w", "setMonth", {Num(5), Num(31)}) +
            on("w", "getMonth") + on("w", "setUTCFullYear", {Num(2024), Num(1), Num(29)}) + on("w", "getUTCDay") +
            on("w", "setUTCHours", {Num(1), Num(2), Num(3), Num(4)}) +
            Trace(CallMethod("w", "setTime", {"push double:8640000000000000\n"}) +
                  "push double:8640000000000000\nequals2\n") +
            on("w", "setTime", {"push double:8640000000000001\n"}) + on("w", "getMonth") +
            Trace(Num(0) + New("Date", {Num(99), Num(0)}) + Str("getFullYear") + "callMethod\n");
    return code;
}();

// Constructors and prototypes, hasOwnProperty and isPrototypeOf, call and apply (an array and an
// array-like), Number and Boolean objects, the radix toString of integers, and Math.
const std::string kObjectsAndNumbers = [] {
    using namespace legacycode;
    auto on = [](const std::string& value, const char* method, std::initializer_list<std::string> args) {
        return Trace(Args(args) + value + Str(method) + "callMethod\n");
    };
    auto math = [&](const char* method, std::initializer_list<std::string> args) {
        return on(Get("Math"), method, args);
    };
    return Var("F", Function("fEnd", {"a"}, SetMember("this", "a", Get("a")))) +
           SetMember("F.prototype", "get", Function("getEnd", {}, Get("this.a") + "return\n")) +
           Var("o", New("F", {Num(3)})) + on(Get("o"), "get", {}) + on(Get("o"), "hasOwnProperty", {Str("a")}) +
           on(Get("o"), "hasOwnProperty", {Str("get")}) + on(Get("F.prototype"), "isPrototypeOf", {Get("o")}) +
           on(Get("Object.prototype"), "isPrototypeOf", {Get("o")}) + on(Get("o"), "isPrototypeOf", {Get("o")}) +
           Var("add",
               Function("addEnd", {"x", "y"}, Get("this.a") + Get("x") + "add2\n" + Get("y") + "add2\nreturn\n")) +
           on(Get("add"), "call", {Get("o"), Num(1), Num(2)}) +
           on(Get("add"), "apply", {Get("o"), Num(5) + Num(4) + Num(2) + "initArray\n"}) +
           on(Get("add"), "apply",
              {Get("o"), Str("length") + Num(2) + Str("0") + Num(10) + Str("1") + Num(20) + Num(3) + "initObject\n"}) +
           on(Num(255), "toString", {Num(16)}) + on(Num(-255), "toString", {Num(2)}) +
           on(Num(35), "toString", {Num(36)}) + on(Num(12), "toString", {}) +
           Trace(New("Number", {Num(7)}) + Num(1) + "add2\n") + Trace(New("Number", {Num(7)}) + "typeOf\n") +
           Trace(New("Boolean", {Bool(false)}) + "not\nnot\n") + on(New("Boolean", {Num(0)}), "toString", {}) +
           Trace(Call("Boolean", {Str("x")})) + Trace(Call("Object", {Num(5)}) + Get("Number") + "instanceOf\n") +
           on(New("Object"), "toString", {}) + Var("q", New("Object")) +
           Trace(CallMethod("q", "valueOf", {}) + Get("q") + "strictEquals\n") + math("max", {Num(3), Num(7)}) +
           math("min", {Num(-1), Num(4)}) + math("abs", {Num(-2.5)}) + math("floor", {Num(-2.5)}) +
           math("ceil", {Num(-2.5)}) + math("round", {Num(2.5)}) + math("round", {Num(-2.5)}) +
           math("pow", {Num(2), Num(10)}) + math("sqrt", {Num(144)}) + math("max", {Num(1), Get("NaN")}) +
           math("min", {}) + math("max", {});
}();

// Array methods on dense arrays: slice and splice bounds, concat one level deep, string and
// comparator sorts, reverse, and what empty arrays answer.
const std::string kArrayEdges = [] {
    using namespace legacycode;
    auto arr = [](std::initializer_list<std::string> values) { return Args(values) + "initArray\n"; };
    auto joined = [](const std::string& value) { return Trace(Args({}) + value + Str("join") + "callMethod\n"); };
    const std::string down = Function("d", {"x", "y"}, Get("y") + Get("x") + "subtract\nreturn\n");
    return Var("a", arr({Num(1), Num(2), Num(3)})) + joined(CallMethod("a", "slice", {Num(-2)})) +
           joined(CallMethod("a", "slice", {Num(2), Num(1)})) + joined(CallMethod("a", "slice", {Num(1), Num(-1)})) +
           Var("b", arr({Num(1), Num(2), Num(3), Num(4)})) + joined(CallMethod("b", "splice", {Num(1)})) +
           joined(Get("b")) + Var("c", arr({Num(1), Num(2), Num(3)})) +
           joined(CallMethod("c", "splice", {Num(1), Num(0), Str("v")})) + joined(Get("c")) +
           Var("d", arr({Num(1), Num(2), Num(3)})) + joined(CallMethod("d", "splice", {Num(-1), Num(5)})) +
           joined(Get("d")) + Var("e", arr({Num(1), arr({Num(2), Num(3)})})) + Var("z", arr({Num(0)})) +
           Var("f", CallMethod("z", "concat", {Get("e"), Num(4)})) + Trace(Get("f.length")) + joined(Get("f")) +
           Var("n", arr({Num(3), Num(20), Num(100)})) + joined(CallMethod("n", "sort", {})) +
           Var("w", arr({Str("b"), Str("A"), Str("a"), Str("B")})) + joined(CallMethod("w", "sort", {})) +
           Var("r", arr({Num(5), Num(1), Num(4)})) + joined(CallMethod("r", "reverse", {})) + Var("o", arr({Num(7)})) +
           joined(CallMethod("o", "reverse", {})) + Var("g", arr({})) + Trace(CallMethod("g", "pop", {})) +
           Trace(CallMethod("g", "shift", {})) + Trace(CallMethod("g", "unshift", {Num(1), Num(2)})) +
           joined(Get("g")) + Trace(New("Array", {Num(3)}) + Str("length") + "getMember\n") +
           joined(Call("Array", {Num(1), Num(2)})) + Var("s", arr({Num(10), Num(1), Num(5), Num(100)})) +
           joined(CallMethod("s", "sort", {down})) + Trace(CallMethod("a", "join", {})) +
           Trace(CallMethod("a", "toString", {}));
}();

const Program kPrograms[] = {
    {"Arithmetic",
     R"(push 1
storeRegister 1
pop
loop:
push reg:1 reg:1
multiply
push reg:1 4
divide
subtract
push reg:1 3
modulo
add2
trace
push reg:1
increment
storeRegister 1
pop
push reg:1 13
less2
if loop
push 65536 65536
multiply
trace
push -7 3
modulo
trace
push 7 2
divide
trace
push double:1e300 double:1e10
multiply
trace
push double:0.5 double:0.25
subtract
trace
push 2147483647 1
add
trace
)",
     "for (var i = 1; i < 13; i++) console.log(i * i - i / 4 + i % 3);\n"
     "console.log(65536 * 65536); console.log(-7 % 3); console.log(7 / 2); console.log(1e300 * 1e10);\n"
     "console.log(0.5 - 0.25); console.log(2147483647 + 1);\n"},
    {"StringComparison",
     R"(push "apple" "banana"
less2
trace
push "Z" "a"
less2
trace
push "abc" "ab"
less2
trace
push "10" "9"
less2
trace
push "b" "a"
greater
trace
push "a" "a"
equals2
trace
)",
     "console.log('apple' < 'banana'); console.log('Z' < 'a'); console.log('abc' < 'ab');\n"
     "console.log('10' < '9'); console.log('b' > 'a'); console.log('a' == 'a');\n"},
    {"ArrayMethods",
     R"(push "a" 2 1 3 3
initArray
setVariable
push 5 1 "a"
getVariable
push "push"
callMethod
trace
push "-" 1 "a"
getVariable
push "join"
callMethod
trace
push 0 "a"
getVariable
push "reverse"
callMethod
pop
push "a"
getVariable
trace
push 3 1 2 "a"
getVariable
push "slice"
callMethod
trace
push "y" "x" 1 1 4 "a"
getVariable
push "splice"
callMethod
trace
push "a"
getVariable
trace
push 8 7 2
initArray
push 1 "a"
getVariable
push "concat"
callMethod
push "length"
getMember
trace
push 0 "a"
getVariable
push "shift"
callMethod
trace
push 0 "a"
getVariable
push "pop"
callMethod
trace
push 0 1 "a"
getVariable
push "unshift"
callMethod
trace
push 0 "a"
getVariable
push "toString"
callMethod
trace
push -1 1 "a"
getVariable
push "slice"
callMethod
trace
)",
     "var a = [3, 1, 2]; console.log(a.push(5)); console.log(a.join('-')); a.reverse(); console.log(String(a));\n"
     "console.log(String(a.slice(1, 3))); console.log(String(a.splice(1, 1, 'x', 'y'))); console.log(String(a));\n"
     "console.log(a.concat([7, 8]).length); console.log(a.shift()); console.log(a.pop()); console.log(a.unshift(0));\n"
     "console.log(a.toString()); console.log(String(a.slice(-1)));\n"},
    {"Dates", kDates.c_str(),
     "var w = new Date(2021, 0, 15, 8, 30, 15, 250), s = new Date(2021, 6, 4, 12, 5);\n"
     "['w', 's'].forEach(function (n) { var d = n == 'w' ? w : s;\n"
     "  ['getTime', 'getFullYear', 'getYear', 'getMonth', 'getDate', 'getDay', 'getHours', 'getMinutes',\n"
     "   'getSeconds', 'getMilliseconds', 'getUTCFullYear', 'getUTCMonth', 'getUTCDate', 'getUTCDay',\n"
     "   'getUTCHours', 'getUTCMinutes', 'getTimezoneOffset'].forEach(function (g) { console.log(d[g]()); }); });\n"
     "console.log(s - w); console.log(w < s); console.log(typeof w);\n"
     "console.log(Date.UTC(1999, 11, 31, 23, 59, 59, 999));\n"
     "var e = new Date(0); console.log(e.getDay()); console.log(e.getHours());\n"
     "var b = new Date(-1); console.log(b.getUTCDay()); console.log(b.getUTCFullYear());\n"
     "console.log(w.setDate(40)); console.log(w.getMonth()); console.log(w.setHours(25, 61));\n"
     "console.log(w.getDate()); console.log(w.setUTCMinutes(-1)); console.log(w.setSeconds(75, 1001));\n"
     "console.log(w.setMilliseconds(-1)); console.log(w.setFullYear(2000)); console.log(w.setYear(99));\n"
     "console.log(w.getFullYear()); console.log(w.setMonth(5, 31)); console.log(w.getMonth());\n"
     "console.log(w.setUTCFullYear(2024, 1, 29)); console.log(w.getUTCDay());\n"
     "console.log(w.setUTCHours(1, 2, 3, 4)); console.log(w.setTime(8640000000000000) == 8640000000000000);\n"
     "console.log(w.setTime(8640000000000001)); console.log(w.getMonth());\n"
     "console.log(new Date(99, 0).getFullYear());\n"},
    {"ObjectsAndNumbers", kObjectsAndNumbers.c_str(),
     "function F(a) { this.a = a; } F.prototype.get = function () { return this.a; };\n"
     "var o = new F(3); console.log(o.get()); console.log(o.hasOwnProperty('a'));\n"
     "console.log(o.hasOwnProperty('get')); console.log(F.prototype.isPrototypeOf(o));\n"
     "console.log(Object.prototype.isPrototypeOf(o)); console.log(o.isPrototypeOf(o));\n"
     "function add(x, y) { return this.a + x + y; }\n"
     "console.log(add.call(o, 1, 2)); console.log(add.apply(o, [4, 5]));\n"
     "console.log(add.apply(o, {length: 2, 0: 10, 1: 20}));\n"
     "console.log((255).toString(16)); console.log((-255).toString(2)); console.log((35).toString(36));\n"
     "console.log((12).toString()); console.log(new Number(7) + 1); console.log(typeof new Number(7));\n"
     "console.log(!!new Boolean(false)); console.log(new Boolean(0).toString()); console.log(Boolean('x'));\n"
     "console.log(Object(5) instanceof Number); console.log(new Object().toString());\n"
     "var q = new Object(); console.log(q.valueOf() === q);\n"
     "console.log(Math.max(3, 7)); console.log(Math.min(-1, 4)); console.log(Math.abs(-2.5));\n"
     "console.log(Math.floor(-2.5)); console.log(Math.ceil(-2.5)); console.log(Math.round(2.5));\n"
     "console.log(Math.round(-2.5)); console.log(Math.pow(2, 10)); console.log(Math.sqrt(144));\n"
     "console.log(Math.max(1, NaN)); console.log(Math.min()); console.log(Math.max());\n"},
    {"ArrayEdges", kArrayEdges.c_str(),
     "var a = [1, 2, 3]; console.log(a.slice(-2).join()); console.log(a.slice(2, 1).join());\n"
     "console.log(a.slice(1, -1).join()); var b = [1, 2, 3, 4]; console.log(b.splice(1).join());\n"
     "console.log(b.join()); var c = [1, 2, 3]; console.log(c.splice(1, 0, 'v').join()); console.log(c.join());\n"
     "var d = [1, 2, 3]; console.log(d.splice(-1, 5).join()); console.log(d.join());\n"
     "var e = [1, [2, 3]]; var f = [0].concat(e, 4); console.log(f.length); console.log(f.join());\n"
     "console.log([3, 20, 100].sort().join()); console.log(['b', 'A', 'a', 'B'].sort().join());\n"
     "console.log([5, 1, 4].reverse().join()); console.log([7].reverse().join()); var g = [];\n"
     "console.log(g.pop()); console.log(g.shift()); console.log(g.unshift(1, 2)); console.log(g.join());\n"
     "console.log(new Array(3).length); console.log(Array(1, 2).join());\n"
     "console.log([10, 1, 5, 100].sort(function (x, y) { return y - x; }).join());\n"
     "console.log(a.join()); console.log(a.toString());\n"},
    {"StringMethods", kStringMethods.c_str(),
     "var s = 'Hello, World'; var log = function (v) { console.log(String(v)); };\n"
     "log(s.indexOf('o')); log(s.indexOf('o', 5)); log(s.lastIndexOf('o')); log(s.lastIndexOf('o', 7));\n"
     "log(s.indexOf('zz')); log(s.charAt(7)); log(s.charAt(40)); log(s.charCodeAt(1)); log(s.substring(7, 3));\n"
     "log(s.substring(-2, 2)); log(s.substr(-5, 3)); log(s.substr(4)); log(s.slice(-5, -1)); log(s.slice(3));\n"
     "log(s.length); var parts = s.split('o'); log(parts.join('|')); log(parts.length);\n"
     "var chars = s.split(''); log(chars.length); log(chars.join('-')); log(typeof s.split);\n"
     "log(s.toUpperCase()); log(s.toLowerCase()); log(s.concat('!', 1)); log(String.fromCharCode(72, 105));\n"
     "var t = 'a,b,,c'; log(t.split(',').length); log(t.split(',', 2));\n"},
    {"StringObjects", kStringObjects.c_str(),
     "var u = 'h\\u00e9llo \\u0416\\u0443\\u043a \\u03a9\\u03bc\\u03ad\\u03b3\\u03b1';\n"
     "var log = function (v) { console.log(String(v)); };\n"
     "log(u.toUpperCase()); log(u.toLowerCase()); var o = new String('abcabc'); log(o.length); log(o.toString());\n"
     "log(typeof o); log(o.indexOf('c', -3)); log(o.indexOf('b', 2)); log(o.lastIndexOf('a', 2));\n"
     "log(o.lastIndexOf('c', 99)); log(o.charCodeAt(9)); log(o.slice(2, 1)); log(String.fromCharCode(65601, "
     "0x416));\n"},
    {"Sorting",
     R"(push "b" 1 33 2 9 10 5
initArray
setVariable
push 0 "b"
getVariable
push "sort"
callMethod
trace
defineFunction "up" "x" "y" upEnd
push "x"
getVariable
push "y"
getVariable
subtract
return
upEnd:
defineFunction "down" "x" "y" downEnd
push "y"
getVariable
push "x"
getVariable
subtract
return
downEnd:
push "up"
getVariable
push 1 "b"
getVariable
push "sort"
callMethod
trace
push "down"
getVariable
push 1 "b"
getVariable
push "sort"
callMethod
trace
push "," 1 "pear,Apple,fig,banana"
push "split"
callMethod
storeRegister 1
pop
push 0 reg:1
push "sort"
callMethod
trace
push "n" 0
initArray
setVariable
push 1
storeRegister 2
pop
fill:
push reg:2 75
multiply
push 74
add
push 65537
modulo
storeRegister 2
push 1 "n"
getVariable
push "push"
callMethod
push 200
less2
if fill
push "up"
getVariable
push 1 "n"
getVariable
push "sort"
callMethod
trace
)",
     "var b = [10, 9, 2, 33, 1]; console.log(String(b.sort()));\n"
     "function up(x, y) { return x - y; } function down(x, y) { return y - x; }\n"
     "console.log(String(b.sort(up))); console.log(String(b.sort(down)));\n"
     "console.log(String('pear,Apple,fig,banana'.split(',').sort()));\n"
     "var n = [], r = 1; do { r = (r * 75 + 74) % 65537; } while (n.push(r) < 200);\n"
     "console.log(String(n.sort(up)));\n"},
};
INSTANTIATE_TEST_SUITE_P(Programs, NodeParityTest, ::testing::ValuesIn(kPrograms),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
