// The Array and String natives where they go beyond what ECMAScript shares: the sort flags and
// sortOn, version-dependent text of holes, and callbacks that change the array being sorted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ActionRun.h"
#include "core/sdoactions/NativeArrayObject.h"

namespace {

using Lines = std::vector<std::string>;

// b = ["b", "C", "a", "10", "9"] in a frame script of version 7.
const char* kWords = "push \"b\" \"9\" \"10\" \"a\" \"C\" \"b\" 5\ninitArray\nsetVariable\n";

std::string SortWith(const std::string& flags) {
    return std::string(kWords) + "push \"Array\"\ngetVariable\npush \"" + flags +
           "\"\ngetMember\npush 1 \"b\"\ngetVariable\npush \"sort\"\ncallMethod\ntrace\n";
}

TEST(ArraySortTest, Flags) {
    EXPECT_EQ(ActionRun::Lines(7, std::string(kWords) + "push 0 \"b\"\ngetVariable\npush \"sort\"\ncallMethod\ntrace"),
              Lines{"10,9,C,a,b"});
    EXPECT_EQ(ActionRun::Lines(7, SortWith("CASEINSENSITIVE")), Lines{"10,9,a,b,C"});
    EXPECT_EQ(ActionRun::Lines(7, SortWith("DESCENDING")), Lines{"b,a,C,9,10"});
    EXPECT_EQ(ActionRun::Lines(7, SortWith("RETURNINDEXEDARRAY")), Lines{"3,4,1,2,0"});
    // Numeric: the words are NaN and keep their order among themselves.
    EXPECT_EQ(ActionRun::Lines(7, "push 1 10 9 3\ninitArray\nstoreRegister 1\npop\npush \"Array\"\ngetVariable\n"
                                  "push \"NUMERIC\"\ngetMember\npush 1 reg:1\npush \"sort\"\ncallMethod\ntrace"),
              Lines{"1,9,10"});
    // A unique sort that meets equal elements leaves the array and answers 0.
    EXPECT_EQ(ActionRun::Lines(7, "push 2 2 1 3\ninitArray\nstoreRegister 1\npop\npush \"Array\"\ngetVariable\n"
                                  "push \"UNIQUESORT\"\ngetMember\npush 1 reg:1\npush \"sort\"\ncallMethod\ntrace\n"
                                  "push reg:1\ntrace"),
              (Lines{"0", "1,2,2"}));
}

TEST(ArraySortTest, SortOnAField) {
    EXPECT_EQ(ActionRun::Lines(7,
                               "push \"k\" 3 1\ninitObject\npush \"k\" 1 1\ninitObject\npush \"k\" 2 1\ninitObject\n"
                               "push 3\ninitArray\nstoreRegister 1\npop\npush \"k\" 1 reg:1\npush \"sortOn\"\n"
                               "callMethod\npop\npush 0 reg:1\npush \"pop\"\ncallMethod\npush \"k\"\ngetMember\ntrace"),
              Lines{"3"});
}

TEST(ArraySortTest, ComparatorThatEmptiesTheArray) {
    // The callback cuts the array to nothing on every call; the sort finishes on its copy.
    EXPECT_EQ(ActionRun::Lines(7, "push \"a\" 3 2 1 4 5 5\ninitArray\nsetVariable\n"
                                  "defineFunction \"\" \"x\" \"y\" e\npush \"a\"\ngetVariable\npush \"length\" 0\n"
                                  "setMember\npush \"x\"\ngetVariable\npush \"y\"\ngetVariable\nsubtract\nreturn\ne:\n"
                                  "push 1 \"a\"\ngetVariable\npush \"sort\"\ncallMethod\ntrace"),
              Lines{"1,2,3,4,5"});
}

TEST(ArrayTest, HolesAndLength) {
    const char* source = "push \"a\" 0\ninitArray\nsetVariable\npush \"a\"\ngetVariable\npush \"3\" \"x\"\nsetMember\n"
                         "push \"a\"\ngetVariable\npush \"length\"\ngetMember\ntrace\npush \"a\"\ngetVariable\ntrace\n"
                         "push \"a\"\ngetVariable\npush \"length\" 1\nsetMember\npush \"a\"\ngetVariable\ntrace";
    EXPECT_EQ(ActionRun::Lines(7, source), (Lines{"4", "undefined,undefined,undefined,x", "undefined"}));
    EXPECT_EQ(ActionRun::Lines(6, source), (Lines{"4", ",,,x", ""}));
}

// Content of version 6 and older lets a name that only reads as a decimal integer stretch the
// length past it; the name stays a variable of its own. Later content follows ECMAScript.
TEST(ArrayTest, NamesThatReadAsNumbersStretchTheLengthOfOlderContent) {
    struct Case {
        const char* name;
        const char* lengthV6;  // a = [1, 2], then a[name] = "x"
        const char* lengthV7;
    };
    const Case cases[] = {
        {"05", "6", "2"}, {" 7", "8", "2"},  {"+3", "4", "2"},  {"1", "2", "2"},  {"01", "2", "2"}, {"-4", "2", "2"},
        {"5x", "2", "2"}, {"1e1", "2", "2"}, {"0x9", "2", "2"}, {"7 ", "2", "2"}, {"2", "3", "3"},
    };
    for (const Case& c : cases) {
        const std::string source =
            std::string("push \"a\" 2 1 2\ninitArray\nsetVariable\npush \"a\"\ngetVariable\npush \"") + c.name +
            "\" \"x\"\nsetMember\npush \"a\"\ngetVariable\npush \"length\"\ngetMember\ntrace\n"
            "push \"a\"\ngetVariable\npush \"" +
            c.name + "\"\ngetMember\ntrace";
        // The member reads back whichever way it was stored.
        EXPECT_EQ(ActionRun::Lines(6, source), (Lines{c.lengthV6, "x"})) << '"' << c.name << '"';
        EXPECT_EQ(ActionRun::Lines(7, source), (Lines{c.lengthV7, "x"})) << '"' << c.name << '"';
    }
    // A length far past any element makes nothing: it is a number like any other.
    for (const char* name : {"099999999", "16777216", "2147483647"})
        EXPECT_EQ(ActionRun::Lines(
                      6, std::string("push \"a\" 0\ninitArray\nsetVariable\npush \"a\"\ngetVariable\npush \"") + name +
                             "\" 1\nsetMember\npush \"a\"\ngetVariable\npush \"length\"\ngetMember\ntrace"),
                  Lines{std::to_string(std::stoll(name) + 1)})
            << name;
}

struct StringCase {
    const char* call;  // receiver, method and arguments as assembler pushes
    const char* expected;
};

TEST(StringTest, Methods) {
    const StringCase cases[] = {
        {"push 3 1 2 \"h\xc3\xa9llo\"\npush \"substr\"", "\xc3\xa9ll"},
        {"push 1 4 2 \"hello\"\npush \"substring\"", "ell"},
        {"push -1 1 \"hello\"\npush \"slice\"", "o"},
        {"push \"l\" 1 \"hello\"\npush \"lastIndexOf\"", "3"},
        {"push \"z\" 1 \"hello\"\npush \"indexOf\"", "-1"},
        {"push 1 1 \"hello\"\npush \"charAt\"", "e"},
        {"push 0 1 \"A\"\npush \"charCodeAt\"", "65"},
        {"push 0 \"MiXed\"\npush \"toUpperCase\"", "MIXED"},
        {"push 2 \",\" 2 \"a,b,c\"\npush \"split\"", "a,b"},
        {"push \"\" 1 \"abc\"\npush \"split\"", "a,b,c"},
    };
    for (const StringCase& c : cases)
        EXPECT_EQ(ActionRun::Lines(7, std::string(c.call) + "\ncallMethod\ntrace"), Lines{c.expected}) << c.call;
    EXPECT_EQ(ActionRun::Lines(7, "push 105 104 2 \"String\"\ngetVariable\npush \"fromCharCode\"\ncallMethod\ntrace"),
              Lines{"hi"});
    EXPECT_EQ(
        ActionRun::Lines(7, "push \"h\xc3\xa9llo\" \"length\"\ngetMember\ntrace\npush \"ab\" 1 \"String\"\nnewObject\n"
                            "push \"length\"\ngetMember\ntrace\npush \"x\" 1 \"String\"\nnewObject\npush \"y\"\nadd2\n"
                            "trace"),
        (Lines{"5", "2", "xy"}));
}

TEST(ArraySorterTest, SnapshotOfElementsAndIndices) {
    ActionInterpreter in;
    ScriptObject* empty = in.NewArray();
    ArraySorter none(&in, empty, empty, false, {}, ScriptAtom::Undefined(), 0);
    EXPECT_TRUE(none.atoms.empty());
    EXPECT_TRUE(none.indices.empty());
    // Length 3 without element 1: (0, undefined, 2) and indices 0, 1, 2.
    ScriptObject* sparse = in.NewArray();
    sparse->SetElement(&in, 0, in.NewNumber(0));
    sparse->SetElement(&in, 2, in.NewNumber(2));
    ArraySorter sorter(&in, sparse, sparse, false, {}, ScriptAtom::Undefined(), 0);
    ASSERT_EQ(sorter.count, 3);
    EXPECT_EQ(sorter.atoms[0].GetNumber(), 0);
    EXPECT_TRUE(sorter.atoms[1].IsUndefined());
    EXPECT_EQ(sorter.atoms[2].GetNumber(), 2);
    EXPECT_EQ(sorter.indices, (std::vector<int32_t>{0, 1, 2}));
}

TEST(ArraySortTest, SortOnSeveralFieldsWithTheirOptions) {
    // [{a:1,b:"x"}, {a:0,b:"y"}, {a:1,b:"w"}].sortOn(["a","b"], [NUMERIC, DESCENDING]) -> y, x, w
    const char* source =
        "push \"a\" 1 \"b\" \"x\" 2\ninitObject\npush \"a\" 0 \"b\" \"y\" 2\ninitObject\npush \"a\" 1 \"b\" \"w\" 2\n"
        "initObject\npush 3\ninitArray\nstoreRegister 1\npop\npush 2 16 2\ninitArray\npush \"b\" \"a\" 2\ninitArray\n"
        "push 2 reg:1\npush \"sortOn\"\ncallMethod\npop\npush 0 reg:1\npush \"shift\"\ncallMethod\npush \"b\"\n"
        "getMember\ntrace\npush 0 reg:1\npush \"shift\"\ncallMethod\npush \"b\"\ngetMember\ntrace";
    EXPECT_EQ(ActionRun::Lines(7, source), (Lines{"y", "x"}));
}

TEST(TraceTest, UndefinedAndSecrets) {
    EXPECT_EQ(ActionRun::Lines(6, "push undefined\ntrace\npush \"\"\ntrace"), (Lines{"undefined", ""}));
    EXPECT_EQ(ActionRun::Lines(7, "push \"url?ticket=abc123&next=1\"\ntrace"), (Lines{"url?ticket=<Snipped>&next=1"}));
}

}  // namespace
