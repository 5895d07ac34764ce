// The collections of the builtin library run as whole programs: each snippet compiled and run in
// a fresh VM world over the real library, and stripped and run by Node 20; the two outputs must
// be equal. Sorts use unique keys only (ours is not a stable sort).
#include "vm/builtin/testing/ProgramRuns.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Snippet {
    const char* name;
    const char* source;
};

void PrintTo(const Snippet& s, std::ostream* os) { *os << s.name; }

class CollectionsNodeTest : public ::testing::TestWithParam<Snippet> {};

TEST_P(CollectionsNodeTest, TheVmPrintsWhatNodePrints) {
    const Snippet& s = GetParam();
    ProgramRun node = ProgramRuns::inNode(s.name, s.source);
    ASSERT_TRUE(node.ran) << node.diagnosis;
    ProgramRun vm = ProgramRuns::inVm(s.name, s.source);
    ASSERT_TRUE(vm.ran) << vm.diagnosis << "\n=== output\n" << vm.output;
    EXPECT_EQ(vm.output, node.output);
}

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

INSTANTIATE_TEST_SUITE_P(Array, CollectionsNodeTest, ::testing::ValuesIn(kArraySnippets),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
