// The player's smaller entry points into legacy script: frame texts, path separators and target
// paths with a name, deleting variables, the call depth limit, and moving the root timeline.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LegacyCode.h"
#include "MoviePlay.h"
#include "TwoDomains.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"
#include "core/testing/InstanceGlobals.h"

namespace {

// The root has frames "start" and "end"; "a" is a clip of three frames, labelled "mid" at 1.
std::vector<uint8_t> FramesMovie(uint8_t version, const std::string& script = "") {
    DwzWriter movie(version, SRECT{0, 4000, 0, 4000}, 12 << 8);
    DwzWriter clip(version, SRECT{}, 0);
    clip.ShowFrame();
    clip.FrameLabel("mid");
    clip.ShowFrame();
    clip.ShowFrame();
    movie.DefineSprite(1, clip);
    const std::string a = "a";
    movie.PlaceObject2(1, 1, nullptr, nullptr, &a);
    movie.FrameLabel("start");
    if (!script.empty()) movie.DoAction(Assemble(script));
    movie.ShowFrame();
    movie.FrameLabel("end");
    movie.DoAction(Assemble("push \"at end\"\ntrace\n"));
    movie.ShowFrame();
    return movie.Finish(false);
}

TEST(PlayerEntryPointsTest, FrameTextsNameTimelinesAndFrames) {
    MoviePlay play(FramesMovie(8));
    CorePlayer& p = play.player;
    ScriptThread* root = &play.movie();
    ScriptThread* a = play.in().FindTarget(root, "a");
    ASSERT_NE(a, nullptr);
    struct Case {
        const char* text;
        ScriptThread* timeline;
        int32_t index;
    };
    const Case cases[] = {
        {"5", root, 4}, {" 2", root, 1},  {"-1", nullptr, -1},      {"a:3", a, 2},        {"a:mid", a, 1},
        {"/a:1", a, 0}, {"end", root, 1}, {"nothing", nullptr, -1}, {"b:1", nullptr, -1}, {"0", nullptr, -1},
    };
    for (const Case& c : cases) {
        int32_t index = 99;
        EXPECT_EQ(p.ResolveFrame(c.text, nullptr, &index), c.timeline) << c.text;
        EXPECT_EQ(index, c.index) << c.text;
    }

    std::string name;
    EXPECT_EQ(p.SplitTargetPath("a:v", nullptr, &name), a);
    EXPECT_EQ(name, "v");
    EXPECT_EQ(p.SplitTargetPath("_root.a.v", nullptr, &name), a);
    EXPECT_EQ(name, "v");
    EXPECT_EQ(p.SplitTargetPath("v", a, &name), a);
    EXPECT_EQ(name, "v");
    EXPECT_EQ(p.SplitTargetPath("nothere:v", nullptr, &name), nullptr);
}

// The root's context is the root movie's, also while code of another domain's movie runs.
TEST(PlayerEntryPointsTest, TheRootSecurityContextIsTheRootMoviesWhateverCodeRuns) {
    MoviePlay play(FramesMovie(8));
    const TwoDomains domains(play.player, 8);
    ASSERT_TRUE(domains.Ok());
    EXPECT_EQ(play.player.GetRootSecurityContext(), domains.own);
    play.in().SetSecurityContext(domains.guest, nullptr);
    EXPECT_EQ(play.in().RunningContext(), domains.guest);
    EXPECT_EQ(play.player.GetRootSecurityContext(), domains.own);
}

// A context's root timeline is its own movie's; a context without one falls back to the root
// movie only when asked to. The display root is the object above that timeline, else the start
// object's display-list root.
TEST(PlayerEntryPointsTest, EachContextsRootTimeline) {
    MoviePlay play(FramesMovie(8));
    const TwoDomains domains(play.player, 8);
    ASSERT_TRUE(domains.Ok());
    CorePlayer& p = play.player;
    ScriptThread* root = &play.movie();
    EXPECT_EQ(p.GetContextRoot(), root);
    EXPECT_EQ(p.GetContextRoot(domains.own), root);
    EXPECT_EQ(p.GetContextRoot(domains.guest, 1), root);
    EXPECT_EQ(p.GetContextRoot(domains.guest, 0), nullptr);
    EXPECT_EQ(p.GetContextRoot(domains.guest, 2), nullptr);
    // Code of the guest's domain runs: its context is asked first.
    play.in().SetSecurityContext(domains.guest, nullptr);
    EXPECT_EQ(p.GetContextRoot(nullptr, 0), nullptr);
    play.in().SetSecurityContext(domains.own, nullptr);

    ScriptThread* a = play.in().FindTarget(root, "a");
    ASSERT_NE(a, nullptr);
    SObject* above = nullptr;
    SObject* list = p.GetDisplayList()->Root();
    EXPECT_EQ(p.GetContextRoots(domains.own, 1, a->RootObject(), &above), root);
    EXPECT_EQ(above, root->RootObject()->m_parent != nullptr ? root->RootObject()->m_parent : list);
    EXPECT_EQ(p.GetContextRoots(domains.guest, 0, a->RootObject(), &above), nullptr);
    EXPECT_EQ(above, list);
    EXPECT_EQ(p.GetContextRoots(domains.guest, 0, nullptr, &above), nullptr);
    EXPECT_EQ(above, nullptr);
}

TEST(PlayerEntryPointsTest, PathSeparatorsByVersion) {
    struct Case {
        uint8_t version;
        const char* text;
        int32_t at;  // -1: none
    };
    const Case cases[] = {
        {8, "a.b:c", 3}, {8, "a:b.c", 3},    {8, "plain", -1},      {4, "a.b:c", 3},
        {4, "a:b.c", 1}, {4, "t.scroll", 1}, {4, "t.maxscroll", 1}, {4, "t.x", -1},
    };
    for (const Case& c : cases) {
        MoviePlay play(FramesMovie(c.version));
        const char* at = play.player.FindPathSeparator(c.text);
        EXPECT_EQ(at == nullptr ? -1 : static_cast<int32_t>(at - c.text), c.at) << int(c.version) << " " << c.text;
    }
}

TEST(PlayerEntryPointsTest, DeleteRemovesFromTheScopeOrThePathsObject) {
    MoviePlay play(FramesMovie(8, "push \"v\" 1\nsetVariable\npush \"a\"\ngetVariable\npush \"w\" 2\nsetMember\n"));
    CorePlayer& p = play.player;
    ScriptAtom out;
    ASSERT_TRUE(p.GetVariableInScope(nullptr, "v", &out));
    EXPECT_TRUE(p.DeleteVariable(nullptr, "v"));
    EXPECT_FALSE(p.GetVariableInScope(nullptr, "v", &out));
    EXPECT_FALSE(p.DeleteVariable(nullptr, "v"));
    EXPECT_TRUE(p.DeleteVariable(nullptr, "a.w"));
    EXPECT_FALSE(p.GetVariableInScope(nullptr, "a.w", &out));
    EXPECT_FALSE(p.DeleteVariable(nullptr, "nothere.w"));
}

TEST(PlayerEntryPointsTest, CallsStopForGoodAtTheDepthLimit) {
    MoviePlay play(FramesMovie(8, "defineFunction \"f\" \"x\" fEnd\npush \"called\"\ntrace\nfEnd:\n"));
    CorePlayer& p = play.player;
    ActionInterpreter& in = play.in();
    play.trace.lines.clear();
    in.PushStack(ScriptAtom::FromInlineInt(1));
    p.CallScriptFunction(nullptr, nullptr, "f", 1, false, nullptr);
    in.PopStack();
    EXPECT_EQ(play.trace.lines, std::vector<std::string>{"called"});
    // At the limit the call is refused: its argument goes and one undefined slot is left.
    p.actionDepth = p.actionDepthLimit;
    in.PushStack(ScriptAtom::FromInlineInt(1));
    p.CallScriptFunction(nullptr, nullptr, "f", 1, false, nullptr);
    EXPECT_TRUE(p.actionDepthExceeded);
    ASSERT_EQ(in.StackCount(), 1u);
    EXPECT_TRUE(in.PopStack().IsUndefined());
    // Afterwards nothing is called and the stack is left alone.
    p.actionDepth = 0;
    in.PushStack(ScriptAtom::FromInlineInt(1));
    p.CallScriptFunction(nullptr, nullptr, "f", 1, false, nullptr);
    EXPECT_EQ(in.StackCount(), 1u);
    EXPECT_EQ(play.trace.lines, std::vector<std::string>{"called"});
}

TEST(PlayerEntryPointsTest, GotoRootFrameRunsWhatTheFrameQueued) {
    MoviePlay play(FramesMovie(8));
    play.trace.lines.clear();
    play.player.GotoRootFrame(1);
    EXPECT_EQ(play.movie().CurrentFrame(), 1);
    EXPECT_EQ(play.trace.lines, std::vector<std::string>{"at end"});
}

// Target paths through objects held in variables, clips held in them, and _global by version.
TEST(PlayerEntryPointsTest, TargetPathsWalkObjectsHeldInVariables) {
    const std::string script = R"(
        push "o" "in" "k" 1 1
        initObject
        push 1
        initObject
        setVariable
        push "ref"
        push "a"
        getVariable
        setVariable
        push "n" 5
        setVariable
    )";
    for (uint8_t version : {5, 6}) {
        MoviePlay play(FramesMovie(version, script));
        CorePlayer& p = play.player;
        ActionInterpreter& in = play.in();
        ScriptAtom o;
        ASSERT_TRUE(p.GetVariableInScope(nullptr, "o", &o));
        ScriptObject* inner = in.GetMember(o, "in").GetObject();
        ScriptThread* a = in.FindTarget(&play.movie(), "a");
        EXPECT_EQ(p.FindTarget(nullptr, "o.in", 0), inner) << int(version);
        EXPECT_EQ(p.FindTarget(nullptr, "o.in", 2), nullptr);
        EXPECT_EQ(p.FindTarget(nullptr, "ref", 0), in.ClipObject(a));
        EXPECT_EQ(p.FindTarget(nullptr, "/o/in", 0), inner);
        EXPECT_EQ(p.FindTarget(nullptr, "n", 0), nullptr);  // a number is no target
        EXPECT_EQ(p.FindTarget(nullptr, "o.none", 0), nullptr);
        EXPECT_EQ(p.FindTarget(nullptr, "_global", 0), version >= 6 ? in.Global() : nullptr);
        // Without flag 1 a ':' ends the path's last component.
        EXPECT_EQ(p.FindTarget(nullptr, "o:in", 0), inner);
        EXPECT_EQ(p.FindTarget(nullptr, "o:in", 1), nullptr);
    }
}

// Inside a with block a name is written on the with object only when it has the name itself or
// a prototype handles it with a setter; a name only its prototype holds, or nobody, becomes a
// variable of the timeline.
TEST(PlayerEntryPointsTest, AssignmentsInAWithBlockGoToTheTimelineUnlessTheObjectHasTheName) {
    using namespace legacycode;
    MoviePlay play(FramesMovie(8));
    const std::string getter = Function("get", {}, Get("this._s") + "return\n");
    const std::string setter = Function("set", {"v"}, Trace(Str("set s")) + SetMember("this", "_s", Get("v")));
    const std::string code = Var("p", New("Object")) + SetMember("p", "x", Num(1)) +
                             CallMethod("p", "addProperty", {Str("s"), getter, setter}) + "pop\n" +
                             Var("o", New("Object")) + SetMember("o", "__proto__", Get("p")) +
                             SetMember("o", "z", Num(0)) + Get("o") + "with w\n" + Var("x", Num(5)) + Var("y", Num(6)) +
                             Var("z", Num(7)) + Var("s", Num(3)) + "w:\n" + Trace(Get("o.x")) + Trace(Get("x")) +
                             Trace(Get("o.z")) + Trace(Get("z")) + Trace(Get("o.y")) + Trace(Get("y")) +
                             Trace(CallMethod("o", "hasOwnProperty", {Str("_s")})) + Trace(Get("p._s"));
    EXPECT_EQ(play.Run("", code),
              (std::vector<std::string>{"set s", "1", "5", "7", "undefined", "undefined", "6", "true", "undefined"}));
}

// One object's variable read by the player: own, a prototype's through its getter, a clip's
// child; names by the running content's case rule or exactly; __resolve only when asked for.
TEST(PlayerEntryPointsTest, OneObjectsVariableByTheCaseRuleOrExactly) {
    using namespace legacycode;
    const std::string code =
        Var("p", New("Object")) +
        CallMethod("p", "addProperty", {Str("g"), Function("get", {}, Num(7) + "return\n"), "push null\n"}) + "pop\n" +
        Var("o", New("Object")) + SetMember("o", "__proto__", Get("p")) + SetMember("o", "Abc", Num(1)) +
        SetMember("o", "__resolve", Function("res", {"n"}, Str("asked ") + Get("n") + "add2\nreturn\n"));
    for (uint8_t version : {uint8_t{6}, uint8_t{8}}) {
        SCOPED_TRACE(version);
        MoviePlay play(FramesMovie(version, code));
        CorePlayer& player = play.player;
        ScriptAtom value;
        ASSERT_TRUE(player.GetVariableInScope(nullptr, "o", &value));
        ASSERT_TRUE(value.IsObject());
        ScriptObject* o = value.GetObject();
        ASSERT_TRUE(player.GetVariableInScope(nullptr, "p", &value));
        ScriptObject* p = value.GetObject();
        const auto text = [&](const ScriptAtom& atom) { return player.AtomToString(atom); };

        ScriptObject* foundIn = nullptr;
        EXPECT_EQ(player.GetVariable(o, "abc", &value, false, &foundIn), version < 7);
        EXPECT_TRUE(player.GetVariableExact(o, "Abc", &value, false, &foundIn));
        EXPECT_EQ(text(value), "1");
        EXPECT_EQ(foundIn, version >= 7 ? o : nullptr);
        EXPECT_FALSE(player.GetVariableExact(o, "abc", &value, false));
        EXPECT_EQ(text(value), version >= 7 ? "undefined" : "");
        EXPECT_TRUE(player.GetVariableExact(o, "g", &value, false, &foundIn));
        EXPECT_EQ(text(value), "7");
        EXPECT_EQ(foundIn, version >= 7 ? p : nullptr);
        EXPECT_FALSE(player.GetVariable(o, "zz", &value, false));
        EXPECT_TRUE(player.GetVariable(o, "zz", &value, true));
        EXPECT_EQ(text(value), "asked zz");

        ScriptObject* root = play.in().ClipObject(&play.movie());
        ASSERT_NE(root, nullptr);
        EXPECT_TRUE(player.GetVariableExact(root, "a", &value, false));
        EXPECT_TRUE(value.IsClip());
        EXPECT_TRUE(player.GetVariable(root, "_currentframe", &value, false));
        EXPECT_EQ(text(value), "1");
        EXPECT_FALSE(player.GetVariable(nullptr, "a", &value, false));
    }
}

// A call's arguments object holds the arguments, the function called and the one that called it
// (null from timeline code); neither of the two can be deleted.
TEST(PlayerEntryPointsTest, ArgumentsKnowTheirCalleeAndCaller) {
    const std::string traceArguments = R"(
        push "arguments"
        getVariable
        push "caller"
        getMember
        push "g"
        getVariable
        equals2
        trace
        push "arguments"
        getVariable
        push "caller"
        getMember
        push null
        strictEquals
        trace
        push "arguments"
        getVariable
        push "callee"
        getMember
        push "f"
        getVariable
        equals2
        trace
        push "arguments"
        getVariable
        push "length"
        getMember
        trace
        push "arguments"
        getVariable
        push "callee"
        delete
        trace
    )";
    const std::string code = "defineFunction \"f\" fe\n" + traceArguments +
                             "fe:\ndefineFunction \"g\" ge\npush 2 1 2 \"f\"\ncallFunction\npop\nge:\n"
                             "push 0 \"g\"\ncallFunction\npop\npush 0 \"f\"\ncallFunction\npop\n";
    MoviePlay play(FramesMovie(8));
    EXPECT_EQ(play.Run("", code),
              (std::vector<std::string>{"true", "false", "true", "2", "false", "false", "true", "true", "0", "false"}));

    // The player's own arguments objects, for calls it makes.
    CorePlayer& player = play.player;
    ScriptAtom f;
    ASSERT_TRUE(player.GetVariableInScope(nullptr, "f", &f));
    const ScriptAtom args[] = {ScriptAtom::FromInlineInt(4), ScriptAtom::FromInlineInt(5)};
    ScriptObject* made = player.MakeArgumentsObject(f.GetObject(), nullptr, args, 2);
    ASSERT_NE(made, nullptr);
    ScriptAtom value;
    EXPECT_TRUE(player.GetVariableByName(made, "length", &value));
    EXPECT_EQ(player.AtomToString(value), "2");
    EXPECT_TRUE(player.GetVariableByName(made, "1", &value));
    EXPECT_EQ(player.AtomToString(value), "5");
    EXPECT_TRUE(player.GetVariable(made, "callee", &value, false));
    EXPECT_EQ(value.GetObject(), f.GetObject());
    EXPECT_TRUE(player.GetVariable(made, "caller", &value, false));
    EXPECT_TRUE(value.IsNull());
    EXPECT_EQ(player.MakeArgumentsObject(nullptr, nullptr, nullptr, -1), nullptr);
}

struct ClockedPlayer : ActionPlayer {
    int32_t GetTime() override { return now; }
    int32_t now = 5000;
};

// A device that came or went is told to System.onStatus once, a moment after it was first seen.
TEST(PlayerEntryPointsTest, AHardwareChangeReachesSystemOnStatusOnceItHasSettled) {
    using namespace legacycode;
    InstanceGlobals globals;
    const std::string report =
        TraceJoined("system ", Get("info.code") + Str(" ") + "add2\n" + Get("info.level") + "add2\n");
    MoviePlayOf<ClockedPlayer> play(
        FramesMovie(8, SetMember("System", "onStatus", Function("sysEnd", {"info"}, report))));
    ClockedPlayer& p = play.player;
    play.trace.lines.clear();
    p.CheckHardwareChange();
    EXPECT_TRUE(play.trace.lines.empty());
    globals.NoteHardwareChange();
    for (int32_t now : {5000, 5100, 5200}) {
        p.now = now;
        p.CheckHardwareChange();
    }
    EXPECT_TRUE(play.trace.lines.empty());
    p.now = 5201;
    p.CheckHardwareChange();
    p.now = 6000;
    p.CheckHardwareChange();
    EXPECT_EQ(play.trace.lines, std::vector<std::string>{"system System.Hardware.Change status"});
    EXPECT_FALSE(globals.hardwareChangePending());
    EXPECT_EQ(play.in().StackCount(), 0u);
}

}  // namespace
