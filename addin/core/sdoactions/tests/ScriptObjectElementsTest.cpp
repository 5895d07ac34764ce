// Length and elements of legacy objects: the helpers the Array natives and the player call, and
// the length an Array keeps when script assigns its elements and its `length`.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "ActionRun.h"
#include "LegacyCode.h"
#include "PlayerTraceLines.h"
#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/ScriptObject.h"

namespace {

using namespace legacycode;
using Lines = std::vector<std::string>;

constexpr const char* kMissing = "-";

// Elements 0 to length - 1 as text, a missing one as "-", then "length=" and the length.
std::string Shown(ActionInterpreter& in, ScriptObject* o) {
    std::string text;
    const uint32_t n = o->GetLength(&in);
    for (uint32_t i = 0; i < n; ++i) {
        ScriptAtom value;
        text += (o->GetElement(&in, i, &value) ? in.ToString(value) : kMissing) + std::string(",");
    }
    return text + "length=" + std::to_string(n);
}

// The names of the object's variables in enumeration order, `length` and __proto__ left out.
std::vector<std::string> NamesInOrder(const ScriptObject* o) {
    std::vector<std::string> names;
    for (ScriptObjectIterator it(o); const ScriptVariable* v = it.Next();)
        if (v->Name()->text != "length" && !v->IsProto()) names.push_back(v->Name()->text);
    return names;
}

ScriptObject* ArrayOf(ActionInterpreter& in, std::initializer_list<const char*> values) {
    std::vector<ScriptAtom> atoms;
    for (const char* v : values) atoms.push_back(in.NewString(v));
    return in.NewArrayOf(atoms.data(), static_cast<uint32_t>(atoms.size()));
}

// A plain object with elements 0 to values - 1 and a `length` of its own.
ScriptObject* ListOf(ActionInterpreter& in, std::initializer_list<const char*> values) {
    ScriptObject* o = in.NewObject();
    for (const char* v : values) o->AppendElement(&in, in.NewString(v));
    return o;
}

ScriptVariable* Element(ActionInterpreter& in, ScriptObject* o, uint32_t index) {
    return o->FindOwn(in.Heap().IndexName(index), true);
}

// The literal [values...] as actions (the last value is pushed first).
std::string Literal(std::initializer_list<std::string> values) {
    std::string code;
    for (auto it = values.end(); it != values.begin();) code += *--it;
    return code + Num(static_cast<double>(values.size())) + "initArray\n";
}

std::string Discard(const std::string& code) { return code + "pop\n"; }

// A watch that traces what it hears as name:old:new and answers 99.
std::string TracingWatch(const std::string& label) {
    return Function(
        label, {"name", "old", "nw"},
        Trace(Get("name") + Str(":") + "add2\n" + Get("old") + "add2\n" + Str(":") + "add2\n" + Get("nw") + "add2\n") +
            Num(99) + "return\n");
}

TEST(ScriptObjectElementsTest, SetLengthDeletesOnlyAnArraysElementsAtAndAboveIt) {
    ActionInterpreter in;
    ScriptObject* array = ArrayOf(in, {"a", "b", "c", "d", "e"});
    array->SetLength(&in, 2, true);
    EXPECT_EQ(Shown(in, array), "a,b,length=2");
    EXPECT_EQ(NamesInOrder(array), (std::vector<std::string>{"0", "1"}));
    // A plain object only changes `length`: its elements stay and read again once it is longer.
    ScriptObject* list = ListOf(in, {"a", "b", "c", "d", "e"});
    list->SetLength(&in, 2, true);
    EXPECT_EQ(Shown(in, list), "a,b,length=2");
    list->SetLength(&in, 5, true);
    EXPECT_EQ(Shown(in, list), "a,b,c,d,e,length=5");
    // Without the create flag a missing `length` stays missing; with it, it is made hidden and fixed.
    ScriptObject* bare = in.NewObject();
    bare->SetLength(&in, 3, false);
    EXPECT_EQ(bare->FindOwn(in.Intern("length"), true), nullptr);
    bare->SetLength(&in, 3, true);
    ASSERT_NE(bare->FindOwn(in.Intern("length"), true), nullptr);
    EXPECT_EQ(bare->FindOwn(in.Intern("length"), true)->GetFlags(), kVarDontEnum | kVarDontDelete);
    EXPECT_EQ(bare->GetLength(&in), 3u);
}

TEST(ScriptObjectElementsTest, ALengthFarAboveTheElementsDeletesThemByTheirVariables) {
    ActionInterpreter in;
    ScriptObject* array = ArrayOf(in, {"a", "b"});
    array->SetElement(&in, 4000000000u, in.NewString("far"));
    array->SetElement(&in, 70000, in.NewString("mid"));
    EXPECT_EQ(array->GetLength(&in), 4000000001u);
    // Four billion indices over four variables: only what is there is visited.
    array->SetLength(&in, 1, true);
    EXPECT_EQ(Shown(in, array), "a,length=1");
    EXPECT_EQ(NamesInOrder(array), (std::vector<std::string>{"0"}));
    // The largest index makes the largest length; one more is a plain name that leaves it.
    array->SetElement(&in, UINT32_MAX - 1, in.NewString("last"));
    EXPECT_EQ(array->GetLength(&in), UINT32_MAX);
    array->SetElement(&in, UINT32_MAX, in.NewString("beyond"));
    EXPECT_EQ(array->GetLength(&in), UINT32_MAX);
    ScriptAtom value;
    EXPECT_TRUE(array->GetElement(&in, UINT32_MAX - 1, &value));
    EXPECT_EQ(in.ToString(value), "last");
    EXPECT_FALSE(array->GetElement(&in, UINT32_MAX, &value));
    EXPECT_FALSE(array->GetElement(&in, -1, &value));
    // Appending at the largest length stores under the plain name and keeps the length.
    array->AppendElement(&in, in.NewString("appended"));
    EXPECT_EQ(array->GetLength(&in), UINT32_MAX);
    ASSERT_NE(Element(in, array, UINT32_MAX), nullptr);
    EXPECT_EQ(in.ToString(Element(in, array, UINT32_MAX)->Value()), "appended");
}

TEST(ScriptObjectElementsTest, AppendAndPopKeepAnArraysLengthAndAPlainObjectsOwn) {
    ActionInterpreter in;
    ScriptObject* array = ArrayOf(in, {"a", "b", "c"});
    array->AppendElement(&in, in.NewString("d"));
    EXPECT_EQ(Shown(in, array), "a,b,c,d,length=4");
    ScriptObject* list = ListOf(in, {"a", "b", "c"});
    list->AppendElement(&in, in.NewString("d"));
    EXPECT_EQ(Shown(in, list), "a,b,c,d,length=4");

    ScriptAtom last;
    ASSERT_TRUE(array->PopElement(&in, &last));
    EXPECT_EQ(in.ToString(last), "d");
    EXPECT_EQ(Shown(in, array), "a,b,c,length=3");
    // A plain object loses the element and keeps its length.
    ASSERT_TRUE(list->PopElement(&in, &last));
    EXPECT_EQ(in.ToString(last), "d");
    EXPECT_EQ(Shown(in, list), "a,b,c,-,length=4");
    // A hole at the end pops as nothing, and the length still drops; length 0 pops nothing.
    ScriptObject* holes = in.NewArray();
    holes->SetLength(&in, 2, true);
    last = in.NewString("kept");
    ASSERT_TRUE(holes->PopElement(&in, &last));
    EXPECT_EQ(in.ToString(last), "kept");
    EXPECT_EQ(Shown(in, holes), "-,length=1");
    ASSERT_TRUE(holes->PopElement(&in, &last));
    EXPECT_FALSE(holes->PopElement(&in, &last));
}

TEST(ScriptObjectElementsTest, AnAppendedElementTakesItsFlagsAfterItsValue) {
    ActionInterpreter in;
    ScriptObject* array = ArrayOf(in, {"a"});
    // Read-only and hidden: the value is stored all the same, and the flags hold afterwards.
    ScriptVariable* made = array->AppendElement(&in, in.NewString("fixed"), kVarReadOnly | kVarDontEnum);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(in.ToString(made->Value()), "fixed");
    EXPECT_EQ(made->GetFlags() & (kVarReadOnly | kVarDontEnum), kVarReadOnly | kVarDontEnum);
    EXPECT_EQ(Shown(in, array), "a,fixed,length=2");
    array->SetElement(&in, 0, in.NewString("z"));
    in.SetMember(ScriptAtom::FromObjectPtr(array), in.Heap().IndexName(1), in.NewString("changed"));
    EXPECT_EQ(Shown(in, array), "z,fixed,length=2");
}

TEST(ScriptObjectElementsTest, ShiftingOpensAndClosesTheFront) {
    struct Row {
        const char* name;
        bool array;
        int32_t count;
        const char* shown;
    };
    const Row rows[] = {
        {"array, one off the front", true, -1, "b,c,length=2"},
        {"array, more off than there are", true, -5, "length=0"},
        {"array, two opened", true, 2, "undefined,undefined,a,b,c,length=5"},
        {"plain, one off the front: the length and the last element stay", false, -1, "b,c,c,length=3"},
        {"plain, two opened: the length stays", false, 2, "undefined,undefined,a,length=3"},
        {"nothing", true, 0, "a,b,c,length=3"},
    };
    for (const Row& row : rows) {
        ActionInterpreter in;
        ScriptObject* o = row.array ? ArrayOf(in, {"a", "b", "c"}) : ListOf(in, {"a", "b", "c"});
        o->ShiftElements(&in, row.count);
        EXPECT_EQ(Shown(in, o), row.shown) << row.name;
    }
    ActionInterpreter in;
    ScriptObject* one = ArrayOf(in, {"a"});
    one->ShiftElements(&in, 2);
    EXPECT_EQ(Shown(in, one), "undefined,undefined,a,length=3");
    // Opened elements are variables holding undefined, not holes.
    EXPECT_NE(Element(in, one, 0), nullptr);
}

// The fast move: an indexed object with a free slot at the end and no display object.
TEST(ScriptObjectElementsTest, AFastMoveSendsTheElementLastWithoutItsFlags) {
    ActionInterpreter in;
    auto eight = [&in] { return ArrayOf(in, {"a", "b", "c", "d", "e", "f", "g", "h"}); };
    {
        ScriptObject* o = eight();
        ASSERT_TRUE(o->Indexed());
        ASSERT_LT(o->UsedSlots(), o->Capacity());
        Element(in, o, 3)->AddFlags(kVarDontEnum | kVarReadOnly);
        o->MoveElement(&in, 0, 3);
        EXPECT_EQ(NamesInOrder(o), (std::vector<std::string>{"0", "1", "2", "4", "5", "6", "7", "3"}));
        EXPECT_EQ(Element(in, o, 3)->GetFlags(), 0);
        EXPECT_EQ(Shown(in, o), "a,b,c,a,e,f,g,h,length=8");
    }
    {
        // A target that may not be deleted is assigned where it is.
        ScriptObject* o = eight();
        Element(in, o, 3)->AddFlags(kVarDontDelete);
        o->MoveElement(&in, 0, 3);
        EXPECT_EQ(NamesInOrder(o), (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6", "7"}));
        EXPECT_EQ(Element(in, o, 3)->GetFlags(), kVarDontDelete);
        EXPECT_EQ(Shown(in, o), "a,b,c,a,e,f,g,h,length=8");
    }
    {
        // A missing target is assigned: a new variable at the end, and the Array grows to hold it.
        ScriptObject* o = eight();
        o->MoveElement(&in, 1, 9);
        EXPECT_EQ(NamesInOrder(o).back(), "9");
        EXPECT_EQ(Shown(in, o), "a,b,c,d,e,f,g,h,-,b,length=10");
    }
    {
        // A target with accessors loses them: the moved value reads as it is.
        ScriptObject* o = eight();
        ScriptObject* getter = in.NewFunction(nullptr, 0);
        ASSERT_TRUE(
            in.AddGetterSetter(o, in.Heap().IndexName(3), ScriptAtom::FromObjectPtr(getter), ScriptAtom::Null()));
        o->MoveElement(&in, 0, 3);
        EXPECT_EQ(Element(in, o, 3)->getter, nullptr);
        EXPECT_EQ(o->FindWatch(in.Heap().IndexName(3), true), nullptr);
        EXPECT_EQ(in.ToString(in.GetMember(ScriptAtom::FromObjectPtr(o), in.Heap().IndexName(3))), "a");
    }
    {
        // Without a free slot at the end the element is removed and assigned: it still ends last,
        // and the other variables stay where they are in the order.
        ScriptObject* o = ArrayOf(in, {"a", "b", "c", "d", "e", "f", "g", "h", "i"});
        o->Add(in.Intern("x"), ScriptAtom::Undefined(), 0);
        ASSERT_EQ(o->UsedSlots(), o->Capacity());
        o->MoveElement(&in, 0, 3);
        EXPECT_EQ(NamesInOrder(o), (std::vector<std::string>{"0", "1", "2", "4", "5", "6", "7", "8", "x", "3"}));
        EXPECT_EQ(Shown(in, o), "a,b,c,a,e,f,g,h,i,length=9");
    }
}

TEST(ScriptObjectElementsTest, AMoveFromPastTheLengthIsReportedAndGoesOn) {
    PlayerTraceLines trace;
    ActionInterpreter in;
    ScriptObject* list = ListOf(in, {"a", "b"});
    // Element 5 exists but lies past the length: the caller's mistake, and the move is made.
    list->SetElement(&in, 5, in.NewString("past"));
    list->MoveElement(&in, 5, 0);
    EXPECT_EQ(Shown(in, list), "past,b,length=2");
    EXPECT_EQ(std::count_if(trace.lines.begin(), trace.lines.end(),
                            [](const std::string& line) { return line.starts_with("Assert failed: "); }),
              1);
}

// Script meets the length through assignment and the Array natives.
TEST(ScriptObjectElementsTest, AssignmentKeepsAnArraysLength) {
    const std::string a = Var("a", Literal({Str("a"), Str("b"), Str("c")}));
    const std::vector<ActionTraceCase> cases = {
        {"an element past the end stretches the length", 7,
         a + SetMember("a", "5", Str("x")) + Trace(Get("a.length")) + Trace(Get("a.4")), Lines{"6", "undefined"}},
        {"a smaller length deletes what lies at and above it", 7,
         a + SetMember("a", "length", Num(1)) + SetMember("a", "length", Num(3)) + Trace(Get("a")) +
             Trace(Get("a.length")),
         Lines{"a,undefined,undefined", "3"}},
        {"a length is the value as an unsigned integer", 7,
         a + SetMember("a", "length", Num(-1)) + Trace(Get("a.length")) + SetMember("a", "length", Str("2.9")) +
             Trace(Get("a")),
         Lines{"4294967295", "a,b"}},
        {"version 6 names of any case set the length", 6,
         a + SetMember("a", "LENGTH", Num(1)) + Trace(Get("a.length")) + Trace(Get("a")), Lines{"1", "a"}},
        {"version 7 LENGTH is a variable of its own", 7,
         a + SetMember("a", "LENGTH", Num(1)) + Trace(Get("a.length")) + Trace(Get("a.LENGTH")), Lines{"3", "1"}},
    };
    for (const ActionTraceCase& c : cases) ExpectTraces(c);
}

TEST(ScriptObjectElementsTest, TheWatchOfLengthHearsEveryChangeAndCannotAlterIt) {
    const std::string watched = Var("a", Literal({Str("a"), Str("b"), Str("c")})) +
                                Discard(CallMethod("a", "watch", {Str("length"), TracingWatch("w")}));
    // The same length still calls the watch; its answer changes nothing; a push is heard too.
    EXPECT_EQ(ActionRun::Lines(7, watched + SetMember("a", "length", Num(3)) + SetMember("a", "length", Num(1)) +
                                      Trace(Get("a")) + Discard(CallMethod("a", "push", {Str("z")})) + Trace(Get("a"))),
              (Lines{"length:3:3", "length:3:1", "a", "length:1:2", "a,z"}));
}

TEST(ScriptObjectElementsTest, APlainObjectsMissingLengthIsAssignedAsScriptAssignsIt) {
    ActionInterpreter in;
    // A watch on a length the object does not have yet hears it made, and its answer is stored.
    EXPECT_EQ(
        ActionRun::Lines(
            7, Var("o", New("Object")) + Discard(CallMethod("o", "watch", {Str("length"), TracingWatch("w")})), &in),
        Lines{});
    ScriptAtom o = in.GetMember(ScriptAtom::FromObjectPtr(in.Root()), in.Intern("o"));
    ASSERT_TRUE(o.IsObject());
    ActionRun lines;
    in.SetTraceSink(&ActionRun::Sink, &lines);
    o.GetObject()->AppendElement(&in, in.NewString("x"));
    in.SetTraceSink(nullptr, nullptr);
    EXPECT_EQ(lines.lines, Lines{"length:undefined:1"});
    EXPECT_EQ(o.GetObject()->GetLength(&in), 99u);
    // Watched before it was made: the new variable is marked so.
    EXPECT_EQ(o.GetObject()->FindOwn(in.Intern("length"), true)->GetFlags(),
              kVarDontEnum | kVarDontDelete | kVarWatched);
}

// Callbacks the helpers run (a watch on an element, valueOf of a length) may change the object
// under them: the slots move, and each helper still ends with what it owes.
TEST(ScriptObjectElementsTest, CallbacksThatReshapeTheObjectMidwayLeaveWhatTheHelperOwes) {
    std::string twenty;
    for (int i = 0; i < 20; ++i) twenty += Str("w");
    const std::string pushTwenty = twenty + Num(20) + Get("a") + Str("push") + "callMethod\npop\n";
    const std::vector<ActionTraceCase> cases = {
        {"a watch that grows the array while unshift moves its elements", 7,
         Var("a", Literal({Num(1), Num(2), Num(3), Num(4), Num(5), Num(6), Num(7), Num(8), Num(9)})) +
             Discard(CallMethod(
                 "a", "watch", {Str("9"), Function("w", {"name", "old", "nw"}, pushTwenty + Get("nw") + "return\n")})) +
             Discard(CallMethod("a", "unshift", {Num(0)})) + Trace(Get("a.length")) + Trace(Get("a")),
         Lines{"10", "0,1,2,3,4,5,6,7,8,9"}},
    };
    for (const ActionTraceCase& c : cases) ExpectTraces(c);

    // A plain object's length is read through valueOf, which here changes an element first.
    ActionInterpreter in;
    ActionRun::Lines(7,
                     Var("o", New("Object")) + SetMember("o", "0", Str("a")) + SetMember("o", "1", Str("b")) +
                         SetMember("o", "2", Str("c")) + SetMember("o", "length", New("Object")) +
                         SetMember("o.length", "valueOf",
                                   Function("v", {}, SetMember("o", "2", Str("changed")) + Num(3) + "return\n")),
                     &in);
    ScriptAtom o = in.GetMember(ScriptAtom::FromObjectPtr(in.Root()), in.Intern("o"));
    ASSERT_TRUE(o.IsObject());
    ScriptAtom last;
    ASSERT_TRUE(o.GetObject()->PopElement(&in, &last));
    EXPECT_EQ(in.ToString(last), "changed");
    EXPECT_EQ(Element(in, o.GetObject(), 2), nullptr);
    EXPECT_TRUE(in.GetMember(o, in.Intern("length")).IsObject());
}

}  // namespace
