// The collections of the builtin library run as whole programs in a fresh VM world over the real
// library. Where Node has the same thing, the snippet is also stripped and run by Node 20 and the
// two outputs must be equal; what Node lacks (vectors, Dictionary, the sort options) is checked
// against the output written beside it. Sorts use unique keys only (ours is not a stable sort).
#include "vm/builtin/testing/ProgramRuns.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A program and the output it must print; null: what Node prints for it.
struct Snippet {
    const char* name;
    const char* source;
    const char* output = nullptr;
};

void PrintTo(const Snippet& s, std::ostream* os) { *os << s.name; }

class CollectionsProgramTest : public ::testing::TestWithParam<Snippet> {};

TEST_P(CollectionsProgramTest, TheVmPrintsWhatNodeOrTheRecordSays) {
    const Snippet& s = GetParam();
    std::string expected = s.output != nullptr ? s.output : "";
    if (s.output == nullptr) {
        ProgramRun node = ProgramRuns::inNode(s.name, s.source);
        ASSERT_TRUE(node.ran) << node.diagnosis;
        expected = node.output;
    }
    ProgramRun vm = ProgramRuns::inVm(s.name, s.source);
    ASSERT_TRUE(vm.ran) << vm.diagnosis << "\n=== output\n" << vm.output;
    EXPECT_EQ(vm.output, expected);
}

// clang-format off
// Holes print as "_", so that a hole and a stored undefined differ in the output.
#define SHOW                                                                                     \
    "function show(a) { var s = []; for (var i = 0; i < a.length; i++) s.push(i in a ? \"\" + a[i] : \"_\"); " \
    "print(a.length, s.join(\" \")); }\n"

const Snippet kArraySnippets[] = {
    {"array_push_pop",
     SHOW "var a = []; print(a.push(1), a.push(2, 3), a.length);\n"
          "print(a.pop(), a.pop(), a.length); show(a);\n"
          "var e = []; print(e.pop(), e.length);\n"
          "var h = [1, 2]; h[5] = 6; print(h.pop(), h.pop()); show(h);\n"},
    {"array_join_tostring",
     "var a = [1, null, undefined, \"x\", 2.5, [3, 4]];\n"
     "print(a.join(), \"|\" + a.join(\"-\") + \"|\", a.join(undefined), a.join(\"\"), String(a));\n"
     "var h = [1]; h[3] = 4; print(h.join(\":\"), h.toString(), [].join(\",\") === \"\");\n"},
    {"array_constructor",
     SHOW "show(new Array(3)); show(new Array(\"3\")); show(new Array(1, 2)); show(new Array());\n"
          "try { new Array(1.5); } catch (e) { print(e instanceof RangeError); }\n"
          "try { new Array(-1); } catch (e) { print(e instanceof RangeError); }\n"},
    {"array_length",
     SHOW "var a = [1, 2, 3, 4]; a.length = 2; show(a); a.length = 5; show(a);\n"
          "var b = []; b[4] = 1; show(b); b.length = 0; show(b);\n"},
    {"array_sort_default",
     SHOW "show([10, 9, 1, 100].sort()); show([\"b\", \"a\", \"C\", \"B\"].sort());\n"
          "var m = [5, undefined, 2]; m[4] = 1; m.length = 6; show(m.sort());\n"},
    {"array_sort_comparator",
     SHOW "show([3, 1, 2, 10].sort(function (x, y) { return x - y; }));\n"
          "show([3, 1, 2, 10].sort(function (x, y) { return y - x; }));\n"
          "var objs = [{k: 3}, {k: 1}, {k: 2}];\n"
          "print(objs.sort(function (x, y) { return x.k - y.k; }).map(function (o) { return o.k; }).join());\n"},
    {"array_splice",
     SHOW "var a = [1, 2, 3, 4, 5]; show(a.splice(1, 2)); show(a);\n"
          "a = [1, 2, 3, 4, 5]; show(a.splice(1, 1, \"x\", \"y\")); show(a);\n"
          "a = [1, 2, 3, 4, 5]; show(a.splice(-2)); show(a);\n"
          "a = [1, 2, 3]; show(a.splice(1, 0, 9)); show(a);\n"
          "a = [1, 2, 3]; show(a.splice(5, 1)); show(a);\n"
          "a = [1, 2, 3]; show(a.splice(0, -1, 7)); show(a);\n"},
    {"array_callbacks",
     "var a = [1, 2, 3, 4];\n"
     "print(a.map(function (x, i) { return x * 10 + i; }).join());\n"
     "print(a.filter(function (x) { return x % 2 == 0; }).join());\n"
     "var seen = []; a.forEach(function (x, i, arr) { seen.push(x + \"@\" + i + \"/\" + arr.length); });\n"
     "print(seen.join());\n"
     "print(a.some(function (x) { return x > 3; }), a.some(function (x) { return x > 4; }));\n"
     "print(a.every(function (x) { return x > 0; }), a.every(function (x) { return x > 1; }));\n"
     "var o = {f: 2}; print(a.map(function (x) { return x * this.f; }, o).join());\n"},
    {"array_index_of",
     "var a = [1, \"1\", 2, 1, 0 / 0];\n"
     "print(a.indexOf(1), a.indexOf(\"1\"), a.indexOf(1, 1), a.indexOf(1, -2), a.indexOf(3), a.indexOf(0 / 0));\n"
     "print(a.lastIndexOf(1), a.lastIndexOf(1, 2), a.lastIndexOf(1, -3), a.lastIndexOf(\"x\"));\n"},
    {"array_concat_slice_reverse",
     SHOW "var a = [1, 2]; var b = a.concat(3, [4, 5], [[6]]); show(b); show(a);\n"
          "var h = [1]; h[2] = 3; show(h.concat([7]));\n"
          "var s = [1, 2, 3, 4, 5]; show(s.slice(1, 3)); show(s.slice(-2)); show(s.slice(3, 1)); show(s.slice());\n"
          "show([1, 2, 3].reverse()); var r = [1, 2]; r[3] = 4; show(r.reverse());\n"},
    {"array_shift_unshift",
     SHOW "var a = [1, 2, 3]; print(a.shift()); show(a); print(a.unshift(7, 8)); show(a);\n"
          "var e = []; print(e.shift(), e.length, e.unshift(), e.length);\n"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Array, CollectionsProgramTest, ::testing::ValuesIn(kArraySnippets),
                         [](const auto& info) { return std::string(info.param.name); });

// clang-format off
// Prints the error's class and id, or "ok" when f throws nothing.
#define TRY                                                                                      \
    "function tryIt(f) { try { f(); print(\"ok\"); } catch (e) { "                                \
    "print(e instanceof RangeError ? \"RangeError\" : e instanceof TypeError ? \"TypeError\" : "    \
    "e instanceof ReferenceError ? \"ReferenceError\" : e instanceof ArgumentError ? \"ArgumentError\" : \"Error\", " \
    "e.errorID); } }\n"
// clang-format on

// clang-format off
const Snippet kArrayOptions[] = {
    {"array_sort_options",
     "var a = [10, 9, 1, 100];\n"
     "print(a.sort(Array.NUMERIC).join(), a.sort(Array.NUMERIC | Array.DESCENDING).join(), a.sort(Array.DESCENDING).join());\n"
     "print([\"b\", \"a\", \"C\", \"B2\"].sort(Array.CASEINSENSITIVE).join());\n"
     "var r = [30, 10, 20]; print(r.sort(Array.RETURNINDEXEDARRAY).join(), r.join());\n"
     "print([\"x\", \"x\"].sort(Array.UNIQUESORT), [\"x\", \"y\"].sort(Array.UNIQUESORT).join());\n"
     "print([3, 1, 2].sort(function (x, y) { return y - x; }, Array.DESCENDING).join());\n"
     "print(Array.CASEINSENSITIVE, Array.DESCENDING, Array.UNIQUESORT, Array.RETURNINDEXEDARRAY, Array.NUMERIC, Array.length);\n",
     "1,9,10,100 100,10,9,1 9,100,10,1\na,b,B2,C\n1,2,0 30,10,20\n0 x,y\n1,2,3\n1 2 4 8 16 1\n"},
    {"array_sort_on",
     "var a = [{n: \"b\", v: 2}, {n: \"a\", v: 10}, {n: \"c\", v: 1}];\n"
     "function names(x) { return x.map(function (o) { return o.n; }).join(); }\n"
     "print(names(a.sortOn(\"n\")), names(a.sortOn(\"v\")), names(a.sortOn(\"v\", Array.NUMERIC)));\n"
     "print(names(a.sortOn([\"v\"], [Array.NUMERIC | Array.DESCENDING])));\n",
     "a,b,c c,a,b c,b,a\na,b,c\n"},
    {"array_numeric_sort_of_undefined",
     TRY "tryIt(function () { [1, undefined].sort(Array.NUMERIC); });\n"
         "tryIt(function () { [1, \"x\"].sort(Array.NUMERIC); });\n"
         "print([\"10\", \"9\"].sort(Array.NUMERIC).join());\n",
     "TypeError 1034\nTypeError 1034\n9,10\n"},
};
// clang-format on

// clang-format off
// The program world runs current content: concat appends each item (bugzilla 504525) and map
// answers its vector (574600).
const Snippet kVectors[] = {
    {"vector_construct_and_convert",
     "var v = new Vector.<int>(3, true); print(v.length, v.fixed, v.join());\n"
     "var u = new Vector.<uint>(); u.push(-1, 2.7); print(u.join(), u.length);\n"
     "var d = new Vector.<Number>(); d.push(\"x\", \"1.5\", 2); print(d.join());\n"
     "var c = Vector.<int>([1, \"2\", 3.7]); print(c.join(), c.length);\n"
     "var s = new Vector.<String>(); s.push(1, null); print(s.join(\"|\"), s.toString());\n"
     "var o = new Vector.<*>(2); print(o.join(\"-\"));\n",
     "3 true 0,0,0\n4294967295,2 2\nNaN,1.5,2\n1,2,3 3\n1|null 1,null\nnull-null\n"},
    {"vector_push_pop_shift",
     "var v = new Vector.<int>(); print(v.push(1, 2, 3), v.unshift(0), v.join());\n"
     "print(v.pop(), v.shift(), v.join(), v.length);\n"
     "v.insertAt(1, 9); v.insertAt(-1, 8); v.insertAt(99, 7); print(v.join());\n"
     "print(v.removeAt(0), v.removeAt(-1), v.join());\n"
     "var d = new Vector.<Number>(); print(d.pop(), d.shift(), new Vector.<*>().pop());\n"
     "v.length = 1; print(v.join()); v.length = 3; print(v.join());\n",
     "3 4 0,1,2,3\n3 0 1,2 2\n1,9,8,2,7\n1 7 9,8,2\n0 0 undefined\n9\n9,0,0\n"},
    {"vector_fixed_errors",
     TRY "var v = new Vector.<int>(3, true);\n"
         "tryIt(function () { v.push(1); }); tryIt(function () { v.pop(); }); tryIt(function () { v.shift(); });\n"
         "tryIt(function () { v.unshift(1); }); tryIt(function () { v.length = 4; }); tryIt(function () { v.insertAt(0, 1); });\n"
         "tryIt(function () { v.removeAt(0); }); tryIt(function () { v.splice(0, 1); }); tryIt(function () { v.splice(0, 1, 5); });\n"
         "tryIt(function () { v[2] = 4; }); tryIt(function () { v[3] = 4; }); tryIt(function () { return v[3]; });\n"
         "v.fixed = false; v.push(7); print(v.join());\n"
         "var w = new Vector.<int>(); tryIt(function () { w[1] = 1; }); tryIt(function () { w[0] = 1; });\n"
         "tryIt(function () { w.removeAt(5); }); tryIt(function () { new Vector.<int>(1, true, 3); });\n"
         "tryIt(function () { Vector.<int>(1); }); tryIt(function () { Vector.<int>(); });\n"
         "tryIt(function () { new Vector.<int>(-1); }); tryIt(function () { new Vector(); });\n",
     "RangeError 1126\nRangeError 1126\nRangeError 1126\nRangeError 1126\nRangeError 1126\nRangeError 1126\n"
     "RangeError 1126\nRangeError 1126\nok\nok\nRangeError 1125\nRangeError 1125\n5,0,4,7\n"
     "RangeError 1125\nok\nRangeError 1125\nArgumentError 1063\nTypeError 1034\nArgumentError 1112\n"
     "Error 1000\nTypeError 1007\n"},
    {"vector_search_slice_splice",
     "var v = Vector.<int>([5, 6, 7, 6, 5]);\n"
     "print(v.indexOf(6), v.indexOf(6, 2), v.indexOf(6, -2), v.indexOf(\"6\"), v.indexOf(9));\n"
     "print(v.lastIndexOf(6), v.lastIndexOf(6, 2), v.lastIndexOf(5, -2), v.lastIndexOf(9));\n"
     "print(v.slice(1, 3).join(), v.slice(-2).join(), v.slice(3, 1).length, v.slice().join());\n"
     "var r = v.splice(1, 2, 0, 0, 0); print(r.join(), v.join());\n"
     "r = v.splice(-2); print(r.join(), v.join());\n"
     "r = v.splice(1, 0, 4); print(r.length, v.join());\n",
     "1 3 3 -1 -1\n3 1 0 -1\n6,7 6,5 0 5,6,7,6,5\n6,7 5,0,0,0,6,5\n6,5 5,0,0,0\n0 5,4,0,0,0\n"},
    {"vector_callbacks_and_sort",
     "var v = Vector.<int>([3, 1, 2]);\n"
     "print(v.filter(function (x) { return x > 1; }).join(), v.map(function (x) { return x * 2; }));\n"
     "var seen = []; v.forEach(function (x, i) { seen.push(i + \":\" + x); }); print(seen.join());\n"
     "print(v.some(function (x) { return x == 2; }), v.every(function (x) { return x > 1; }), v.every(function (x) { return 1; }));\n"
     "print(v.sort(function (a, b) { return a - b; }).join(), v.reverse().join(), v.sort(Array.DESCENDING).join());\n"
     "var s = Vector.<String>([\"b\", \"a\"]); print(s.sort(0).join());\n"
     "var c = Vector.<int>([1]).concat(Vector.<int>([2]), Vector.<int>([3])); print(c.join());\n"
     "var keys = []; for (var k in v) keys.push(k); print(keys.join());\n",
     "3,2 6,2,4\n0:3,1:1,2:2\ntrue false false\n1,2,3 3,2,1 3,2,1\na,b\n1,2,3\n0,1,2\n"},
    // Elements of a vector of a class, read by number: typed by the element class where compiled.
    {"vector_of_a_class_elements",
     "class P { x: int = 0; constructor(x: int) { this.x = x; } twice(): int { return 2 * this.x; } }\n"
     "function sum(v: Vector.<P>): int { var s: int = 0; for (var i: int = 0; i < v.length; i++) s += v[i].x + v[i].twice(); return s; }\n"
     "function at(v: Vector.<P>, i: Number): String { var p = v[i]; return p == null ? \"null\" : String(p.x); }\n"
     "var v = new Vector.<P>(); v.push(new P(1), new P(2), null); v.length = 2;\n"
     "print(sum(v), at(v, 0), at(v, 1.0)); v.push(null); print(at(v, 2), v[\"1\"].x);\n"
     "try { v[0].x = v[2].x; } catch (e) { print(e.errorID); }\n",
     "9 1 2\nnull 2\n1009\n"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Vector, CollectionsProgramTest, ::testing::ValuesIn(kVectors),
                         [](const auto& info) { return std::string(info.param.name); });

// clang-format off
// Object keys by identity (an equal object is another key), strong and weak tables alike; a
// dictionary's toJSON, on its prototype, answers its name and leaves "toJSON" free as a key.
const Snippet kDictionaries[] = {
    {"dictionary_keys",
     "import zorvel.utils.Dictionary;\n"
     "for (var weak = 0; weak < 2; weak++) {\n"
     "    var d = new Dictionary(weak == 1);\n"
     "    var a = {name: \"a\"}; var b = {name: \"b\"};\n"
     "    d[a] = 1; d[b] = 2; d[\"a\"] = 3; d[5] = 4;\n"
     "    print(d[a], d[b], d[\"a\"], d[5], d[\"5\"], d[{name: \"a\"}]);\n"
     "    print(delete d[a], delete d[{}], d[a], a in d, b in d);\n"
     "    var names = [];\n"
     "    for (var k in d) names.push(typeof k == \"object\" ? \"obj:\" + k.name : \"key:\" + k);\n"
     "    names.sort();\n"
     "    print(names.join());\n"
     "    print(d.toJSON(\"\"), JSON.stringify({d: d}));\n"
     "    d[\"toJSON\"] = 6;\n"
     "    print(d[\"toJSON\"], delete d[\"toJSON\"], typeof d.toJSON);\n"
     "    var n = 0; for (var k2 in d) n++;\n"
     "    print(n);\n"
     "}\n",
     "1 2 3 4 4 undefined\ntrue true undefined false true\nkey:5,key:a,obj:b\nDictionary {\"d\":\"Dictionary\"}\n6 true function\n3\n"
     "1 2 3 4 4 undefined\ntrue true undefined false true\nkey:5,key:a,obj:b\nDictionary {\"d\":\"Dictionary\"}\n6 true function\n3\n"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Dictionary, CollectionsProgramTest, ::testing::ValuesIn(kDictionaries),
                         [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(ArrayOptions, CollectionsProgramTest, ::testing::ValuesIn(kArrayOptions),
                         [](const auto& info) { return std::string(info.param.name); });

// clang-format off
// String's methods beside Node: positions past either end, negative, NaN, fractional and
// undefined (undefined is the end for slice, substr and substring, 0 elsewhere), 16-bit text
// and an astral pair counted as two units, and receivers reached through a variable's method.
const Snippet kStrings[] = {
    {"string_length_and_chars",
     "var nan = 0 / 0;\n"
     "var s = \"h\\u00e9llo\\u20ac\" + String.fromCharCode(0xd83d, 0xde00);\n"
     "print(s.length, \"\".length, s.charAt(1), s.charAt(-1) === \"\", s.charAt(99) === \"\", s.charAt(1.9), s.charAt());\n"
     "print(s.charCodeAt(1), s.charCodeAt(5), s.charCodeAt(6), s.charCodeAt(7), s.charCodeAt(8), s.charCodeAt(-1), s.charCodeAt(nan));\n"
     "print(String.fromCharCode(), String.fromCharCode(104, 105), String.fromCharCode(65601, -1) === \"A\\uffff\", String.fromCharCode(0x20ac) === \"\\u20ac\");\n"
     "print(\"ab\".concat(), \"ab\".concat(1, null, undefined, [2, 3]), s.toString() === s, s.valueOf() === s);\n"},
    {"string_search",
     "var nan = 0 / 0; var s = \"abcabc\";\n"
     "print(s.indexOf(\"b\"), s.indexOf(\"b\", 2), s.indexOf(\"b\", -5), s.indexOf(\"b\", 99), s.indexOf(\"\"), s.indexOf(\"\", 99), s.indexOf(\"x\"));\n"
     "print(s.indexOf(\"c\", nan), s.indexOf(\"c\", 2.7), s.indexOf(), \"undefined\".indexOf(), \"a1\".indexOf(1));\n"
     "print(s.lastIndexOf(\"b\"), s.lastIndexOf(\"b\", 3), s.lastIndexOf(\"b\", 0), s.lastIndexOf(\"a\", -0.5), s.lastIndexOf(\"\"), s.lastIndexOf(\"c\", nan), s.lastIndexOf(\"c\", undefined));\n"
     "print(s.lastIndexOf(\"abc\", 99), s.lastIndexOf(\"abcabcd\"), \"\\u20acx\\u20ac\".lastIndexOf(\"\\u20ac\"), \"\\u20acx\\u20ac\".indexOf(\"x\"));\n"},
    {"string_slices",
     "var nan = 0 / 0; var s = \"abcdef\";\n"
     "print(s.slice(2), s.slice(-2), s.slice(1, -1), s.slice(4, 2) === \"\", s.slice(), s.slice(nan, 3), s.slice(2, undefined), s.slice(-99, 99));\n"
     "print(s.substr(2), s.substr(-2), s.substr(1, 3), s.substr(2, -1) === \"\", s.substr(), s.substr(4, 99), s.substr(1, undefined), s.substr(-99, 2));\n"
     "print(s.substring(2), s.substring(4, 1), s.substring(-3, 2), s.substring(2, 99), s.substring(), s.substring(nan, 2), s.substring(3, undefined), s.substring(1.5, 3.9));\n"
     "var w = \"x\\u20acy\\u20acz\";\n"
     "print(w.slice(1, 4) === \"\\u20acy\\u20ac\", w.substr(3).length, w.substring(4, 0).length);\n"},
    {"string_case_and_compare",
     "print(\"Hello World 123\".toLowerCase(), \"Hello World 123\".toUpperCase(), \"stra\\u00ffe\\u00e9\".toUpperCase() === \"STRA\\u0178E\\u00c9\");\n"
     "print(\"\\u00c9T\\u00c9\".toLowerCase() === \"\\u00e9t\\u00e9\", \"abc\".toLocaleUpperCase(), \"ABC\".toLocaleLowerCase(), \"\".toUpperCase() === \"\");\n"
     "print(\"a\".localeCompare(\"b\"), \"b\".localeCompare(\"a\"), \"abc\".localeCompare(\"abc\"), \"ab\".localeCompare(\"abc\"), \"10\".localeCompare(10));\n"
     "var t = \"x\"; var up = t.toUpperCase; print(typeof up, t.length + t.concat(\"y\").length);\n"},
};
// clang-format on

// clang-format off
// The library's own rules where JavaScript differs: a lastIndexOf start of -1 or less finds
// nothing, substr's negative count counts from the end, localeCompare answers the difference of
// the first differing units, and case mapping is one unit to one unit.
const Snippet kStringRules[] = {
    {"string_library_rules",
     "print(\"abc\".lastIndexOf(\"a\", -1), \"abc\".lastIndexOf(\"a\", -5), \"abc\".lastIndexOf(\"a\", -0.5));\n"
     "print(\"0123456789\".substr(2, -5), \"0123456789\".substr(-4, -8));\n"
     "print(\"a\".localeCompare(\"c\"), \"c\".localeCompare(\"a\"), \"\".localeCompare(), \"x\".localeCompare(undefined));\n"
     "print(\"stra\\u00dfe\".toUpperCase() === \"STRA\\u00dfE\", \"\\u00ff\".toUpperCase().charCodeAt(0));\n"
     "try { String._length(null); } catch (e) { print(e instanceof TypeError, e.errorID); }\n",
     "-1 -1 0\n23456 67\n-2 2 -1 3\ntrue 376\ntrue 1009\n"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(StringRules, CollectionsProgramTest, ::testing::ValuesIn(kStringRules),
                         [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(String, CollectionsProgramTest, ::testing::ValuesIn(kStrings),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
