// Watches and accessor properties: what the callbacks hear, what is stored, how deep they may
// call themselves by content version, and what unwatch and delete leave behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ActionRun.h"
#include "LegacyCode.h"

namespace {

using namespace legacycode;
using Lines = std::vector<std::string>;

using Case = ActionTraceCase;

class WatchAccessorTest : public ::testing::TestWithParam<Case> {};

TEST_P(WatchAccessorTest, Traces) { ExpectTraces(GetParam()); }

std::string Plus(const std::string& a, const std::string& b) { return a + b + "add2\n"; }
std::string Return(const std::string& value) { return value + "return\n"; }
std::string Discard(const std::string& code) { return code + "pop\n"; }
std::string Count(const std::string& counter) { return SetMember("o", counter, Plus(Get("o." + counter), Num(1))); }

// A watch that traces what it hears and stores twice the new value.
const std::string kDoublingWatch = Var(
    "w",
    Function("we", {"name", "old", "nw", "data"},
             Trace(Plus(Plus(Plus(Plus(Plus(Plus(Get("name"), Str(":")), Get("old")), Str(":")), Get("nw")), Str(":")),
                        Get("data"))) +
                 Return(Get("nw") + Num(2) + "multiply\n")));

// A class whose prototype holds x = 5, and an object of it.
const std::string kInheritsX =
    Var("P", Function("pe", {}, "")) + SetMember("P.prototype", "x", Num(5)) + Var("o", New("P"));

// A watch on x that counts its calls and assigns x again from inside itself.
const std::string kReassigningWatch =
    Var("o", New("Object")) + SetMember("o", "n", Num(0)) +
    Discard(CallMethod(
        "o", "watch",
        {Str("x"), Function("re", {"name", "old", "nw"},
                            Count("n") + SetMember("this", "x", Plus(Get("nw"), Num(1))) + Return(Get("nw")))})) +
    SetMember("o", "x", Num(1)) + Trace(Get("o.n")) + Trace(Get("o.x"));

// An accessor property whose setter counts its calls and assigns the property again.
const std::string kReassigningSetter =
    Var("o", New("Object")) + SetMember("o", "n", Num(0)) +
    Discard(CallMethod("o", "addProperty",
                       {Str("v"), Function("rg", {}, Return(Str("got"))),
                        Function("rs", {"x"}, Count("n") + SetMember("this", "v", Plus(Get("x"), Num(1))))})) +
    SetMember("o", "v", Num(1)) + Trace(Get("o.n")) + Trace(Get("o.v"));

// Accessors; each use in one block takes its own label.
std::string Getter(const std::string& label) { return Function(label, {}, Return(Str("got"))); }
std::string TracingSetter(const std::string& label) {
    return Function(label, {"x"}, Trace(Plus(Str("set "), Get("x"))));
}

// An accessor property given version bits, then assigned and read.
std::string BoundAccessorAssigned(int32_t bits) {
    return Var("o", New("Object")) +
           Discard(CallMethod("o", "addProperty", {Str("p"), Getter("bg"), TracingSetter("bs")})) +
           Discard(Call("ASSetPropFlags", {Get("o"), Str("p"), Num(bits)})) + SetMember("o", "p", Num(5)) +
           Trace(Get("o.p"));
}

// Twenty watches on one object, the even ones unwatched, then every name assigned once.
std::string TwentyWatchesHalfUnwatched() {
    std::string code = Var("o", New("Object")) + kDoublingWatch;
    for (int i = 0; i < 20; ++i)
        code += Discard(CallMethod("o", "watch", {Str("v" + std::to_string(i)), Get("w"), Num(i)}));
    for (int i = 0; i < 20; i += 2) code += Discard(CallMethod("o", "unwatch", {Str("v" + std::to_string(i))}));
    for (int i = 0; i < 20; ++i) code += SetMember("o", "v" + std::to_string(i), Num(1));
    return code + Trace(Get("o.v0")) + Trace(Get("o.v1"));
}

Lines OddWatchesHeard() {
    Lines heard;
    for (int i = 1; i < 20; i += 2) heard.push_back("v" + std::to_string(i) + ":undefined:1:" + std::to_string(i));
    heard.insert(heard.end(), {"1", "2"});
    return heard;
}

// A watch on Abc, then abc assigned and ABC unwatched.
const std::string kWatchUnderOtherCase =
    Var("o", New("Object")) + kDoublingWatch + Discard(CallMethod("o", "watch", {Str("Abc"), Get("w"), Str("d")})) +
    SetMember("o", "abc", Num(1)) + Trace(Get("o.abc")) + Trace(CallMethod("o", "unwatch", {Str("ABC")}));

const Case kCases[] = {
    {"AWatchBeforeItsVariableHearsTheInheritedOldValue",
     7,
     kInheritsX + kDoublingWatch + Discard(CallMethod("o", "watch", {Str("x"), Get("w"), Str("d")})) +
         Trace(CallMethod("o", "hasOwnProperty", {Str("x")})) + SetMember("o", "x", Num(3)) + Trace(Get("o.x")) +
         SetMember("o", "x", Num(4)) + Trace(Get("o.x")) + Trace(Get("P.prototype.x")),
     {"false", "x:5:3:d", "6", "x:6:4:d", "8", "5"}},
    {"TheWatchRunsWithItsObjectAsThis",
     6,
     Var("o", New("Object")) +
         Discard(CallMethod("o", "watch",
                            {Str("k"), Function("te", {"name", "old", "nw"},
                                                Trace(Get("this") + Get("o") + "equals2\n") + Return(Get("nw")))})) +
         SetMember("o", "k", Num(1)) + Trace(Get("o.k")),
     {"true", "1"}},
    {"AReassigningWatchNestsSixtyFiveCallsFromVersion7",
     7,
     kReassigningWatch,
     {"Warning, ScriptWatch watchcount exceeded", "65", "1"}},
    {"AReassigningWatchRunsOnceBeforeVersion7", 6, kReassigningWatch, {"1", "1"}},
    {"AReassigningSetterNestsWithoutWarningFromVersion7", 7, kReassigningSetter, {"65", "got"}},
    {"AReassigningSetterRunsOnceBeforeVersion7", 6, kReassigningSetter, {"1", "got"}},
    {"UnwatchEndsTheWatchOnceAndKeepsTheVariable",
     7,
     Var("o", New("Object")) + kDoublingWatch + Discard(CallMethod("o", "watch", {Str("x"), Get("w")})) +
         SetMember("o", "x", Num(1)) + Trace(CallMethod("o", "unwatch", {Str("x")})) +
         Trace(CallMethod("o", "unwatch", {Str("x")})) + SetMember("o", "x", Num(7)) + Trace(Get("o.x")) +
         Trace(CallMethod("o", "unwatch", {Str("none")})),
     {"x:undefined:1:undefined", "true", "false", "7", "false"}},
    {"UnwatchOfAnAccessorPropertyKeepsTheWatch",
     7,
     Var("o", New("Object")) + kDoublingWatch +
         Discard(CallMethod("o", "addProperty", {Str("x"), Getter("g1"), TracingSetter("s8")})) +
         Discard(CallMethod("o", "watch", {Str("x"), Get("w"), Num(0)})) +
         Trace(CallMethod("o", "unwatch", {Str("x")})) + SetMember("o", "x", Num(2)) + Trace(Get("o.x")),
     {"false", "x:undefined:2:0", "set 4", "got"}},
    {"AWatchOutlivesItsVariableButAccessorsDoNot",
     7,
     Var("o", New("Object")) + kDoublingWatch + Discard(CallMethod("o", "watch", {Str("x"), Get("w"), Num(1)})) +
         SetMember("o", "x", Num(1)) + Discard(Get("o") + Str("x") + "delete\n") + SetMember("o", "x", Num(2)) +
         Trace(Get("o.x")) + Discard(CallMethod("o", "addProperty", {Str("a"), Getter("g2"), TracingSetter("s9")})) +
         Discard(Get("o") + Str("a") + "delete\n") + SetMember("o", "a", Num(5)) + Trace(Get("o.a")),
     {"x:undefined:1:1", "x:undefined:2:1", "4", "5"}},
    {"OwnInheritedAndReadOnlyAccessors",
     7,
     Var("P", Function("pe", {}, "")) +
         Discard(CallMethod("P.prototype", "addProperty", {Str("v"), Getter("g3"), TracingSetter("s10")})) +
         Discard(CallMethod("P.prototype", "addProperty", {Str("r"), Getter("g4"), "push null\n"})) +
         Var("o", New("P")) + SetMember("o", "v", Num(1)) + Trace(CallMethod("o", "hasOwnProperty", {Str("v")})) +
         Trace(Get("o.v")) + SetMember("o", "r", Num(2)) + Trace(Get("o.r")) +
         Trace(CallMethod("o", "hasOwnProperty", {Str("r")})) +
         Discard(CallMethod("o", "addProperty", {Str("v"), Getter("g5"), TracingSetter("s11")})) +
         SetMember("o", "v", Num(3)) + Trace(Get("o.v")),
     {"set 1", "false", "got", "got", "false", "set 3", "got"}},
    {"APrototypesWatchRunsBeforeItsInheritedSetter",
     7,
     Var("P", Function("pe", {}, "")) + kDoublingWatch +
         Discard(CallMethod("P.prototype", "addProperty", {Str("v"), Getter("g9"), TracingSetter("s9")})) +
         Discard(CallMethod("P.prototype", "watch", {Str("v"), Get("w"), Str("p")})) + Var("o", New("P")) +
         SetMember("o", "v", Num(2)) + Trace(CallMethod("o", "hasOwnProperty", {Str("v")})),
     {"v:undefined:2:p", "set 4", "false"}},
    {"BadArgumentsDefineNothing",
     7,
     Var("o", New("Object")) + Trace(CallMethod("o", "watch", {Str("x"), Num(1)})) +
         Trace(CallMethod("o", "watch", {Str(""), Getter("g6")})) +
         Trace(CallMethod("o", "addProperty", {Str("p"), Num(1), "push null\n"})) +
         Trace(CallMethod("o", "addProperty", {Str("p"), Getter("g7"), Num(2)})) +
         Trace(CallMethod("o", "hasOwnProperty", {Str("p")})) + SetMember("o", "x", Num(3)) + Trace(Get("o.x")),
     {"false", "false", "false", "false", "false", "3"}},
    {"TheWatchOfAnArraysLengthHearsButCannotChangeIt",
     7,
     Var("a", "push 3 2 1 3\ninitArray\n") +
         Discard(CallMethod(
             "a", "watch",
             {Str("length"), Function("le", {"name", "old", "nw"},
                                      Trace(Plus(Plus(Get("old"), Str(">")), Get("nw"))) + Return(Num(100)))})) +
         SetMember("a", "length", Num(1)) + Trace(Get("a.length")) + Trace(Get("a.0")),
     {"3>1", "1", "1"}},
    // Without a name the members answer false: a variable or watch named "undefined" stays.
    {"WithoutANameNothingIsFoundOrRemoved",
     7,
     Var("o", New("Object")) + SetMember("o", "undefined", Num(1)) + Trace(CallMethod("o", "hasOwnProperty", {})) +
         Trace(CallMethod("o", "isPropertyEnumerable", {})) +
         Discard(CallMethod(
             "o", "watch",
             {Str("undefined"), Function("wu", {"n", "old", "nw"}, Trace(Str("watched")) + Return(Get("nw")))})) +
         Trace(CallMethod("o", "unwatch", {})) + SetMember("o", "undefined", Num(2)) +
         Trace(CallMethod("o", "watch", {Str("x")})) + Trace(CallMethod("o", "addProperty", {Str("y"), Get("o")})),
     {"false", "false", "false", "watched", "false", "false"}},
    // An accessor bound for later versions (0x1000 from 8, 0x2000 from 9, 0x4000 from 10):
    // older content assigning it makes a plain variable; the content it is bound for calls it.
    // The call goes on with its record after the callback unwatched the name, and a watch set
    // again inside it is a new record.
    {"AWatchThatUnwatchesItselfFinishesItsCall",
     7,
     Var("o", New("Object")) + kDoublingWatch +
         Discard(CallMethod("o", "watch",
                            {Str("x"), Function("ue", {"name", "old", "nw"},
                                                Discard(CallMethod("this", "unwatch", {Get("name")})) +
                                                    Trace(Plus(Str("heard "), Get("nw"))) +
                                                    Return(Get("nw") + Num(3) + "multiply\n"))})) +
         SetMember("o", "x", Num(1)) + Trace(Get("o.x")) + SetMember("o", "x", Num(5)) + Trace(Get("o.x")) +
         Discard(CallMethod(
             "o", "watch",
             {Str("y"), Function("ye", {"name", "old", "nw"},
                                 Discard(CallMethod("this", "watch", {Get("name"), Get("w"), Str("again")})) +
                                     Return(Get("nw")))})) +
         SetMember("o", "y", Num(1)) + SetMember("o", "y", Num(2)) + Trace(Get("o.y")),
     {"heard 1", "3", "5", "y:1:2:again", "4"}},
    {"ManyWatchesEachHearTheirOwnName", 7, TwentyWatchesHalfUnwatched(), OddWatchesHeard()},
    {"OlderContentWatchesIgnoringCase", 6, kWatchUnderOtherCase, {"abc::1:d", "2", "true"}},
    {"LaterContentWatchesByExactName", 7, kWatchUnderOtherCase, {"1", "false"}},
    {"OlderContentMakesABoundAccessorPlainV7", 7, BoundAccessorAssigned(0x1000), {"5"}},
    {"TheBoundAccessorServesItsOwnVersionV8", 8, BoundAccessorAssigned(0x1000), {"set 5", "got"}},
    {"OlderContentMakesABoundAccessorPlainV8", 8, BoundAccessorAssigned(0x2000), {"5"}},
    {"OlderContentMakesABoundAccessorPlainV9", 9, BoundAccessorAssigned(0x4000), {"5"}},
    {"TheBoundAccessorServesItsOwnVersionV10", 10, BoundAccessorAssigned(0x4000), {"set 5", "got"}},
};
// Content that cannot see a member bound for later versions writes that member, which it then
// sees; later content sees the same value, not the library's.
TEST(VersionBoundMembersTest, AnAssignmentWritesAndShowsTheHiddenMember) {
    ActionInterpreter in;
    const std::string write = SetMember("Object.prototype", "watch", Num(5)) + Trace(Get("Object.prototype.watch"));
    EXPECT_EQ(ActionRun::Lines(5, Trace(Get("Object.prototype.watch") + "typeOf\n") + write, &in),
              (Lines{"undefined", "5"}));
    EXPECT_EQ(ActionRun::Lines(6, Trace(Get("Object.prototype.watch")), &in), Lines{"5"});
}

INSTANTIATE_TEST_SUITE_P(Language, WatchAccessorTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
