// The Array and String natives where they go beyond what ECMAScript shares: the sort flags and
// sortOn, version-dependent text of holes, and callbacks that change the array being sorted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ActionRun.h"
#include "CollectedRounds.h"
#include "LegacyCode.h"
#include "MoviePlay.h"
#include "core/sdoactions/LegacyNatives.h"
#include "core/sdoactions/NativeArrayObject.h"
#include "core/sdoactions/NativeSharedObject.h"
#include "core/sdoactions/NativeStringObject.h"
#include "core/splay/ScriptThread.h"

namespace {

using Lines = std::vector<std::string>;

// A construct call of a native onto the receiver, with one argument.
NativeCallInfo ConstructOnto(ActionInterpreter& in, NativeProc proc, int32_t id, ScriptObject* receiver,
                             ScriptAtom* argument) {
    NativeCallInfo call;
    call.player = &in;
    call.argc = 1;
    call.args = argument;
    call.construct = true;
    call.thisAtom = ScriptAtom::FromObjectPtr(receiver);
    call.methodId = id;
    proc(&in, &call);
    return call;
}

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
    // The callback cuts the array to nothing on every call; the sort finishes on its copy and
    // writes back only the elements that moved: [5, 4, 1, 2, 3] moves them all, [1, 3, 2] leaves
    // element 0 where it was, so the emptied array does not get it back.
    const std::string sort = "defineFunction \"\" \"x\" \"y\" e\npush \"a\"\ngetVariable\npush \"length\" 0\n"
                             "setMember\npush \"x\"\ngetVariable\npush \"y\"\ngetVariable\nsubtract\nreturn\ne:\n"
                             "push 1 \"a\"\ngetVariable\npush \"sort\"\ncallMethod\ntrace";
    EXPECT_EQ(ActionRun::Lines(7, "push \"a\" 3 2 1 4 5 5\ninitArray\nsetVariable\n" + sort), Lines{"1,2,3,4,5"});
    EXPECT_EQ(ActionRun::Lines(7, "push \"a\" 2 3 1 3\ninitArray\nsetVariable\n" + sort), Lines{"undefined,2,3"});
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

// Rows where the legacy methods part from ECMAScript, or where older content reads differently.
TEST(StringTest, LegacyRulesByVersion) {
    struct Case {
        int32_t version;
        const char* call;  // arguments last to first, their count, the receiver and the method
        const char* expected;
    };
    const Case cases[] = {
        {7, "push 1 5 2 \"abc\"\npush \"substring\"", ""},  // a start past the end zeroes both ends
        {7, "push 0 2 2 \"abc\"\npush \"substring\"", "ab"},
        {7, "push -2 1 \"abcd\"\npush \"substr\"", "cd"},
        {7, "push -1 1 2 \"abcd\"\npush \"slice\"", "bc"},
        {7, "push 0 \"abcd\"\npush \"slice\"", "undefined"},
        {7, "push 0 \"abcd\"\npush \"substring\"", "undefined"},
        {7, "push 0 \"abcd\"\npush \"substr\"", "undefined"},
        {7, "push undefined 1 2 \"abcd\"\npush \"slice\"", "bcd"},
        {7, "push -1 1 \"abc\"\npush \"charAt\"", ""},
        {5, "push 0 1 \"\"\npush \"charCodeAt\"", "0"},
        {6, "push 0 1 \"\"\npush \"charCodeAt\"", "NaN"},
        {7, "push double:4294967297 1 \"ab\"\npush \"charCodeAt\"", "98"},  // the index wraps as a 32-bit integer
        {7, "push 0 \"abc\"\npush \"indexOf\"", "undefined"},
        {7, "push 0 \"abc\"\npush \"lastIndexOf\"", "undefined"},
        {7, "push \"\" 1 \"abc\"\npush \"indexOf\"", "0"},
        {7, "push 5 \"\" 2 \"abc\"\npush \"indexOf\"", "-1"},
        {7, "push undefined \"b\" 2 \"abcb\"\npush \"lastIndexOf\"", "3"},
        {7, "push 9 \"b\" 2 \"abcb\"\npush \"lastIndexOf\"", "3"},
        {7, "push -1 \"a\" 2 \"abcb\"\npush \"lastIndexOf\"", "-1"},
        {7, "push \"abcd\" 1 \"ab\"\npush \"indexOf\"", "-1"},
        {7, "push 0 \"h\xc3\xa9\xd0\xb6\"\npush \"toUpperCase\"", "H\xc3\x89\xd0\x96"},
        {7, "push 0 \"\xc3\x89\xd0\x96Q\"\npush \"toLowerCase\"", "\xc3\xa9\xd0\xb6q"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ActionRun::Lines(c.version, std::string(c.call) + "\ncallMethod\ntrace"), Lines{c.expected})
            << c.version << ": " << c.call;
}

TEST(StringTest, FromCharCodeByVersion) {
    struct Case {
        int32_t version;
        const char* codes;  // last to first, then their count
        const char* expected;
    };
    const Case cases[] = {
        {7, "105 0 104 3", "h"},   // the text ends at the first 0
        {7, "65601 1", "A"},       // the low 16 bits
        {7, "233 1", "\xc3\xa9"},  // one UTF-16 unit
        {5, "105 104 2", "hi"},    // one byte each
        {5, "16706 1", "AB"},      // 0x4142: two bytes, high then low
        {5, "105 0 104 3", "h"},   // a 0 byte ends the bytes too
    };
    for (const Case& c : cases)
        EXPECT_EQ(ActionRun::Lines(c.version, std::string("push ") + c.codes +
                                                  " \"String\"\ngetVariable\npush \"fromCharCode\"\ncallMethod\ntrace"),
                  Lines{c.expected})
            << c.version << ": " << c.codes;
}

// What split makes, as its length and its elements joined by "|".
std::string SplitCall(const char* arguments) {
    return std::string("push ") + arguments +
           "\npush \"split\"\ncallMethod\nstoreRegister 1\npop\npush reg:1 \"length\"\ngetMember\npush \"/\"\n"
           "add2\npush \"|\" 1 reg:1\npush \"join\"\ncallMethod\nadd2\ntrace";
}

// Older movies' timelines split by their own rules; other callers, and later movies, by the current ones.
TEST(StringTest, SplitByTheCallersRules) {
    struct Case {
        const char* arguments;  // last to first, their count and the receiver
        const char* current;
        const char* older;
    };
    const Case cases[] = {
        {"\",\" 1 \"a,b,,c\"", "4/a|b||c", "4/a|b||c"},
        {"2 \",\" 2 \"a,b,,c\"", "2/a|b", "2/a|b"},
        {"\"\" 1 \"abc\"", "3/a|b|c", "1/abc"},
        {"\"--\" 1 \"a--b\"", "2/a|b", "1/a--b"},
        {"\"-\" 1 \"a-\"", "2/a|", "2/a|"},
        {"\",\" 1 \"\"", "1/", "1/"},
        {"\"\" 1 \"\"", "0/", "1/"},
        {"0 \"a,b\"", "1/a,b", "2/a|b"},  // no separator: "," for older movies
        {"undefined 1 \"a,b\"", "1/a,b", "2/a|b"},
        {"0 undefined 2 \"abc\"", "0/", "0/"},  // a limit of 0 leaves nothing
        {"-1 \",\" 2 \"a,b\"", "0/", "0/"},
        {"undefined \",\" 2 \"a,b\"", "2/a|b", "2/a|b"},
    };
    for (int32_t version : {5, 7}) {
        DwzWriter writer(version, SRECT{0, 4000, 0, 4000}, 12 << 8);
        writer.ShowFrame();
        MoviePlay play(writer.Finish(false));
        for (const Case& c : cases) {
            EXPECT_EQ(play.Run("", SplitCall(c.arguments)), Lines{version < 6 ? c.older : c.current})
                << version << ": " << c.arguments;
            // Code of no movie's timeline takes the current rules whatever the version.
            EXPECT_EQ(ActionRun::Lines(version, SplitCall(c.arguments)), Lines{c.current}) << c.arguments;
        }
    }
}

// new String keeps its length as a variable of its own: hidden, not deletable, writable.
TEST(StringTest, ConstructedLengthIsAVariable) {
    const std::string make = "push \"s\" \"h\xc3\xa9llo\" 1 \"String\"\nnewObject\nsetVariable\n";
    EXPECT_EQ(ActionRun::Lines(7, make + "push \"s\"\ngetVariable\npush \"length\"\ngetMember\ntrace\n"
                                         "push \"s\"\ngetVariable\npush \"length\" 9\nsetMember\n"
                                         "push \"s\"\ngetVariable\npush \"length\"\ngetMember\ntrace\n"
                                         "push \"s\"\ngetVariable\npush \"length\"\ndelete\ntrace\n"
                                         "push \"s\"\ngetVariable\ntoString\ntrace\n"
                                         "push \"abc\" \"length\"\ngetMember\ntrace\n"
                                         "push \"x\" 1 \"String\"\ncallFunction\ntypeOf\ntrace"),
              (Lines{"5", "9", "false", "h\xc3\xa9llo", "3", "string"}));
    // toString answers String objects and primitives only; valueOf converts any receiver.
    const std::string borrow = "push \"o\" 0 \"Object\"\nnewObject\nsetVariable\npush \"o\"\ngetVariable\n"
                               "push \"f\" \"String\"\ngetVariable\npush \"prototype\"\ngetMember\n";
    const std::string call = "getMember\nsetMember\npush 0 \"o\"\ngetVariable\npush \"f\"\ncallMethod\ntrace";
    EXPECT_EQ(ActionRun::Lines(7, borrow + "push \"toString\"\n" + call), Lines{"undefined"});
    EXPECT_EQ(ActionRun::Lines(7, borrow + "push \"valueOf\"\n" + call), Lines{"[object Object]"});
}

// A construct call makes String objects only of fresh plain objects and of String objects.
TEST(StringTest, ConstructLeavesOtherReceivers) {
    ActionInterpreter in;
    auto construct = [&](ScriptObject* receiver, const char* text) {
        ScriptAtom argument = in.NewString(text);
        ConstructOnto(in, &StringDispatchProc, kStringConstructor, receiver, &argument);
    };
    const ScriptString* length = in.Intern("length");
    ScriptObject* plain = in.NewObject();
    construct(plain, "ab");
    ASSERT_EQ(plain->m_type, kObjectStringObject);
    ASSERT_NE(plain->FindVariableExact(length), nullptr);
    EXPECT_EQ(plain->FindVariableExact(length)->GetFlags() & (kVarDontEnum | kVarDontDelete),
              kVarDontEnum | kVarDontDelete);
    construct(plain, "xyz");  // re-initialised
    EXPECT_EQ(in.ToString(plain->Primitive()), "xyz");
    EXPECT_EQ(in.ToString(in.GetMember(ScriptAtom::FromObjectPtr(plain), "length")), "3");

    ScriptObject* array = in.NewArray();
    ScriptObject* data = in.NewObject();
    data->m_type = kObjectSharedObjectData;
    ScriptObject* function = in.GetMember(ScriptAtom::FromObjectPtr(in.Global()), "String").GetObject();
    ScriptObject* withData = in.NewObject();
    struct Probe final : ScriptNativeData {};
    withData->SetNativeData(new Probe);
    for (ScriptObject* other : {array, data, function, withData}) {
        const uint8_t type = other->m_type;
        const ScriptVariable* lengthBefore = other->FindVariableExact(length);
        construct(other, "ab");
        EXPECT_EQ(other->m_type, type);
        EXPECT_TRUE(other->Primitive().IsUndefined());
        EXPECT_EQ(other->FindVariableExact(length), lengthBefore);
    }
}

TEST(ArraySorterTest, SnapshotOfElementsAndIndices) {
    ActionInterpreter in;
    ScriptObject* empty = in.NewArray();
    ArraySorter none(&in, empty, empty, false, {}, ScriptAtom::Undefined(), 0);
    EXPECT_EQ(none.Count(), 0u);
    EXPECT_EQ(none.Snapshot().Count(), 0u);
    EXPECT_TRUE(none.Permutation().empty());
    // Length 5 with elements 0 and 2 only: (0, undefined, 2, undefined, undefined) and indices
    // 0 to 4.
    ScriptObject* sparse = in.NewArray();
    sparse->SetElement(&in, 0, in.NewNumber(0));
    sparse->SetElement(&in, 2, in.NewNumber(2));
    sparse->SetLength(&in, 5, true);
    ArraySorter sorter(&in, sparse, sparse, false, {}, ScriptAtom::Undefined(), 0);
    ASSERT_EQ(sorter.Count(), 5u);
    EXPECT_EQ(sorter.Snapshot().At(0).GetNumber(), 0);
    EXPECT_TRUE(sorter.Snapshot().At(1).IsUndefined());
    EXPECT_EQ(sorter.Snapshot().At(2).GetNumber(), 2);
    EXPECT_TRUE(sorter.Snapshot().At(3).IsUndefined());
    EXPECT_TRUE(sorter.Snapshot().At(4).IsUndefined());
    EXPECT_EQ(sorter.Permutation(), (std::vector<uint32_t>{0, 1, 2, 3, 4}));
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

// The array tests below read as the script they run.
using legacycode::Args;
using legacycode::Bool;
using legacycode::CallMethod;
using legacycode::Function;
using legacycode::Get;
using legacycode::New;
using legacycode::Num;
using legacycode::SetMember;
using legacycode::Str;
using legacycode::Trace;
using legacycode::Var;

std::string Arr(std::initializer_list<std::string> values) { return Args(values) + "initArray\n"; }
std::string Undefined() { return "push undefined\n"; }

// Whether the array `a` the program left on the root timeline has element i.
bool HasElement(ActionInterpreter* in, uint32_t i) {
    ScriptObject* a = in->GetMember(ScriptAtom::FromObjectPtr(in->Root()), "a").GetObject();
    return a != nullptr && a->FindOwn(in->Heap().IndexName(i), true) != nullptr;
}

TEST(ArrayTest, ConstructorForms) {
    struct Case {
        const char* name;
        std::string make;  // the value stored in a
        Lines expected;    // a.length, then a.join("|")
        bool hasElement0;
    };
    const Case cases[] = {
        {"new Array(3)", New("Array", {Num(3)}), {"3", "undefined|undefined|undefined"}, false},
        {"new Array(\"3\")", New("Array", {Str("3")}), {"1", "3"}, true},
        {"new Array(2.7)", New("Array", {Num(2.7)}), {"2", "undefined|undefined"}, false},
        {"new Array(-2.7)", New("Array", {Num(-2.7)}), {"4294967294", ""}, false},
        {"new Array(3e9)", New("Array", {"push double:3000000000.0\n"}), {"2147483648", ""}, false},
        {"new Array(NaN)", New("Array", {Get("NaN")}), {"2147483648", ""}, false},
        {"new Array()", New("Array"), {"0", ""}, false},
        {"new Array(1, 2)", New("Array", {Num(1), Num(2)}), {"2", "1|2"}, true},
        {"new Array(true)", New("Array", {Bool(true)}), {"1", "true"}, true},
        {"Array(1, 2)", legacycode::Call("Array", {Num(1), Num(2)}), {"2", "1|2"}, true},
        {"Array(4)", legacycode::Call("Array", {Num(4)}), {"4", "undefined|undefined|undefined|undefined"}, false},
    };
    for (const Case& c : cases) {
        ActionInterpreter in;
        // Lengths past what a join may walk stop it: only the length is read then.
        const bool huge = c.expected[1].empty() && c.expected[0] != "0";
        std::string program = Var("a", c.make) + Trace(Get("a.length"));
        if (!huge) program += Trace(CallMethod("a", "join", {Str("|")}));
        Lines expected = c.expected;
        if (huge) expected.pop_back();
        EXPECT_EQ(ActionRun::Lines(7, program, &in), expected) << c.name;
        EXPECT_EQ(HasElement(&in, 0), c.hasElement0) << c.name;
    }
    // new Array(-1): a number, no elements made, and typeof says "object" for an Array.
    ActionInterpreter in;
    EXPECT_EQ(ActionRun::Lines(7,
                               Var("a", New("Array", {Num(-1)})) + Trace(Get("a.length")) +
                                   Trace(Get("a.length") + "typeOf\n") + Trace(Get("a") + "typeOf\n"),
                               &in),
              (Lines{"4294967295", "number", "object"}));
    EXPECT_FALSE(HasElement(&in, 0));
    EXPECT_FALSE(HasElement(&in, 4294967294u));
}

// Constructing onto a receiver that is already something else does nothing to it.
TEST(ArrayTest, ConstructionOnlyTurnsPlainObjectsIntoArrays) {
    ActionInterpreter in;
    ScriptObject* plain = in.NewObject();
    ScriptObject* array = in.NewArray();
    ScriptObject* function = in.GetMember(ScriptAtom::FromObjectPtr(in.Global()), "Array").GetObject();
    ScriptObject* withData = in.NewObject();
    struct Probe final : ScriptNativeData {};
    withData->SetNativeData(new Probe);
    ScriptAtom three = in.NewNumber(3);
    for (ScriptObject* receiver : {plain, array, function, withData}) {
        const uint8_t typeBefore = receiver->m_type;
        const NativeCallInfo call = ConstructOnto(in, &ArrayDispatchProc, kArrayConstructor, receiver, &three);
        EXPECT_TRUE(call.result.IsUndefined());
        if (receiver == plain) {
            EXPECT_EQ(receiver->m_type, kObjectArray);
            EXPECT_EQ(receiver->GetLength(&in), 3u);
        } else {
            EXPECT_EQ(receiver->m_type, typeBefore);
            EXPECT_EQ(receiver->GetLength(&in), 0u);
        }
    }
}

// Every method on a sparse Array and on a plain object that has a `length` and numbered members:
// the methods read what variables there are; only Arrays have their length kept by assignment.
TEST(ArrayTest, MethodsWorkOnSparseArraysAndOnPlainObjects) {
    const char* methods[] = {"push", "pop",    "concat",   "shift", "unshift", "slice",
                             "join", "splice", "toString", "sort",  "reverse", "sortOn"};
    // a = [] with a[0] = "a", a[2] = "c"; o = {length: 3, 0: "a", 2: "c"} with Array's methods.
    std::string setUp = Var("a", Arr({})) + SetMember("a", "0", Str("a")) + SetMember("a", "2", Str("c")) +
                        Var("o", "push 0\ninitObject\n") + SetMember("o", "length", Num(3)) +
                        SetMember("o", "0", Str("a")) + SetMember("o", "2", Str("c"));
    for (const char* m : methods) setUp += SetMember("o", m, Get(std::string("Array.prototype.") + m));
    struct Case {
        std::string call;  // on the receiver r
        Lines arrayLines;  // the result, then r's elements to its length, then r.length
        Lines objectLines;
    };
    const Case cases[] = {
        {CallMethod("r", "push", {Str("x")}), {"4", "a,undefined,c,x", "4"}, {"4", "a,undefined,c,x", "4"}},
        // Plain objects keep their length.
        {CallMethod("r", "pop", {}), {"c", "a,undefined", "2"}, {"c", "a,undefined,undefined", "3"}},
        {CallMethod("r", "concat", {Arr({Str("y")})}),
         {"a,undefined,c,y", "a,undefined,c", "3"},
         {"a,undefined,c,y", "a,undefined,c", "3"}},
        // The missing element 1 moves down as an undefined element; a plain object keeps its last.
        {CallMethod("r", "shift", {}), {"a", "undefined,c", "2"}, {"a", "undefined,c,c", "3"}},
        {CallMethod("r", "unshift", {Str("x")}), {"4", "x,a,undefined,c", "4"}, {"3", "x,a,undefined", "3"}},
        {CallMethod("r", "slice", {Num(1)}),
         {"undefined,c", "a,undefined,c", "3"},
         {"undefined,c", "a,undefined,c", "3"}},
        {CallMethod("r", "join", {Str("-")}),
         {"a-undefined-c", "a,undefined,c", "3"},
         {"a-undefined-c", "a,undefined,c", "3"}},
        {CallMethod("r", "splice", {Num(1), Num(1), Str("z")}),
         {"undefined", "a,z,c", "3"},
         {"undefined", "a,z,c", "3"}},
        {CallMethod("r", "toString", {}),
         {"a,undefined,c", "a,undefined,c", "3"},
         {"a,undefined,c", "a,undefined,c", "3"}},
        // The missing element sorts as the text "undefined".
        {CallMethod("r", "sort", {}), {"a,c,undefined", "a,c,undefined", "3"}, {"a,c,undefined", "a,c,undefined", "3"}},
        {CallMethod("r", "reverse", {}),
         {"c,undefined,a", "c,undefined,a", "3"},
         {"c,undefined,a", "c,undefined,a", "3"}},
        // Values that are not objects compare by value with the first field's flags.
        {CallMethod("r", "sortOn", {Str("k"), Get("Array.DESCENDING")}),
         {"undefined,c,a", "undefined,c,a", "3"},
         {"undefined,c,a", "undefined,c,a", "3"}},
    };
    const std::string show = Trace(CallMethod("Array.prototype.join", "call", {Get("r")})) + Trace(Get("r.length"));
    for (const Case& c : cases) {
        for (const char* receiver : {"a", "o"}) {
            const std::string program = setUp + Var("r", Get(receiver)) + Trace(c.call) + show;
            EXPECT_EQ(ActionRun::Lines(7, program), receiver[0] == 'a' ? c.arrayLines : c.objectLines)
                << receiver << ": " << c.call;
        }
    }
}

TEST(ArrayTest, MethodsOnAReceiverThatIsNoObjectTraceAnAssertion) {
    for (const char* method : {"push", "pop", "sort", "join"}) {
        const Lines lines =
            ActionRun::Lines(7, Trace(CallMethod(std::string("Array.prototype.") + method, "call", {Num(5), Num(1)})));
        ASSERT_EQ(lines.size(), 2u) << method;
        EXPECT_EQ(lines[0].rfind("Assert failed: ", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find("NativeArrayObject.cpp:"), std::string::npos) << lines[0];
        EXPECT_EQ(lines[1], "undefined") << method;
    }
}

TEST(ArrayTest, SliceAndSpliceBounds) {
    struct Case {
        std::string call;  // on a = [1, 2, 3]
        Lines expected;    // the result, then a
    };
    const Case cases[] = {
        {CallMethod("a", "slice", {Num(-2)}), {"2,3", "1,2,3"}},
        {CallMethod("a", "slice", {Num(2), Num(1)}), {"", "1,2,3"}},
        {CallMethod("a", "slice", {Num(-5), Num(10)}), {"1,2,3", "1,2,3"}},
        {CallMethod("a", "slice", {Num(1), Num(-1)}), {"2", "1,2,3"}},
        {CallMethod("a", "slice", {Undefined(), Num(2)}), {"1,2", "1,2,3"}},
        // ToUInt32 read as signed: 4294967295 is -1.
        {CallMethod("a", "slice", {"push double:4294967295.0\n"}), {"3", "1,2,3"}},
        {CallMethod("a", "splice", {Num(1)}), {"2,3", "1"}},
        {CallMethod("a", "splice", {Num(1), Num(0), Str("v")}), {"", "1,v,2,3"}},
        {CallMethod("a", "splice", {Num(-1), Num(5)}), {"3", "1,2"}},
        {CallMethod("a", "splice", {Num(0), Num(2), Str("x"), Str("y"), Str("z")}), {"1,2", "x,y,z,3"}},
        // What does nothing: no arguments, an undefined start or count, a negative count.
        {CallMethod("a", "splice", {}), {"undefined", "1,2,3"}},
        {CallMethod("a", "splice", {Undefined()}), {"undefined", "1,2,3"}},
        {CallMethod("a", "splice", {Num(1), Undefined()}), {"undefined", "1,2,3"}},
        {CallMethod("a", "splice", {Num(1), Num(-1)}), {"undefined", "1,2,3"}},
        {CallMethod("a", "splice", {Num(1), Num(-1), Str("v")}), {"undefined", "1,2,3"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ActionRun::Lines(7, Var("a", Arr({Num(1), Num(2), Num(3)})) + Trace(c.call) + Trace(Get("a"))),
                  c.expected)
            << c.call;
}

// An element whose text shortens the array ends the join there.
TEST(ArrayTest, JoinReadsTheLengthAgainBeforeEveryElement) {
    const std::string shorten = Function("e", {}, SetMember("a", "length", Num(2)) + Str("x") + "return\n");
    const std::string program = Var("t", "push 0\ninitObject\n") + SetMember("t", "toString", shorten) +
                                Var("a", Arr({Num(1), Get("t"), Num(3), Num(4)})) + Trace(CallMethod("a", "join", {})) +
                                Trace(Get("a.length"));
    EXPECT_EQ(ActionRun::Lines(7, program), (Lines{"1,x", "2"}));
}

TEST(ArrayTest, JoinSeparators) {
    struct Case {
        int32_t version;
        std::string call;  // on a = [1, 2]
        const char* expected;
    };
    const Case cases[] = {
        {7, CallMethod("a", "join", {}), "1,2"},
        {7, CallMethod("a", "join", {Undefined()}), "1undefined2"},
        {6, CallMethod("a", "join", {Undefined()}), "12"},
        {7, CallMethod("a", "join", {Num(0)}), "102"},
        // toString takes no separator.
        {7, CallMethod("a", "toString", {Str(";")}), "1,2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ActionRun::Lines(c.version, Var("a", Arr({Num(1), Num(2)})) + Trace(c.call)), Lines{c.expected})
            << c.version << c.call;
}

// A sort of a(flags) traced, then the array.
std::string SortTraced(std::initializer_list<std::string> values, std::initializer_list<std::string> args) {
    return Var("a", Arr(values)) + Trace(CallMethod("a", "sort", args)) + Trace(Get("a"));
}

TEST(ArraySortTest, FlagsAndResults) {
    struct Case {
        const char* name;
        std::string program;
        Lines expected;
    };
    const Case cases[] = {
        {"strings", SortTraced({Num(3), Num(20), Num(100)}, {}), {"100,20,3", "100,20,3"}},
        {"numeric", SortTraced({Num(3), Num(20), Num(100)}, {Get("Array.NUMERIC")}), {"3,20,100", "3,20,100"}},
        // Mixed pairs compare as strings: "10" < "9", "2" < "9", and 2 < 10 as numbers.
        {"numeric with numeric strings",
         SortTraced({Num(10), Str("9"), Num(2)}, {Get("Array.NUMERIC")}),
         {"2,10,9", "2,10,9"}},
        {"case", SortTraced({Str("b"), Str("A"), Str("a")}, {}), {"A,a,b", "A,a,b"}},
        {"case-insensitive",
         SortTraced({Str("b"), Str("A"), Str("a")}, {Get("Array.CASEINSENSITIVE")}),
         {"a,A,b", "a,A,b"}},
        // Beyond ASCII the case mapping makes e-acute and E-acute equal, both after "f".
        {"case-insensitive beyond ASCII",
         SortTraced({Str("\xc3\xa9"), Str("\xc3\x89"), Str("f")}, {Get("Array.CASEINSENSITIVE")}),
         {"f,\xc3\xa9,\xc3\x89", "f,\xc3\xa9,\xc3\x89"}},
        {"beyond ASCII",
         SortTraced({Str("\xc3\xa9"), Str("\xc3\x89"), Str("f")}, {}),
         {"f,\xc3\x89,\xc3\xa9", "f,\xc3\x89,\xc3\xa9"}},
        // Upper-cased, "_" (95) follows the capitals.
        {"underscore", SortTraced({Str("_a"), Str("b")}, {Get("Array.CASEINSENSITIVE")}), {"b,_a", "b,_a"}},
        {"descending", SortTraced({Str("b"), Str("A"), Str("a")}, {Get("Array.DESCENDING")}), {"b,a,A", "b,a,A"}},
        {"unique with equal elements", SortTraced({Num(1), Num(2), Num(2)}, {Get("Array.UNIQUESORT")}), {"0", "1,2,2"}},
        {"unique", SortTraced({Num(2), Num(1), Num(3)}, {Get("Array.UNIQUESORT")}), {"1,2,3", "1,2,3"}},
        {"indexed", SortTraced({Num(2), Num(1)}, {Get("Array.RETURNINDEXEDARRAY")}), {"1,0", "2,1"}},
        {"indexed descending",
         SortTraced({Num(2), Num(3), Num(1)}, {Get("Array.RETURNINDEXEDARRAY") + Get("Array.DESCENDING") + "bitOr\n"}),
         {"1,0,2", "2,3,1"}},
        {"options after a comparator",
         SortTraced({Num(1), Num(3), Num(2)},
                    {Function("f", {"x", "y"}, Get("x") + Get("y") + "subtract\nreturn\n"), Get("Array.DESCENDING")}),
         {"3,2,1", "3,2,1"}},
        {"undefined", SortTraced({Num(2), Num(1)}, {Undefined()}), {"undefined", "2,1"}},
        {"null", SortTraced({Num(2), Num(1)}, {"push null\n"}), {"undefined", "2,1"}},
        {"string", SortTraced({Num(2), Num(1)}, {Str("x")}), {"undefined", "2,1"}},
        // Answers that are not greater than 0 (a text that is no number, nothing) move nothing.
        {"a comparator answering a text",
         SortTraced({Num(3), Num(1), Num(2)}, {Function("f", {"x", "y"}, Str("x") + "return\n")}),
         {"3,1,2", "3,1,2"}},
        {"a comparator answering nothing",
         SortTraced({Num(3), Num(1), Num(2)}, {Function("f", {"x", "y"}, "")}),
         {"3,1,2", "3,1,2"}},
        {"a comparator that throws",
         SortTraced({Num(3), Num(1), Num(2)}, {Function("f", {"x", "y"}, Str("no") + "throw\n")}),
         {"3,1,2", "3,1,2"}},
    };
    for (const Case& c : cases) EXPECT_EQ(ActionRun::Lines(7, c.program), c.expected) << c.name;
}

// DESCENDING reverses the order the same partitioning gives ascending, equal elements included.
TEST(ArraySortTest, DescendingIsTheExactReverse) {
    const std::string words = Arr({Str("b"), Str("B"), Str("a"), Str("A"), Str("c"), Str("b"), Str("C")});
    const std::string indexed = Get("Array.RETURNINDEXEDARRAY") + Get("Array.CASEINSENSITIVE") + "bitOr\n";
    const Lines lines =
        ActionRun::Lines(7, Var("a", words) + Trace(CallMethod("a", "sort", {indexed})) +
                                Trace(CallMethod("a", "sort", {indexed + Get("Array.DESCENDING") + "bitOr\n"})));
    ASSERT_EQ(lines.size(), 2u);
    std::string reversed;
    for (size_t i = lines[0].size(); i-- > 0;) reversed += lines[0][i];
    EXPECT_EQ(lines[1], reversed);
}

TEST(ArraySortTest, SortOnFieldsAndOptions) {
    // Four objects that show their b: x {a: 2}, y {a: 10}, z {a: 2}, w without a.
    auto item = [](const std::string& fields, int32_t count) {
        return fields + Str("toString") + Get("show") + Num(count + 1) + "initObject\n";
    };
    const std::string setUp =
        Var("show", Function("e", {}, "push \"this\"\ngetVariable\npush \"b\"\ngetMember\nreturn\n")) +
        Var("a",
            Arr({item(Str("a") + Num(2) + Str("b") + Str("x"), 2), item(Str("a") + Num(10) + Str("b") + Str("y"), 2),
                 item(Str("a") + Num(2) + Str("b") + Str("z"), 2), item(Str("b") + Str("w"), 1)}));
    struct Case {
        const char* name;
        std::string args;  // sortOn's arguments as Args gives them
        Lines expected;    // the result, then the array
    };
    const Case cases[] = {
        // As strings "10" < "2" < "undefined"; x and z are equal.
        {"one name", Args({Str("a")}), {"y,x,z,w", "y,x,z,w"}},
        {"one name, numeric", Args({Str("a"), Get("Array.NUMERIC")}), {"x,z,y,w", "x,z,y,w"}},
        // DESCENDING as a number reverses the whole order.
        {"one name, descending", Args({Str("a"), Get("Array.DESCENDING")}), {"w,z,x,y", "w,z,x,y"}},
        // Per field: numeric on a, ties broken on b descending; the whole is not reversed.
        {"names with their options",
         Args({Arr({Str("a"), Str("b")}), Arr({Get("Array.NUMERIC"), Get("Array.DESCENDING")})}),
         {"z,x,y,w", "z,x,y,w"}},
        {"names, one option", Args({Arr({Str("a"), Str("b")}), Get("Array.DESCENDING")}), {"w,z,x,y", "w,z,x,y"}},
        // Options of another count are no options.
        {"names, options of another count",
         Args({Arr({Str("a"), Str("b")}), Arr({Get("Array.NUMERIC")})}),
         {"y,x,z,w", "y,x,z,w"}},
        {"no names", Args({Arr({})}), {"x,y,z,w", "x,y,z,w"}},
        {"unique", Args({Str("a"), Get("Array.UNIQUESORT")}), {"0", "x,y,z,w"}},
        {"indexed", Args({Str("a"), Get("Array.RETURNINDEXEDARRAY")}), {"1,0,2,3", "x,y,z,w"}},
        {"no arguments", Args({}), {"undefined", "x,y,z,w"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            ActionRun::Lines(7, setUp + Trace(c.args + Get("a") + Str("sortOn") + "callMethod\n") + Trace(Get("a"))),
            c.expected)
            << c.name;
}

// A comparison that contradicts itself (here: less, then greater, on every pair of calls) ends
// the sort with every element still there once.
TEST(ArraySortTest, AComparatorThatLiesEnds) {
    const std::string lie = Function("f", {"x", "y"},
                                     Var("n", Get("n") + "increment\n") + Get("n") + Num(2) + "modulo\n" + Num(2) +
                                         "multiply\n" + Num(1) + "subtract\nreturn\n");
    const std::string program = Var("n", Num(0)) + Var("a", Arr({Num(4), Num(6), Num(1), Num(5), Num(2), Num(3)})) +
                                CallMethod("a", "sort", {lie}) + "pop\n" + Trace(Get("a.length")) +
                                Trace(CallMethod("a", "sort", {Get("Array.NUMERIC")}));
    EXPECT_EQ(ActionRun::Lines(7, program), (Lines{"6", "1,2,3,4,5,6"}));
}

// Walks past the element limit stop the script at once (the length alone says 2^32 - 1).
TEST(ArrayTest, AHugeLengthStopsTheScript) {
    const std::string calls[] = {
        CallMethod("a", "sort", {}),          CallMethod("a", "sortOn", {Str("k")}), CallMethod("a", "join", {}),
        CallMethod("a", "toString", {}),      CallMethod("a", "reverse", {}),        CallMethod("a", "slice", {}),
        CallMethod("a", "concat", {}),        CallMethod("a", "splice", {Num(0)}),   CallMethod("a", "shift", {}),
        CallMethod("a", "unshift", {Num(1)}),
    };
    for (const std::string& lengthValue : {std::string("push -1\n"), std::string("push 16777217\n")})
        for (const std::string& call : calls)
            EXPECT_EQ(ActionRun::Lines(7, Var("a", New("Array", {lengthValue})) + Trace(Str("before")) + Trace(call) +
                                              Trace(Str("after"))),
                      Lines{"before"})
                << lengthValue << call;
}

// Past its bound of comparisons a sort stops the script and leaves a permutation behind.
TEST(ArraySorterTest, TheComparisonsAreBounded) {
    ActionInterpreter in;
    ScriptObject* equal = in.NewArray();
    equal->SetLength(&in, 300, true);
    // 300 equal elements take about 300 * 300 / 2 comparisons: each pivot is the first element.
    constexpr uint64_t kEnough = 300 * 301;
    for (const uint64_t bound : {uint64_t{1000}, kEnough}) {
        in.ResumeScripts();
        ArraySorter sorter(&in, equal, equal, false, {}, ScriptAtom::Undefined(), 0, bound);
        sorter.QuickSort(0, sorter.Count() - 1);
        EXPECT_EQ(sorter.Abandoned(), bound < kEnough) << bound;
        EXPECT_EQ(in.ScriptStopped(), sorter.Abandoned()) << bound;
        std::vector<uint32_t> order = sorter.Permutation();
        std::sort(order.begin(), order.end());
        for (uint32_t i = 0; i < order.size(); ++i) ASSERT_EQ(order[i], i);
    }
}

// A sort that runs past the script time-out stops the script as a script running that long would.
TEST(ArraySorterTest, ASortStopsAtTheScriptTimeOut) {
    ActionInterpreter in;
    in.SetTimeoutMs(1);
    ScriptObject* equal = in.NewArray();
    // About 2,000,000 comparisons: far more than a millisecond's worth.
    equal->SetLength(&in, 2000, true);
    ArraySorter sorter(&in, equal, equal, false, {}, ScriptAtom::Undefined(), 0);
    sorter.QuickSort(0, sorter.Count() - 1);
    EXPECT_TRUE(sorter.Abandoned());
    EXPECT_TRUE(in.ScriptStopped());
}

// Values that only the snapshot still holds (script emptied the array and collections ran) stay
// alive until the sort writes them back.
TEST(ArraySorterTest, CollectionsWhileASortRunsKeepItsSnapshot) {
    ActionInterpreter in;
    in.Heap().SetMinCollectBytes(2048);
    std::string items;
    // a = [{k: 8}, {k: 7}, ... {k: 1}]: initArray takes the last pushed first.
    for (int32_t k = 1; k <= 8; ++k) items += Str("k") + Num(k) + Num(1) + "initObject\n";
    ActionRun::Lines(7, Var("a", items + Num(8) + "initArray\n"), &in);
    ScriptObject* a = in.GetMember(ScriptAtom::FromObjectPtr(in.Root()), "a").GetObject();
    ASSERT_NE(a, nullptr);
    SortFieldArray fields;
    fields.Add(in.Intern("k"), kSortNumeric);
    ArraySorter sorter(&in, a, a, true, std::move(fields), ScriptAtom::Undefined(), kSortNumeric);
    const size_t collections = in.Heap().Collections();
    EXPECT_EQ(
        ActionRun::Lines(7, SetMember("a", "length", Num(0)) + legacycode::Rounds(Var("g", New("Object")), 3000), &in),
        Lines{});
    EXPECT_GE(in.Heap().Collections(), collections + 3);
    sorter.QuickSort(0, sorter.Count() - 1);
    EXPECT_FALSE(sorter.Abandoned());
    EXPECT_FALSE(in.ScriptStopped());
    sorter.WriteBack(a);
    EXPECT_EQ(ActionRun::Lines(7,
                               Trace(Get("a.length")) +
                                   Trace(Get("a") + Num(0) + "getMember\n" + Str("k") + "getMember\n") +
                                   Trace(Get("a") + Num(7) + "getMember\n" + Str("k") + "getMember\n"),
                               &in),
              (Lines{"8", "1", "8"}));
}

// The arrays the methods make, and those they use on the way (splice's kept elements), go once
// nothing reaches them.
TEST(ArrayTest, WhatTheMethodsMakeIsCollected) {
    constexpr int kRounds = 2000;
    ActionInterpreter in;
    std::string round = Var("a", Arr({Num(3), Num(1), Num(2)}));
    for (const std::string& call :
         {CallMethod("a", "splice", {Num(1), Num(1), Num(5)}), CallMethod("a", "concat", {Arr({Num(4)})}),
          CallMethod("a", "slice", {Num(0)}), CallMethod("a", "sort", {Get("Array.RETURNINDEXEDARRAY")}),
          legacycode::Call("Array", {Num(1), Num(2)})})
        round += call + "pop\n";
    const size_t grown = legacycode::ObjectsKeptBy(
        in.Heap(), [&] { EXPECT_EQ(ActionRun::Lines(7, legacycode::Rounds(round, kRounds), &in), Lines{}); });
    // Kept for good, each round would leave at least one object.
    EXPECT_LT(grown, static_cast<size_t>(kRounds / 2));
}

// A native that answers whether the timeline whose code called it carries the sorting mark.
constexpr uint32_t kSortingProbeClass = 9471;
void SortingProbeDispatchProc(ActionInterpreter* in, NativeCallInfo* call) {
    const ScriptThread* timeline = in->CallingTimeline();
    call->result = ScriptAtom::FromBoolean(timeline != nullptr && (timeline->Flags() & ScriptThread::kSorting) != 0);
}
const bool kSortingProbeRegistered = RegisterNativeClass(kSortingProbeClass, &SortingProbeDispatchProc, true);

// The timeline that sorts carries the mark while the comparisons run, a sort inside a comparison
// leaves the outer sort's mark, and the mark goes with the sort.
TEST(ArraySortTest, TheCallingTimelineIsMarkedWhileItSorts) {
    ASSERT_TRUE(kSortingProbeRegistered);
    DwzWriter writer(7, SRECT{0, 4000, 0, 4000}, 12 << 8);
    writer.ShowFrame();
    MoviePlay play(writer.Finish(false));
    const std::string probe = legacycode::Call("probe", {});
    const std::string inner = Function("i", {"x", "y"}, Get("x") + Get("y") + "subtract\nreturn\n");
    const std::string compare = Function("c", {"x", "y"},
                                         Trace(probe) + CallMethod("b", "sort", {inner}) + "pop\n" + Trace(probe) +
                                             Get("x") + Get("y") + "subtract\nreturn\n");
    EXPECT_EQ(play.Run("", Var("probe", legacycode::Call("ASnative", {Num(kSortingProbeClass), Num(0)})) +
                               Trace(probe) + Var("b", Arr({Num(2), Num(1)})) + Var("a", Arr({Num(2), Num(1)})) +
                               CallMethod("a", "sort", {compare}) + "pop\n" + Trace(probe) + Trace(Get("a"))),
              (Lines{"false", "true", "true", "false", "1,2"}));
}

// A clip reference as the receiver works on the clip's object.
TEST(ArrayTest, AClipsObjectTakesTheMethodsToo) {
    DwzWriter writer(7, SRECT{0, 4000, 0, 4000}, 12 << 8);
    writer.ShowFrame();
    MoviePlay play(writer.Finish(false));
    EXPECT_EQ(play.Run("", SetMember("_root", "push", Get("Array.prototype.push")) +
                               Trace(CallMethod("_root", "push", {Str("x"), Str("y")})) + Trace(Get("_root.1")) +
                               Trace(Get("_root.length"))),
              (Lines{"2", "y", "2"}));
}

}  // namespace
