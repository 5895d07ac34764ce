// Calls of the Math functions and String's character natives in compiled code: the translator
// replaces them by helper calls or inline code. Each program prints in the VM, interpreted and
// compiled, what Node 20 prints, and compiled it enters none of the natives it replaced.
#include "vm/builtin/testing/ProgramRuns.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Snippet {
    const char* name;
    const char* source;
    std::vector<const char*> replaced;     // natives compiled code does not enter ("Math/sqrt")
    std::vector<const char*> called = {};  // natives it still calls
    // Node prints the same; where it does not, the library's own results are the reference
    // (the interpreter's, which calls the natives).
    bool likeNode = true;
};

// A native's name as the world reports it: "Math$.Math/sqrt" for Math's static sqrt; a name
// with its receiver's type already ("Vector.<int>.Vector$int/length") as it stands.
std::string nativeName(const char* member) {
    const std::string text = member;
    if (text.find('.') != std::string::npos) return text;
    const std::string owner = text.substr(0, text.find('/'));
    return owner + "$." + text;
}

void PrintTo(const Snippet& s, std::ostream* os) { *os << s.name; }

class CompiledShortcutProgramTest : public ::testing::TestWithParam<Snippet> {};

TEST_P(CompiledShortcutProgramTest, CompiledCodePrintsWhatTheNativesPrint) {
    const Snippet& s = GetParam();
    ProgramRun interpreted = ProgramRuns::inVm(s.name, s.source, kRunInterpretOnly);
    ASSERT_TRUE(interpreted.ran) << interpreted.diagnosis << "\n=== output\n" << interpreted.output;
    // Compared with each other only, two runs that print nothing would agree.
    ASSERT_FALSE(interpreted.output.empty());
    if (s.likeNode) {
        ProgramRun node = ProgramRuns::inNode(s.name, s.source);
        ASSERT_TRUE(node.ran) << node.diagnosis;
        EXPECT_EQ(interpreted.output, node.output);
    }
    ProgramRun compiled = ProgramRuns::inVm(s.name, s.source, kRunCompileAll);
    ASSERT_TRUE(compiled.ran) << compiled.diagnosis << "\n=== output\n" << compiled.output;
    EXPECT_EQ(compiled.output, interpreted.output);
    std::string entered;
    for (const std::string& n : compiled.nativesEntered) entered += n + " ";
    for (const char* member : s.replaced) {
        const std::string n = nativeName(member);
        // Interpreted, the program calls the native; compiled, the shortcut stands in for it.
        EXPECT_EQ(interpreted.nativesEntered.count(n), 1u) << n << " not entered interpreted; all: " << [&] {
            std::string all;
            for (const std::string& e : interpreted.nativesEntered) all += e + " ";
            return all;
        }();
        EXPECT_EQ(compiled.nativesEntered.count(n), 0u) << n << " entered; all: " << entered;
    }
    for (const char* member : s.called) {
        const std::string n = nativeName(member);
        EXPECT_EQ(compiled.nativesEntered.count(n), 1u) << n << " not entered; all: " << entered;
    }
}

// Edge values where the forms differ: signed zeros (shown by 1 / x), NaN, the infinities, half-way
// cases of round, the int range's ends.
const Snippet kSnippets[] = {
    {"math_unary",
     "function u(x: Number): String {\n"
     "  return Math.acos(x) + ' ' + Math.asin(x) + ' ' + Math.atan(x) + ' ' + Math.ceil(x) + ' ' + Math.cos(x) + ' ' "
     "+\n"
     "         Math.exp(x) + ' ' + Math.floor(x) + ' ' + Math.log(x) + ' ' + Math.sin(x) + ' ' + Math.sqrt(x) + ' ' +\n"
     "         Math.tan(x) + ' ' + Math.abs(x);\n"
     "}\n"
     "function z(x: Number): String { return (1 / Math.ceil(x)) + ' ' + (1 / Math.floor(x)) + ' ' + (1 / Math.abs(x)) "
     "+ ' ' + (1 / Math.sqrt(x)); }\n"
     "var xs = [0, -0, 0.5, -0.5, 1, -1, 2, -0.25, 1e300, 1 / 0, -1 / 0, 0 / 0];\n"
     "for (var i = 0; i < xs.length; i++) print(u(xs[i]), z(xs[i]));\n",
     {"Math/acos", "Math/asin", "Math/atan", "Math/ceil", "Math/cos", "Math/exp", "Math/floor", "Math/log", "Math/sin",
      "Math/sqrt", "Math/tan", "Math/abs"}},
    {"math_round",
     "function r(x: Number): Number { return Math.round(x); }\n"
     "var xs = [0.49999999999999994, 0.5, -0.5, 2.5, -2.5, 4503599627370497, -4503599627370497, 1.5, -1.5, 0 / 0, 1 / "
     "0];\n"
     "for (var i = 0; i < xs.length; i++) print(r(xs[i]));\n",
     {"Math/round"}},
    // The library rounds every value in (-0.5, 0] to +0, as its own rules say; Node keeps -0.
    {"math_round_signed_zeros",
     "function r(x: Number): Number { return Math.round(x); }\n"
     "print(1 / r(-0.4), 1 / r(-0.5), 1 / r(-0), 1 / r(0.4), 1 / r(0));\n",
     {"Math/round"},
     {},
     false},
    {"math_binary",
     "function a(y: Number, x: Number): Number { return Math.atan2(y, x); }\n"
     "function p(x: Number, y: Number): Number { return Math.pow(x, y); }\n"
     "print(a(0, -0), a(-0, -0), 1 / a(-0, 0), a(1, 0), a(-1, -1 / 0), a(1 / 0, 1 / 0), a(0 / 0, 1));\n"
     "print(p(2, 10), p(0 / 0, 0), p(1, 1 / 0), p(-8, 1 / 3), p(-0, -1), p(0, -1), p(2, -1074), p(-2, 3), p(10, "
     "30));\n",
     {"Math/atan2", "Math/pow"}},
    // Compiled, two numeric arguments call the two-argument forms "_min" and "_max" the verifier
    // puts in their place (inline for ints); the interpreter looks the name up.
    {"math_min_max_of_ints",
     "function lo(a: int, b: int): Number { return Math.min(a, b); }\n"
     "function hi(a: int, b: int): Number { return Math.max(a, b); }\n"
     "var ps = [[1, 2], [2, 1], [-5, -5], [-2147483648, 2147483647], [2147483647, -2147483648], [0, -1]];\n"
     "for (var i = 0; i < ps.length; i++) print(lo(ps[i][0], ps[i][1]), hi(ps[i][0], ps[i][1]));\n",
     {"Math/min", "Math/max"}},
    // Number arguments keep the natives: NaN and the signed zeros are theirs to order.
    {"math_min_max_of_numbers",
     "function lo(a: Number, b: Number): Number { return Math.min(a, b); }\n"
     "function hi(a: uint, b: Number): Number { return Math.max(a, b); }\n"
     "print(lo(1.5, 2), hi(1, 2.5), lo(0 / 0, 1), hi(1, 0 / 0), 1 / lo(0, -0), 1 / hi(0, -0));\n",
     {},
     {"Math/_min", "Math/_max"}},
    // An untyped argument, or another count than two, keeps the method the name binds to.
    {"math_min_max_of_others",
     "function lo(a, b: int): Number { return Math.min(a, b); }\n"
     "function hi(a: int, b: int, c: int): Number { return Math.max(a, b, c); }\n"
     "print(lo(3, 2), lo('1', 2), lo(0 / 0, 1), hi(1, 3, 2), hi(-1, -3, -2), Math.max(4));\n",
     {},
     {"Math/min", "Math/max"}},
    // isNaN of a Number compares it with itself; of a Number made from an int it is false.
    {"is_nan",
     "function n(x: Number): Boolean { return isNaN(x); }\n"
     "function i(x: int): Boolean { return Object._isNaN(x); }\n"
     "function u(x: uint): Boolean { return Object._isNaN(x); }\n"
     "print(n(0 / 0), n(0), n(-0), n(1 / 0), n(-1 / 0), n(1.5), n(Number.MIN_VALUE), n(Number('x')));\n"
     "print(i(0), i(-2147483648), u(4294967295), Object._isNaN(0 / 0));\n",
     {"Object/_isNaN"},
     {},
     false},
    // A character read compared with a constant, inside and past the end of the text, in both
    // orders; an int beside a uint; Strings by their texts.
    {"character_comparisons",
     "function codes(s: String, i: int): String {\n"
     "  var c: Number = String._charCodeAt(s, i);\n"
     "  return [String._charCodeAt(s, i) == 98, 98 == String._charCodeAt(s, i), String._charCodeAt(s, i) != 0, "
     "String._charCodeAt(s, i) == 0,\n"
     "          0 < String._charCodeAt(s, i), String._charCodeAt(s, i) > 0, 1 <= String._charCodeAt(s, i), "
     "String._charCodeAt(s, i) >= 1,\n"
     "          String._charCodeAt(s, i) < 0, String._charCodeAt(s, i) <= -1, String._charCodeAt(s, i) < 99, 97 < "
     "String._charCodeAt(s, i),\n"
     "          String._charCodeAt(s, i) >= 0, c > 97].join(' ');\n"
     "}\n"
     "function chars(s: String, i: uint, n: Number): String {\n"
     "  return [String._charAt(s, i) == 'b', 'b' == String._charAt(s, i), String._charAt(s, i) != 'b', "
     "String._charAt(s, i) < 'b', 'a' < String._charAt(s, i),\n"
     "          String._charAt(s, i) <= 'a', String._charAt(s, n) === 'c', String._charAt(s, i) == '', "
     "String._charAt(s, i) == 'bc'].join(' ');\n"
     "}\n"
     "function mixed(a: int, b: uint): String { return [a == b, a < b, b < a, a <= b, b <= a, a > b].join(' '); }\n"
     "function texts(a: String, b: String): String { return [a == b, a === b, a != b].join(' '); }\n"
     "function nulls(a: String): String { return [a == null, null == a, a === null, a != null].join(' '); }\n"
     "for (var i: int = -1; i < 4; i++) print(codes('ab\\u00e9', i), '|', chars('abc', i, i + 0.5));\n"
     "print(mixed(-1, 4294967295), mixed(5, 5), mixed(2147483647, 2147483648), mixed(0, 0), mixed(-2147483648, 0));\n"
     "print(texts('ab', 'a' + 'b'), texts(null, null), texts(null, 'null'), texts('x', 'y'));\n"
     "print(nulls(null), nulls('null'), nulls(''));\n",
     {"String/_charCodeAt", "String/_charAt"},
     {},
     false},
    {"string_characters",
     "function code(s: String, i: int): Number { return s.charCodeAt(i); }\n"
     "function codeAt(s: String, i: Number): Number { return s.charCodeAt(i); }\n"
     "function ch(s: String, i: uint): String { return s.charAt(i); }\n"
     "function chAt(s: String, i: Number): String { return s.charAt(i); }\n"
     "function len(s: String): int { return s.length; }\n"
     "var s = 'ab\\u00e9\\u4e2d';\n"
     "print(code(s, 0), code(s, 3), code(s, 4), code(s, -1), codeAt(s, 1.9), codeAt(s, 0 / 0), codeAt(s, 1 / 0), "
     "codeAt(s, -0.5));\n"
     "print('[' + ch(s, 1) + ']', '[' + ch(s, 9) + ']', '[' + chAt(s, 2.5) + ']', '[' + chAt(s, -1) + ']', '[' + "
     "chAt(s, 0 / 0) + ']');\n"
     "print(len(s), len(''), len('x'));\n",
     {"String/_charCodeAt", "String/_charAt", "String/_length"}},
    {"string_from_char_code",
     "function fromInt(c: int): String { return String.fromCharCode(c); }\n"
     "function fromNumber(c: Number): String { return String.fromCharCode(c); }\n"
     "function codes(s: String): String {\n"
     "  var out: Array = [];\n"
     "  for (var i: int = 0; i < s.length; i++) out.push(s.charCodeAt(i));\n"
     "  return out.join(' ');\n"
     "}\n"
     "print(codes(fromInt(65) + fromInt(0x10041) + fromInt(-1) + fromInt(0) + fromInt(-2147483648) + fromInt(127) + "
     "fromInt(128)));\n"
     "print(codes(fromNumber(66.9) + fromNumber(-0.5) + fromNumber(0 / 0) + fromNumber(1 / 0) + "
     "fromNumber(4294967361) + fromNumber(-4294967231) + fromNumber(1e20)));\n",
     {"String/fromCharCode"}},
    // Several codes, more than the native converts on the stack, and a code whose conversion
    // throws (after the others, past the stack's count too).
    {"string_from_char_codes_native",
     "var many: Array = [];\n"
     "for (var i: int = 0; i < 100; i++) many.push(65 + i % 26);\n"
     "var text: String = String.fromCharCode.apply(null, many);\n"
     "print(String.fromCharCode(72, 105, 0x10021), text.length, text.substring(0, 30));\n"
     "var bad: Object = {valueOf: function (): Number { throw new Error('no code'); }};\n"
     "for (var k: int = 0; k < 3; k++) {\n"
     "  try { String.fromCharCode(65, bad); } catch (e) { print(e.message); }\n"
     "  many.push(bad);\n"
     "  try { String.fromCharCode.apply(null, many); } catch (e) { print(e.message, many.length); }\n"
     "}\n",
     {},
     {"String/fromCharCode"}},
    // Node has no vectors: the interpreted natives are the reference.
    {"vector_lengths",
     "function n(v: Vector.<int>): uint { return v.length; }\n"
     "function d(v: Vector.<Number>): uint { return v.length; }\n"
     "function s(v: Vector.<String>): uint { return v.length; }\n"
     "function grow(v: Vector.<int>): String { var a: uint = v.length; v.push(1); v.push(2); return a + ' ' + "
     "v.length; }\n"
     "var vi = new Vector.<int>(3); var vd = new Vector.<Number>(); var vs = new Vector.<String>(2);\n"
     "print(n(vi), d(vd), s(vs), grow(vi), n(vi));\n",
     {"Vector.<int>.Vector$int/length", "Vector.<Number>.Vector$double/length", "Vector.<*>.Vector$object/length"},
     {},
     false},
    // push on a receiver the compiler knows to be an Array or a vector calls the class's own
    // native with the arguments as they stand; an untyped receiver finds the prototype's function.
    {"push_on_typed_receivers",
     "class Bag { var items: Array = []; function add(x): uint { return this.items.push(x, x); } }\n"
     "function fill(n: int): String {\n"
     "  var a: Array = []; var v: Vector.<int> = new Vector.<int>(); var u = []; var b = new Bag();\n"
     "  for (var i: int = 0; i < n; i++) { a.push(i); v.push(i * 2, '3'); u.push(i); b.add(i); }\n"
     "  return a.push() + ' ' + a.push(1.5, 'x', null) + ' ' + a + ' ' + v.push(7) + ' ' + v + ' ' + u + ' ' + "
     "b.items;\n"
     "}\n"
     "print(fill(3));\n",
     {},
     {"Array.Array/push", "Vector.<int>.Vector$int/push"},
     false},
};

INSTANTIATE_TEST_SUITE_P(Shortcuts, CompiledShortcutProgramTest, ::testing::ValuesIn(kSnippets),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
