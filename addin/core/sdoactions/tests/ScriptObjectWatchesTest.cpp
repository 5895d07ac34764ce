// The object's own watch and accessor operations, called as natives and the engine call them: the
// watch call on a slot that its callback moves or removes, dropping accessors, native properties
// installed once per prototype, and the named lookups and stores.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ActionRun.h"
#include "LegacyCode.h"
#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/ScriptObject.h"

namespace {

using namespace legacycode;
using Lines = std::vector<std::string>;

std::string Discard(const std::string& code) { return code + "pop\n"; }

ScriptObject* GlobalObject(ActionInterpreter& in, const char* name) {
    ScriptAtom value;
    EXPECT_TRUE(in.GetVariableAt(nullptr, name, &value)) << name;
    return value.IsObject() ? value.GetObject() : nullptr;
}

// Runs the call as the running content would, collecting what it traces.
struct Traced {
    explicit Traced(ActionInterpreter& in) : m_in(in) { in.SetTraceSink(&ActionRun::Sink, &run); }
    ~Traced() { m_in.SetTraceSink(nullptr, nullptr); }
    Traced(const Traced&) = delete;
    Traced& operator=(const Traced&) = delete;
    ActionRun run;

private:
    ActionInterpreter& m_in;
};

// Twenty variables of this object under names it never had (a counter k numbers them): its slots
// grow and move.
std::string GrowThis() {
    std::string code;
    for (int i = 0; i < 20; ++i)
        code += Get("this") + Join({Str("g"), Get("k")}) + Num(1) + "setMember\n" + Var("k", Join({Get("k"), Num(1)}));
    return code;
}

// A watch on o.x that traces what it hears, grows o and answers twice the new value; o's prototype
// holds x = 7.
const std::string kMovingWatch =
    Var("k", Num(0)) + Var("P", Function("pe", {}, "")) + SetMember("P.prototype", "x", Num(7)) + Var("o", New("P")) +
    CallMethod("o", "watch",
               {Str("x"), Function("we", {"name", "old", "nw"},
                                   Trace(Join({Get("name"), Str(":"), Get("old"), Str(":"), Get("nw")})) + GrowThis() +
                                       Get("nw") + Num(2) + "multiply\nreturn\n")}) +
    "pop\n";

TEST(ScriptObjectWatchesTest, AWatchCallOnASlotFindsTheSlotAgainAfterTheCallbackMovedIt) {
    ActionInterpreter in;
    ActionRun::Lines(7, kMovingWatch + SetMember("o", "x", Num(1)), &in);
    ScriptObject* o = GlobalObject(in, "o");
    ASSERT_NE(o, nullptr);
    // The assignment above made x and ran the watch once: x holds its answer.
    ScriptVariable* x = o->FindOwn(in.Intern("x"), true);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(in.ToNumber(x->Value()), 2);
    EXPECT_NE(x->GetFlags() & kVarWatched, 0);

    // The callback grows the object's slots: the slot handed in is stale afterwards.
    const uint32_t generation = o->ArrayGeneration();
    ScriptAtom value = in.NewNumber(5);
    ScriptVariable* again = nullptr;
    {
        Traced traced(in);
        again = o->CallWatchForSlot(&in, x, &value, false);
        EXPECT_EQ(traced.run.lines, Lines({"x:2:5"}));
    }
    EXPECT_NE(o->ArrayGeneration(), generation);
    EXPECT_EQ(again, o->FindOwn(in.Intern("x"), true));
    EXPECT_EQ(in.ToNumber(value), 10);

    // An undefined own value: the old value the watch hears is the prototype's, when asked for.
    o->AssignSlot(again, ScriptAtom::Undefined());
    for (const bool fromPrototypes : {false, true}) {
        Traced traced(in);
        value = in.NewNumber(3);
        o->CallWatchForSlot(&in, o->FindOwn(in.Intern("x"), true), &value, fromPrototypes);
        EXPECT_EQ(traced.run.lines, Lines({fromPrototypes ? "x:7:3" : "x:undefined:3"}));
    }
}

TEST(ScriptObjectWatchesTest, AWatchThatDeletesItsVariableLeavesNoSlot) {
    ActionInterpreter in;
    ActionRun::Lines(
        7,
        Var("o", New("Object")) + SetMember("o", "x", Num(1)) +
            CallMethod("o", "watch",
                       {Str("x"), Function("we", {"name", "old", "nw"},
                                           Get("this") + Str("x") + "delete\npop\n" + Get("nw") + "return\n")}) +
            "pop\n",
        &in);
    ScriptObject* o = GlobalObject(in, "o");
    ASSERT_NE(o, nullptr);
    ScriptAtom value = in.NewNumber(4);
    EXPECT_EQ(o->CallWatchForSlot(&in, o->FindOwn(in.Intern("x"), true), &value, false), nullptr);
    EXPECT_EQ(o->FindOwn(in.Intern("x"), true), nullptr);
    // Without a watch the slot comes back as it was.
    o->SetVariable(in.Intern("y"), in.NewNumber(1), 0);
    ScriptVariable* y = o->FindOwn(in.Intern("y"), true);
    EXPECT_EQ(o->CallWatchForSlot(&in, y, &value, false), y);
}

TEST(ScriptObjectWatchesTest, DroppingAccessorsKeepsTheRecordOnlyForAWatch) {
    struct Case {
        const char* name;
        bool watched;
    };
    for (const Case& c : {Case{"accessor only", false}, Case{"accessor and watch", true}}) {
        ActionInterpreter in;
        std::string code =
            Var("o", New("Object")) +
            CallMethod("o", "addProperty",
                       {Str("p"), Function("g", {}, Str("got") + "return\n"), Function("s", {"v"}, "")}) +
            "pop\n";
        if (c.watched)
            code +=
                CallMethod("o", "watch", {Str("p"), Function("w", {"n", "o", "v"}, Get("v") + "return\n")}) + "pop\n";
        ActionRun::Lines(7, code, &in);
        ScriptObject* o = GlobalObject(in, "o");
        ASSERT_NE(o, nullptr) << c.name;
        const ScriptString* p = in.Intern("p");
        ScriptVariable* slot = o->FindOwn(p, true);
        ASSERT_NE(slot, nullptr) << c.name;
        ASSERT_NE(slot->getter, nullptr) << c.name;
        EXPECT_NE(slot->GetFlags() & kVarWatched, 0) << c.name;

        o->RemoveAccessors(p, true);
        slot = o->FindOwn(p, true);
        ASSERT_NE(slot, nullptr) << c.name;
        EXPECT_EQ(slot->getter, nullptr) << c.name;
        EXPECT_EQ(slot->setter, nullptr) << c.name;
        EXPECT_EQ(o->FindWatch(p, true) != nullptr, c.watched) << c.name;
        EXPECT_EQ((slot->GetFlags() & kVarWatched) != 0, c.watched) << c.name;
        // What is left is a plain variable: a store reads back.
        EXPECT_EQ(ActionRun::Lines(7, SetMember("o", "p", Num(9)) + Trace(Get("o.p")), &in), Lines({"9"})) << c.name;
    }
}

TEST(ScriptObjectWatchesTest, UnwatchingClearsTheWatchedFlagAndAWatchBeforeItsVariableSetsIt) {
    ActionInterpreter in;
    auto watch = [](const std::string& label) { return Function(label, {"n", "o", "v"}, Get("v") + "return\n"); };
    ActionRun::Lines(7,
                     Var("o", New("Object")) + CallMethod("o", "watch", {Str("later"), watch("w1")}) + "pop\n" +
                         SetMember("o", "later", Num(1)) + SetMember("o", "early", Num(1)) +
                         CallMethod("o", "watch", {Str("early"), watch("w2")}) + "pop\n",
                     &in);
    ScriptObject* o = GlobalObject(in, "o");
    ASSERT_NE(o, nullptr);
    for (const char* name : {"later", "early"}) {
        const ScriptVariable* v = o->FindOwn(in.Intern(name), true);
        ASSERT_NE(v, nullptr) << name;
        EXPECT_NE(v->GetFlags() & kVarWatched, 0) << name;
    }
    ActionRun::Lines(7, CallMethod("o", "unwatch", {Str("early")}) + "pop\n", &in);
    EXPECT_EQ(o->FindOwn(in.Intern("early"), true)->GetFlags() & kVarWatched, 0);
}

// Answers its method id, and records what a setter was given.
double g_lastSet = 0;
void IdProc(ActionInterpreter* in, NativeCallInfo* call) {
    if (call->methodId % 2 == 1 && call->argc > 0) g_lastSet = in->ToNumber(call->args[0]);
    call->result = in->NewNumber(static_cast<double>(call->methodId));
}

TEST(ScriptObjectWatchesTest, NativePropertiesGoOnThePrototypeOnce) {
    ActionInterpreter in;
    ActionRun::Lines(7, Var("P", Function("pe", {}, "")) + Var("o", New("P")) + Var("bare", New("Object")), &in);
    ScriptObject* o = GlobalObject(in, "o");
    ASSERT_NE(o, nullptr);
    ScriptObject* proto = o->GetProto();
    ASSERT_NE(proto, nullptr);
    static constexpr char kNames[] = "alpha\0beta\0";
    ASSERT_TRUE(o->AddNativeProperties(&in, kNames, &IdProc, 10));
    const ScriptVariable* beta = proto->FindOwn(in.Intern("beta"), true);
    ASSERT_NE(beta, nullptr);
    ScriptObject* betaGetter = beta->getter;
    EXPECT_EQ(ActionRun::Lines(7, Trace(Get("o.alpha")) + Trace(Get("o.beta")) + SetMember("o", "beta", Num(4)), &in),
              Lines({"10", "12"}));
    EXPECT_EQ(g_lastSet, 4);
    // The setter of an inherited accessor took the value: o stores nothing.
    EXPECT_EQ(o->FindOwn(in.Intern("beta"), true), nullptr);
    // A second class object of the prototype finds them there.
    EXPECT_FALSE(o->AddNativeProperties(&in, kNames, &IdProc, 30));
    EXPECT_EQ(proto->FindOwn(in.Intern("beta"), true)->getter, betaGetter);
    EXPECT_EQ(ActionRun::Lines(7, Trace(Get("o.beta")), &in), Lines({"12"}));

    // One property of a native under its own ids.
    ScriptObject* bare = GlobalObject(in, "bare");
    ASSERT_NE(bare, nullptr);
    EXPECT_TRUE(bare->AddProperty(&in, "gamma", &IdProc, 40, 41, kVarDontEnum));
    EXPECT_NE(bare->FindOwn(in.Intern("gamma"), true)->GetFlags() & kVarDontEnum, 0);
    EXPECT_EQ(ActionRun::Lines(7, Trace(Get("bare.gamma")), &in), Lines({"40"}));
    EXPECT_FALSE(bare->AddProperty(&in, "", &IdProc, 40, 41, 0));
}

TEST(ScriptObjectWatchesTest, TheConstructorPropertyIsDefinedOnlyWhereThereIsNone) {
    ActionInterpreter in;
    ActionRun::Lines(7, Var("bare", New("Object")), &in);
    ScriptObject* bare = GlobalObject(in, "bare");
    ASSERT_NE(bare, nullptr);
    const ScriptAtom getter = ScriptAtom::FromObjectPtr(in.NewFunction(&IdProc, 50));
    const ScriptAtom setter = ScriptAtom::FromObjectPtr(in.NewFunction(&IdProc, 51));
    ASSERT_TRUE(bare->AddConstructorProperty(&in, getter, setter));
    EXPECT_EQ(ActionRun::Lines(7, Trace(Get("bare.constructor")), &in), Lines({"50"}));
    // A second definition is refused (and reported).
    EXPECT_FALSE(bare->AddConstructorProperty(&in, getter, setter));
}

// What the lookups find when content of the running version asks (set by the probe native).
struct Found {
    const ScriptVariable* atom = nullptr;      // FindVariableAtom("FOO")
    const ScriptVariable* text = nullptr;      // FindVariable("foo")
    const ScriptVariable* ignoring = nullptr;  // FindVariableIgnoreCase("FOO")
};
Found g_found;
ScriptObject* g_probed = nullptr;
void ProbeProc(ActionInterpreter* in, NativeCallInfo* /*call*/) {
    g_found.atom = g_probed->FindVariableAtom(in, in->Intern("FOO"));
    g_found.text = g_probed->FindVariable(in, "foo");
    g_found.ignoring = g_probed->FindVariableIgnoreCase(in, "FOO");
}

TEST(ScriptObjectLookupsTest, NamedLookupsFollowTheRunningContentsCaseRule) {
    ActionInterpreter in;
    ScriptObject* o = in.NewObject();
    // Indexed (more than eight variables), with two names that differ only by case.
    for (int i = 0; i < 10; ++i) o->Add(in.Intern("v" + std::to_string(i)), in.NewNumber(i), 0);
    const ScriptVariable* upper = o->Add(in.Intern("Foo"), in.NewNumber(1), 0);
    const ScriptVariable* lower = o->Add(in.Intern("foo"), in.NewNumber(2), 0);
    ASSERT_TRUE(o->Indexed());
    g_probed = o;
    in.Global()->SetVariable(in.Intern("probe"), ScriptAtom::FromObjectPtr(in.NewFunction(&ProbeProc, 0)), 0);
    struct Case {
        int32_t version;
        const ScriptVariable* atom;
        const ScriptVariable* text;
    };
    // Ignoring case, the first twin in order wins, whatever the index holds.
    for (const Case& c : {Case{6, upper, upper}, Case{7, nullptr, lower}}) {
        g_found = Found();
        ActionRun::Lines(c.version, Call("probe", {}) + "pop\n", &in);
        EXPECT_EQ(g_found.atom, c.atom) << c.version;
        EXPECT_EQ(g_found.text, c.text) << c.version;
        EXPECT_EQ(g_found.ignoring, upper) << c.version;
    }
    g_probed = nullptr;
}

TEST(ScriptObjectLookupsTest, TheResolverIsFoundOnTheObjectOrItsPrototypes) {
    ActionInterpreter in;
    ActionRun::Lines(7,
                     Var("P", Function("pe", {}, "")) +
                         SetMember("P.prototype", "__resolve", Function("r", {"n"}, "")) + Var("o", New("P")) +
                         Var("bare", New("Object")),
                     &in);
    ScriptObject* o = GlobalObject(in, "o");
    ScriptObject* bare = GlobalObject(in, "bare");
    ASSERT_NE(o, nullptr);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(o->FindResolve(&in), o->GetProto()->FindOwn(in.Intern("__resolve"), true));
    EXPECT_NE(o->FindResolve(&in), nullptr);
    EXPECT_EQ(bare->FindResolve(&in), nullptr);
}

TEST(ScriptObjectLookupsTest, NumberAndBooleanStoresAssignAsScriptDoes) {
    ActionInterpreter in;
    ActionRun::Lines(
        7,
        Var("P", Function("pe", {}, "")) +
            Discard(CallMethod("P.prototype", "addProperty",
                               {Str("inherited"), Function("g", {}, Str("got") + "return\n"),
                                Function("s", {"v"}, Var("heard", Get("v")))})) +
            Var("o", New("P")) +
            Discard(CallMethod(
                "o", "watch",
                {Str("doubled"), Function("w", {"n", "o", "v"}, Get("v") + Num(2) + "multiply\nreturn\n")})) +
            Discard(CallMethod("o", "watch",
                               {Str("flag"), Function("wf", {"n", "o", "v"},
                                                      TraceJoined("flag ", Get("v")) + Get("v") + "return\n")})) +
            SetMember("o", "fixed", Num(1)) + Discard(Call("ASSetPropFlags", {Get("o"), Str("fixed"), Num(4)})),
        &in);
    ScriptObject* o = GlobalObject(in, "o");
    ASSERT_NE(o, nullptr);
    auto value = [&](const char* name) {
        const ScriptVariable* v = o->FindOwn(in.Intern(name), true);
        return v != nullptr ? in.ToString(v->Value()) : std::string("(none)");
    };
    Traced traced(in);
    EXPECT_TRUE(o->SetNumberVariable(&in, "plain", 2.5));
    EXPECT_EQ(value("plain"), "2.5");
    // The watch's answer is what is stored.
    EXPECT_TRUE(o->SetNumberVariable(&in, "doubled", 4));
    EXPECT_EQ(value("doubled"), "8");
    EXPECT_TRUE(o->SetBoolVariable(&in, "flag", true));
    EXPECT_EQ(value("flag"), "true");
    EXPECT_EQ(traced.run.lines, Lines({"flag true"}));
    // A read-only variable keeps its value.
    EXPECT_FALSE(o->SetNumberVariable(&in, "fixed", 5));
    EXPECT_EQ(value("fixed"), "1");
    // A prototype's setter takes the value; the object stores nothing.
    EXPECT_FALSE(o->SetNumberVariable(&in, "inherited", 6));
    EXPECT_EQ(value("inherited"), "(none)");
    ScriptAtom heard;
    ASSERT_TRUE(in.GetVariableAt(nullptr, "heard", &heard));
    EXPECT_EQ(in.ToString(heard), "6");
}

}  // namespace
