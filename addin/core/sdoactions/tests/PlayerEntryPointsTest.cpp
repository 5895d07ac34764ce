// The player's smaller entry points into legacy script: frame texts, path separators and target
// paths with a name, deleting variables, the call depth limit, and moving the root timeline.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MoviePlay.h"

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

}  // namespace
