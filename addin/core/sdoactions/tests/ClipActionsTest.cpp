// Clips addressed by target path in a movie made with the movie writer: timeline actions on other
// clips, properties read and written on the display tree, clips duplicated, removed and dragged,
// references that outlive their clip, and URL actions reaching the player's request queue.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MoviePlay.h"
#include "core/URLRequest.h"
#include "core/player/PlatformPrinter.h"
#include "core/sdoactions/testing/CorePlayerHooksEnvironment.h"
#include "core/sobject/DisplayList.h"

namespace {

constexpr uint16_t kBox = 1;
constexpr uint16_t kInner = 2;
constexpr uint16_t kOuter = 3;
constexpr int32_t kBoxWidth = 2000;  // twips
constexpr int32_t kBoxHeight = 1000;

GeomMatrix Translate(int32_t x, int32_t y) {
    GeomMatrix m;
    GeomMatrix::SetTranslation(x, y, &m, nullptr);
    return m;
}

// The root places "a" (an outer clip of two frames) at (200, 400) twips; "a" holds "b" (an inner
// clip of three frames with a 100 x 50 pixel box). frameScript runs in the root's first frame.
std::vector<uint8_t> ClipMovie(uint8_t version, const std::string& frameScript = "",
                               const std::string& innerScript = "") {
    DwzWriter movie(version, SRECT{0, 11000, 0, 8000}, 12 << 8);
    movie.DefineSolidBox(kBox, kBoxWidth, kBoxHeight, 0xFF00CC00u);
    DwzWriter inner(version, SRECT{}, 0);
    GeomMatrix origin = Translate(0, 0);
    inner.PlaceObject2(1, kBox, &origin, nullptr, nullptr);
    if (!innerScript.empty()) inner.DoAction(Assemble(innerScript));
    for (int i = 0; i < 3; ++i) inner.ShowFrame();
    movie.DefineSprite(kInner, inner);
    DwzWriter outer(version, SRECT{}, 0);
    const std::string b = "b", a = "a";
    outer.PlaceObject2(1, kInner, &origin, nullptr, &b);
    outer.ShowFrame();
    outer.ShowFrame();
    movie.DefineSprite(kOuter, outer);
    GeomMatrix at = Translate(200, 400);
    movie.PlaceObject2(1, kOuter, &at, nullptr, &a);
    if (!frameScript.empty()) movie.DoAction(Assemble(frameScript));
    movie.ShowFrame();
    movie.ShowFrame();
    return movie.Finish(false);
}

// Children of a display object by depth, with their names.
std::vector<std::pair<int32_t, std::string>> Children(const SObject* o) {
    std::vector<std::pair<int32_t, std::string>> out;
    for (SObject* c = o->m_bottomChild; c != nullptr; c = c->m_above)
        out.emplace_back(c->m_depth, c->m_name != nullptr ? c->m_name : "");
    return out;
}

TEST(ClipActionsTest, TargetPathsNameClipsInBothSyntaxes) {
    MoviePlay play(ClipMovie(8));
    // From "b": each path's clip answers with its slash path (property 11, _target).
    struct Case {
        const char* from;
        const char* path;
        const char* target;
    };
    const Case cases[] = {
        {"a/b", "", "/a/b"},        {"a/b", "..", "/a"},           {"a/b", "../..", "/"},
        {"a/b", "/a", "/a"},        {"a/b", "_root.a.b", "/a/b"},  {"a/b", "_parent", "/a"},
        {"a/b", "_level0.a", "/a"}, {"a/b", "_root", "/"},         {"a", "b", "/a/b"},
        {"a", "this.b", "/a/b"},    {"", "a.b", "/a/b"},           {"", "/a/b/", "/a/b"},
        {"", "_zorvel0", "/"},      {"a", "nothere", "undefined"}, {"", "_level1", "undefined"},
        {"", "a.b.c", "undefined"},
    };
    for (const Case& c : cases) {
        std::string source = std::string("push \"") + c.path + "\" 11\ngetProperty\ntrace";
        EXPECT_EQ(play.Run(c.from, source), std::vector<std::string>{c.target}) << c.from << " -> " << c.path;
    }
    // References in dot syntax, and through members and variables by path.
    EXPECT_EQ(play.Run("a/b",
                       "push \"_parent\"\ngetVariable\ntargetPath\ntrace\npush \"/a/b:v\" 7\nsetVariable\n"
                       "push \"_root\"\ngetVariable\npush \"a\"\ngetMember\npush \"b\"\ngetMember\npush \"v\"\n"
                       "getMember\ntrace\npush \"_root.a\"\ngetVariable\ntypeOf\ntrace\npush 3\ntargetPath\ntrace"),
              (std::vector<std::string>{"_level0.a", "7", "movieclip", "undefined"}));
}

// A function's _root and _parent registers hold what those names read in its body, from its own
// timeline and from another.
TEST(ClipActionsTest, PreloadedRootAndParentAreTheNamesValues) {
    MoviePlay play(ClipMovie(8));
    const std::string traces = "push reg:2\ntargetPath\ntrace\npush reg:1\ntargetPath\ntrace\n"
                               "push \"_parent\"\ngetVariable\ntargetPath\ntrace\n";
    const std::vector<std::string> expected = {"_level0.a", "_level0", "_level0.a"};
    EXPECT_EQ(play.Run("a/b", "defineFunction2 \"f\" 3 0x00C0 fe\n" + traces + "fe:\npush 0 \"f\"\ncallFunction\npop"),
              expected);
    EXPECT_EQ(play.Run("", "push 0 \"a.b\"\ngetVariable\npush \"f\"\ncallMethod\npop"), expected);
}

// How a path's components are read: dots stop separating after a slash or "..", level names
// with letters or a minus, the system's levels, the root movie's case rule, and content of
// version 4, which knows neither dots nor _root and _parent.
TEST(ClipActionsTest, TargetPathComponentsByContent) {
    struct Case {
        int32_t movieVersion;
        int32_t codeVersion;
        const char* from;
        const char* path;
        std::vector<std::string> lines;  // _target, after any trace line of the walk
    };
    const std::string denied = "SECURITY: access to _level2130706429 denied";
    const Case cases[] = {
        {8, 8, "", "a.b/..", {"/a"}},
        {8, 8, "", "a/b.c", {"undefined"}},
        {8, 8, "a/b", "_parent/b", {"/a/b"}},
        {8, 8, "", "_levelabc.a", {"/a"}},
        {8, 8, "", "_level-1", {"undefined"}},
        {8, 8, "", "_level2130706428", {"undefined"}},
        {8, 8, "", "_level2130706429", {denied, "undefined"}},
        {8, 8, "", "_level4294967296.a", {"/a"}},
        {8, 8, "", "a._level0", {"undefined"}},
        {8, 8, "", "_parent", {"undefined"}},
        {8, 8, "", "..", {"undefined"}},
        {8, 8, "a", "..", {"/"}},
        {7, 7, "a/b", "_Root.a", {"undefined"}},
        {6, 6, "a/b", "_Root.a", {"/a"}},
        {7, 6, "", "A", {"undefined"}},
        {6, 7, "", "A/B", {"/a/b"}},
        {8, 4, "a/b", "/a", {"/a"}},
        {8, 4, "a/b", "_root.a", {"undefined"}},
        {8, 4, "a/b", "_parent", {"undefined"}},
        {8, 4, "", "a.b", {"undefined"}},
        {8, 5, "", "a.b", {"/a/b"}},
    };
    for (const Case& c : cases) {
        MoviePlay play(ClipMovie(static_cast<uint8_t>(c.movieVersion)));
        ScriptThread* from = c.from[0] == 0 ? &play.movie() : play.in().FindTarget(&play.movie(), c.from);
        ASSERT_NE(from, nullptr);
        std::vector<uint8_t> code = Assemble(std::string("push \"") + c.path + "\" 11\ngetProperty\ntrace");
        play.trace.lines.clear();
        play.in().DoActions(code.data(), static_cast<int32_t>(code.size()), c.codeVersion, from);
        EXPECT_EQ(play.trace.lines, c.lines) << c.path << " in version " << c.codeVersion;
    }
    // A component is read to 127 bytes.
    MoviePlay play(ClipMovie(8));
    const std::string longName(127, 'n');
    play.Run("", "push \"a\" 13 \"" + longName + "\"\nsetProperty");
    EXPECT_EQ(play.Run("", "push \"" + longName + std::string(73, 'x') + "\" 13\ngetProperty\ntrace"),
              std::vector<std::string>{longName});
    // The player's entry resolves from the root movie when given no start.
    CorePlayer& player = play.player;
    ScriptThread* b = player.ResolveTarget(nullptr, (longName + ".b").c_str());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b, play.in().FindTarget(&play.movie(), "/" + longName + "/b"));
    EXPECT_EQ(player.ResolveTarget(b, "_root"), &play.movie());
    EXPECT_EQ(player.ResolveTarget(nullptr, ""), nullptr);
    EXPECT_EQ(player.ResolveTarget(nullptr, nullptr), nullptr);
}

// Deleting a member of something that is no object deletes the name through the scope when the
// target's movie is of version 6 or older, whatever the code's version; later movies delete nothing.
TEST(ClipActionsTest, DeletingAMemberOfNothingDeletesThroughTheScopeInOlderMovies) {
    struct Case {
        int32_t movieVersion;
        int32_t codeVersion;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {6, 6, {"true", "undefined"}},
        {6, 7, {"true", "undefined"}},
        {7, 6, {"false", "1"}},
        {8, 8, {"false", "1"}},
    };
    for (const Case& c : cases) {
        MoviePlay play(ClipMovie(static_cast<uint8_t>(c.movieVersion)));
        std::vector<uint8_t> code =
            Assemble("push \"g\" 1\nsetVariable\npush undefined \"g\"\ndelete\ntrace\npush \"g\"\ngetVariable\ntrace");
        play.trace.lines.clear();
        play.in().DoActions(code.data(), static_cast<int32_t>(code.size()), c.codeVersion, &play.movie());
        EXPECT_EQ(play.trace.lines, c.lines) << "movie " << c.movieVersion << ", code " << c.codeVersion;
    }
}

TEST(ClipActionsTest, SetTargetRedirectsTimelineActionsUntilReset) {
    // The root sends "a/b" to its third frame (which stops it there), then (after the empty
    // path) stops itself; a target that names nothing makes timeline actions do nothing.
    MoviePlay play(ClipMovie(8, "setTarget \"a/b\"\ngotoFrame 2\nsetTarget \"\"\nstop\n"
                                "setTarget \"nothere\"\nplay\nsetTarget \"\"\n"
                                "push \"a\"\nsetTarget2\npush \"x\" 5\nsetVariable\nstop\nsetTarget \"\""));
    ScriptThread* b = play.in().FindTarget(&play.movie(), "/a/b");
    ScriptThread* a = play.in().FindTarget(&play.movie(), "/a");
    ASSERT_NE(b, nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(b->CurrentFrame(), 2);
    EXPECT_EQ(play.movie().Flags() & ScriptThread::kPlaying, 0);
    EXPECT_EQ(a->Flags() & ScriptThread::kPlaying, 0);
    EXPECT_EQ(b->Flags() & ScriptThread::kPlaying, 0);
    // Variables set while "a" was the target are a's.
    EXPECT_EQ(play.Run("", "push \"/a:x\"\ngetVariable\ntrace\npush \"x\"\ngetVariable\ntrace"),
              (std::vector<std::string>{"5", "undefined"}));
}

TEST(ClipActionsTest, FrameSpecsNameOtherTimelines) {
    MoviePlay play(ClipMovie(8));
    ScriptThread* b = play.in().FindTarget(&play.movie(), "/a/b");
    ASSERT_NE(b, nullptr);
    // GotoFrame2 through a path stops or plays that timeline; Delete takes a clip's variable.
    EXPECT_EQ(play.Run("", "push \"/a/b:3\"\ngotoFrame2 0\npush \"/a\"\ngetVariable\npush \"v\" 1\nsetMember\n"
                           "push \"/a\"\ngetVariable\npush \"v\"\ndelete\ntrace"),
              std::vector<std::string>{"true"});
    EXPECT_EQ(b->CurrentFrame(), 2);
    EXPECT_EQ(b->Flags() & ScriptThread::kPlaying, 0);
    play.Run("", "push \"_root.a.b:1\"\ngotoFrame2 1");
    EXPECT_EQ(b->CurrentFrame(), 0);
    EXPECT_TRUE(b->Flags() & ScriptThread::kPlaying);
    // WaitForFrame2 (written by hand: the assembler has no form for it) skips while the frame is
    // not loaded: the sprite's frames all are, its frame 99 is not.
    for (const auto& [where, lines] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"a.b:2", {"next", "end"}}, {"a/b:99", {"end"}}, {"nothere:1", {"next", "end"}}}) {
        std::vector<uint8_t> code = Assemble("push \"" + where + "\"");
        code.pop_back();
        code.insert(code.end(), {0x8D, 1, 0, 2});
        std::vector<uint8_t> rest = Assemble("push \"next\"\ntrace\npush \"end\"\ntrace");
        code.insert(code.end(), rest.begin(), rest.end());
        play.trace.lines.clear();
        play.in().DoActions(code.data(), static_cast<int32_t>(code.size()), 8, &play.movie());
        EXPECT_EQ(play.trace.lines, lines) << where;
    }
}

TEST(ClipActionsTest, PropertiesReadAndWriteTheDisplayTree) {
    MoviePlay play(ClipMovie(8));
    SObject* a = play.Object("/a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(play.Run("", "push \"a\" 0\ngetProperty\ntrace\npush \"a\" 1\ngetProperty\ntrace\n"
                           "push \"a\" 8\ngetProperty\ntrace\npush \"a/b\" 9\ngetProperty\ntrace\n"
                           "push \"a/b\" 5\ngetProperty\ntrace\npush \"a/b\" 4\ngetProperty\ntrace\n"
                           "push \"a/b\" 13\ngetProperty\ntrace\npush \"nothere\" 0\ngetProperty\ntrace"),
              (std::vector<std::string>{"10", "20", "100", "50", "3", "1", "b", "undefined"}));
    play.Run("", "push \"a\" 0 15\nsetProperty\npush \"a\" 1 float:25.5\nsetProperty\npush \"a\" 2 200\nsetProperty\n"
                 "push \"a\" 6 50\nsetProperty\npush \"a\" 7 false\nsetProperty\npush \"a\" 12 99\nsetProperty");
    EXPECT_EQ(a->m_matrix.tx, 300);
    EXPECT_EQ(a->m_matrix.ty, 510);
    EXPECT_NEAR(a->m_matrix.GetA(), 2.0, 1e-4);
    EXPECT_NEAR(a->m_matrix.GetD(), 1.0, 1e-4);
    EXPECT_EQ(a->m_cxform.aMul, 128);
    EXPECT_EQ(a->m_flags & SObject::kVisible, 0u);
    // Members of a reference are the same properties; _framesloaded is read-only.
    EXPECT_EQ(play.Run("", "push \"a\"\ngetVariable\npush \"_width\"\ngetMember\ntrace\npush \"a\"\ngetVariable\n"
                           "push \"_rotation\" 90\nsetMember\npush \"a\" 10\ngetProperty\ntrace\n"
                           "push \"a\" 12\ngetProperty\ntrace\npush \"_x\"\ngetVariable\ntrace"),
              (std::vector<std::string>{"200", "90", "2", "0"}));
    EXPECT_NEAR(a->m_matrix.GetB(), 2.0, 1e-4);
    EXPECT_NEAR(a->m_matrix.GetC(), -1.0, 1e-4);
    // A renamed clip is found by its new name.
    play.Run("", "push \"a\" 13 \"c\"\nsetProperty");
    EXPECT_EQ(play.Object("/c"), a);
    EXPECT_EQ(play.Object("/a"), nullptr);
}

TEST(ClipActionsTest, CloneAndRemoveChangeTheTree) {
    MoviePlay play(ClipMovie(8));
    SObject* root = play.movie().RootObject();
    std::vector<std::string> lines = play.Run("", "push \"a\" \"a2\" 16385\ncloneSprite\npush \"a\" \"neg\" -1\n"
                                                  "cloneSprite\npush \"a2/b\" 11\ngetProperty\ntrace");
    EXPECT_EQ(lines, (std::vector<std::string>{"CloneSprite", "CloneSprite", "/a2/b"}));
    EXPECT_EQ(Children(root), (std::vector<std::pair<int32_t, std::string>>{{1, "a"}, {16385, "a2"}}));
    ASSERT_NE(play.Object("/a2"), nullptr);
    EXPECT_EQ(play.Object("/a2")->m_matrix.tx, 200);
    // A timeline clip (depth below 16384) stays; the copy goes with its own child.
    play.Run("", "removeSprite\npush \"a\"\nremoveSprite\npush \"a2\"\nremoveSprite");
    EXPECT_EQ(Children(root), (std::vector<std::pair<int32_t, std::string>>{{1, "a"}}));
    EXPECT_EQ(play.Object("/a2/b"), nullptr);
}

TEST(ClipActionsTest, AReferenceOutlivesItsClip) {
    MoviePlay play(ClipMovie(8));
    play.Run("", "push \"a\" \"copy\" 16400\ncloneSprite\npush \"r\" \"copy\"\ngetVariable\nsetVariable\n"
                 "push \"rb\" \"copy.b\"\ngetVariable\nsetVariable\npush \"copy\"\nremoveSprite");
    ASSERT_EQ(play.Object("/copy"), nullptr);
    // Gone: members read undefined, writes go nowhere, the reference is still a clip reference.
    EXPECT_EQ(play.Run("", "push \"r\"\ngetVariable\npush \"_x\"\ngetMember\ntrace\npush \"r\"\ngetVariable\n"
                           "push \"_x\" 5\nsetMember\npush \"rb\"\ngetVariable\ntypeOf\ntrace\npush \"rb\"\n"
                           "getVariable\ntargetPath\ntrace\npush \"r\"\ngetVariable\npush \"m\" 0\ncallMethod\ntrace"),
              (std::vector<std::string>{"undefined", "movieclip", "undefined", "undefined"}));
    // A clip made again at the same path is what the old reference finds.
    play.Run("", "push \"a\" \"copy\" 16401\ncloneSprite\npush \"copy\" 0 42\nsetProperty");
    EXPECT_EQ(play.Run("", "push \"r\"\ngetVariable\npush \"_x\"\ngetMember\ntrace\npush \"rb\"\ngetVariable\n"
                           "targetPath\ntrace"),
              (std::vector<std::string>{"42", "_level0.copy.b"}));
}

TEST(ClipActionsTest, AClipRemovingItselfEndsItsQueuedWorkSafely) {
    // The copy's first frame removes it; the rest of its block still runs (with no timeline), its
    // inner clip's queued block does not.
    MoviePlay play(ClipMovie(8, "", "push \"/a/b:ran\" true\nsetVariable"));
    play.in().DoActions(nullptr, 0, 8);
    std::vector<uint8_t> self = Assemble("push \"\"\nremoveSprite\nstop\npush \"after\"\ntrace");
    play.Run("", "push \"a\" \"gone\" 16500\ncloneSprite");
    ScriptThread* gone = play.in().FindTarget(&play.movie(), "/gone");
    ASSERT_NE(gone, nullptr);
    play.in().QueueAction(gone, self.data(), static_cast<int32_t>(self.size()), 8);
    play.in().QueueAction(play.in().FindTarget(&play.movie(), "/gone/b"), self.data(),
                          static_cast<int32_t>(self.size()), 8);
    play.trace.lines.clear();
    play.player.DoActions(0);
    EXPECT_EQ(play.trace.lines, std::vector<std::string>{"after"});
    EXPECT_EQ(play.Object("/gone"), nullptr);
    EXPECT_EQ(play.in().QueuedCount(), 0u);
}

TEST(ClipActionsTest, CallRunsAFramesBlocksAtOnce) {
    // Frame 2 of the root (label "sub") traces; frame 1 calls it by label and by number, and a
    // frame of "a/b" through a path; a frame that calls itself meets the call depth.
    DwzWriter writer(8, SRECT{0, 2000, 0, 2000}, 12 << 8);
    writer.DoAction(Assemble("push \"sub\"\ncall\npush \"after\"\ntrace\npush 2\ncall\nstop"));
    writer.ShowFrame();
    writer.FrameLabel("sub");
    writer.DoAction(Assemble("push \"in sub \"\npush \"n\"\ngetVariable\nadd2\ntrace\npush \"n\" 1\nsetVariable"));
    writer.ShowFrame();
    writer.FrameLabel("self");
    writer.DoAction(Assemble("push \"self\"\ncall"));
    writer.ShowFrame();
    MoviePlay play(writer.Finish(false));
    EXPECT_EQ(play.trace.lines, (std::vector<std::string>{"in sub undefined", "after", "in sub 1"}));
    EXPECT_EQ(play.movie().CurrentFrame(), 0);
    EXPECT_EQ(play.Run("", "push \"missing\"\ncall\npush \"_root:9\"\ncall\npush \"ok\"\ntrace"),
              std::vector<std::string>{"ok"});
    play.Run("", "push \"self\"\ncall");
    EXPECT_TRUE(play.in().ScriptStopped());
}

TEST(ClipActionsTest, DragFollowsStartAndEnd) {
    MoviePlay play(ClipMovie(8));
    play.Run("", "push 10 20 30 40 1 0 \"a/b\"\nstartDrag");
    ASSERT_EQ(play.player.dragObject, play.Object("/a/b"));
    EXPECT_EQ(play.player.dragBounds.xmin, 200);
    EXPECT_EQ(play.player.dragBounds.ymin, 400);
    EXPECT_EQ(play.player.dragBounds.xmax, 600);
    EXPECT_EQ(play.player.dragBounds.ymax, 800);
    play.Run("", "endDrag\npush 0 0 \"\"\nstartDrag");
    EXPECT_EQ(play.player.dragObject, play.movie().RootObject());
    EXPECT_TRUE(SRECT::IsEmpty(play.player.dragBounds));
    play.Run("", "endDrag");
    EXPECT_EQ(play.player.dragObject, nullptr);
}

// The requests the queue holds, as "url|target|flags|post".
std::vector<std::string> Queued(CorePlayer& player) {
    std::vector<std::string> out;
    for (URLRequest* r = player.urlRequestHead; r != nullptr; r = r->next)
        out.push_back(r->url + "|" + r->target + "|" + std::to_string(r->flags) + "|" + r->postData);
    return out;
}

TEST(ClipActionsTest, URLActionsReachTheRequestQueueThroughTheirRules) {
    struct Case {
        const char* name;
        int32_t sandbox;
        const char* source;
        std::vector<std::string> queued;
    };
    const int32_t remote = SecurityContext::kRemote, local = SecurityContext::kLocalWithFile;
    const Case cases[] = {
        {"page", remote, "getURL \"http://h/p\" \"_blank\"", {"http://h/p|_blank|0|"}},
        {"print a clip", remote, "getURL \"PrintAsBitmap:#p\" \"_root.a.b\"", {"PrintAsBitmap:#p|/a/b|0|"}},
        {"GET with the variables",
         remote,
         "push \"v\" \"1 2\"\nsetVariable\npush \"http://h\" \"_self\"\ngetURL2 1",
         {"http://h/?v=1+2|_self|1|"}},
        {"POST with the variables",
         remote,
         "push \"v\" 3\nsetVariable\npush \"http://h/f?x=1\" \"_self\"\ngetURL2 2",
         {"http://h/f?x=1|_self|2|v=3"}},
        {"local GET loses query and fragment",
         local,
         "push \"v\" 1\nsetVariable\npush \"page.html?q=1#f\" \"_self\"\ngetURL2 1",
         {"page.html|_self|1|"}},
        {"local URL of a query only", local, "getURL \"?q=1\" \"_self\"", {}},
        {"mailto never posts",
         remote,
         "push \"v\" 1\nsetVariable\npush \"mailto:a@h\" \"\"\ngetURL2 2",
         {"mailto:a@h||2|"}},
        {"load into / is level 0", remote, "push \"m.dwz\" \"/\"\ngetURL2 64", {"m.dwz|_level0|0|"}},
        {"load into a clip", remote, "push \"m.dwz\" \"_root.a\"\ngetURL2 64", {"m.dwz|/a|64|"}},
        {"load into no clip", remote, "push \"m.dwz\" \"nothere\"\ngetURL2 64", {}},
        {"variables into no clip", remote, "push \"v.txt\" \"nothere\"\ngetURL2 128", {}},
        {"variables into a clip", remote, "push \"v.txt\" \"a\"\ngetURL2 192", {"v.txt|/a|192|"}},
    };
    for (const Case& c : cases) {
        MoviePlay play(ClipMovie(7));
        play.player.MovieContext().sandboxType = c.sandbox;
        play.player.MovieContext().url = "http://h/movie.dwz";
        play.Run("", c.source);
        EXPECT_EQ(Queued(play.player), c.queued) << c.name;
        if (play.player.urlRequestHead != nullptr)
            EXPECT_EQ(play.player.urlRequestHead->requestorContext, &play.player.MovieContext()) << c.name;
        play.player.DoURLRequests(1);
    }
}

// A print action's target names the clip whose frames print: the printer's dialog is shown for
// that clip's timeline (declined here, so nothing is printed).
TEST(ClipActionsTest, PrintActionsPrintTheirTargetClip) {
    struct DecliningPrinter : PlatformPrinter {
        bool RunPrintDialog(PlatformPrintInfo* info) override {
            timelines.push_back(info->timeline);
            return false;
        }
        PrintJob* CreateJob(PlatformPrintInfo*) override { return nullptr; }
        std::vector<ScriptThread*> timelines;
    } printer;
    MoviePlay play(ClipMovie(8));
    play.player.printer = &printer;
    play.player.MovieContext().url = "http://h/movie.dwz";
    play.Run("", "getURL \"print:#bframe\" \"_root.a.b\"\ngetURL \"PrintAsBitmap:\" \"nothere\"");
    play.player.DoURLRequests(0);
    ASSERT_EQ(printer.timelines.size(), 2u);
    EXPECT_EQ(printer.timelines[0], play.in().FindTarget(&play.movie(), "/a/b"));
    // An unknown target prints the lowest level: the bottom object's timeline.
    SObject* lowest = play.player.displayList->Root()->m_bottomChild;
    ASSERT_NE(lowest, nullptr);
    EXPECT_EQ(printer.timelines[1], lowest->m_thread != nullptr ? lowest->m_thread : &play.movie());
    EXPECT_FALSE(play.player.printing);
}

TEST(ClipActionsTest, LevelContentIsReplacedOnlyFromItsDomain) {
    MoviePlay play(ClipMovie(8));
    SecurityContext level0;
    level0.url = "http://owner.example/root.dwz";
    play.player.MovieContext().url = "http://other.example/child.dwz";
    play.in().SetSecurityContext(&play.player.MovieContext(), &level0);
    play.Run("", "getURL \"m.dwz\" \"_level0\"\npush \"m.dwz\" \"/\"\ngetURL2 64\ngetURL \"http://h/\" \"_blank\"");
    EXPECT_EQ(Queued(play.player), std::vector<std::string>{"http://h/|_blank|0|"});
    level0.url = "http://other.example/root.dwz";
    play.Run("", "getURL \"m.dwz\" \"_level0\"");
    EXPECT_EQ(Queued(play.player).size(), 2u);
    play.player.DoURLRequests(1);
}

// A player whose platform step writes down what it was asked to open.
class OpeningPlayer : public ActionPlayer {
public:
    void GetURL(URLRequest* request, int32_t, int32_t, SecurityContext*) override { opened.push_back(request->url); }
    std::vector<std::string> opened;
};

TEST(ClipActionsTest, QueuedRequestsOpenOnTheFrameStepAndScriptLinksCallFunctions) {
    TestHeap heap;
    OpeningPlayer player;
    ActionRun trace;
    player.Interpreter().SetTraceSink(&ActionRun::Sink, &trace);
    player.MovieContext().url = "http://h/movie.dwz";
    ScriptPlayer& movie = *player.RootMovie();
    std::vector<uint8_t> bytes =
        ClipMovie(8, "defineFunction \"hello\" \"who\" end\npush \"hi \" \"who\"\ngetVariable\nadd2\ntrace\nend:\n"
                     "getURL \"http://h/next\" \"_self\"");
    movie.SetExpectedLength(static_cast<int32_t>(bytes.size()));
    ASSERT_TRUE(movie.PushData(bytes.data(), static_cast<int32_t>(bytes.size()), 1));
    movie.FinishData();
    movie.SetDataComplete(true, 8);
    player.DoActions(0);
    // A text link's "asfunction:" request calls the root timeline's function.
    URLRequest* link = new URLRequest;
    link->url = "asfunction:hello,there";
    link->hasTarget = true;
    link->allowScriptFunction = true;
    link->requestorContext = &player.MovieContext();
    player.QueueURLRequest(link);
    player.DoURLRequests(0);
    EXPECT_EQ(player.opened, std::vector<std::string>{"http://h/next"});
    EXPECT_EQ(trace.lines, std::vector<std::string>{"hi there"});
}

}  // namespace

// The player's variable entry points read and write where frame code of the timeline would: the
// name's path picks the timeline, a plain name goes through the scope chain.
TEST(ClipActionsTest, PlayerVariablesByPathReachTheirTimelines) {
    MoviePlay play(ClipMovie(8));
    CorePlayer& player = play.player;
    auto clip = [&](const std::string& path) {
        return path.empty() ? &play.movie() : play.in().FindTarget(&play.movie(), path);
    };
    auto read = [&](const std::string& path, const std::string& name) {
        return play.Run(path, "push \"" + name + "\"\ngetVariable\ntrace");
    };
    struct Set {
        const char* from;
        const char* name;
        const char* holder;  // the timeline whose own code sees the variable by its plain name
        const char* plain;
        const char* elsewhere;  // what the setting timeline itself then reads by the plain name
    };
    const Set sets[] = {
        {"", "/a/b:s1", "a/b", "s1", "undefined"},
        {"", "a.b.s2", "a/b", "s2", "undefined"},
        {"a", "b:s3", "a/b", "s3", "undefined"},
        {"a/b", "_root.s4", "", "s4", "undefined"},
        {"a/b", "_parent.s5", "a", "s5", "undefined"},
        {"a/b", "../:s6", "a", "s6", "undefined"},
        {"a/b", "s7", "a/b", "s7", "v"},
        {"", "_level0.a.s8", "a", "s8", "undefined"},
        {"a", "_global.s9", "a/b", "s9", "v"},
        {"a/b", "_root.a.b.s10", "a/b", "s10", "v"},
    };
    for (const Set& c : sets) {
        player.SetVariableInScope(clip(c.from), c.name, play.in().NewString("v"));
        EXPECT_EQ(read(c.holder, c.plain), std::vector<std::string>{"v"}) << c.from << " set " << c.name;
        EXPECT_EQ(read(c.from, c.plain), std::vector<std::string>{c.elsewhere}) << c.from << " set " << c.name;
    }
    // A plain name is written on the timeline even when _global has it, which it then shadows.
    player.SetVariableInScope(clip("a"), "s9", play.in().NewString("w"));
    EXPECT_EQ(read("a", "s9"), std::vector<std::string>{"w"});
    EXPECT_EQ(read("a/b", "s9"), std::vector<std::string>{"v"});

    play.Run("a/b", "push \"v\" 7\nsetVariable");
    play.Run("", "push \"w\" 3\nsetVariable");
    struct Get {
        const char* from;
        const char* name;
        bool found;
        const char* text;
    };
    const Get gets[] = {
        {"", "a.b.v", true, "7"},
        {"", "/a/b:v", true, "7"},
        {"a/b", "v", true, "7"},
        {"a", "b:v", true, "7"},
        {"a/b", "_root.w", true, "3"},
        {"a/b", "_parent.b.v", true, "7"},
        {"a/b", "w", false, ""},
        {"", "nothere", false, ""},
        {"", "a.nothere.v", false, ""},
        {"", "a.b.nothere", false, ""},
        {"a", "/a/b", true, "_level0.a.b"},
        {"a/b", "_root", true, "_level0"},
        {"a/b", "_x", true, "0"},
        {"", "a._x", true, "10"},
        {"", "_global.s9", true, "v"},
        {"a/b", "s9", true, "v"},
        {"a/b", "../:s5", true, "v"},
        {"a/b", "../../a/b:v", true, "7"},
        {"a", "nothere/b:v", false, ""},
        {"a", "s9", true, "w"},
    };
    for (const Get& c : gets) {
        ScriptAtom value;
        EXPECT_EQ(player.GetVariableInScope(clip(c.from), c.name, &value), c.found) << c.from << " get " << c.name;
        if (c.found) EXPECT_EQ(player.AtomToString(value), c.text) << c.from << " get " << c.name;
    }

    // The text forms, and no engine at all.
    player.SetVariableText(nullptr, "a.b.t", "hello");
    std::string text = "stale";
    EXPECT_TRUE(player.GetVariableText(clip("a/b"), "t", &text));
    EXPECT_EQ(text, "hello");
    EXPECT_FALSE(player.GetVariableText(clip("a"), "t", &text));
    EXPECT_EQ(text, "");
    CorePlayer bare;
    ScriptAtom value = play.in().NewString("x");
    EXPECT_FALSE(bare.GetVariableInScope(nullptr, "a", &value));
    EXPECT_TRUE(value.IsUndefined());
    bare.SetVariableInScope(nullptr, "a", value);
}

// The player calls functions of other timelines with arguments on the script stack and takes one
// result slot back, whatever the function did.
TEST(ClipActionsTest, PlayerCallsFunctionsThroughTheScriptStack) {
    MoviePlay play(ClipMovie(8,
                             "defineFunction \"join\" \"x\" \"y\" e1\npush \"x\"\ngetVariable\npush \"y\"\n"
                             "getVariable\nadd2\nreturn\ne1:\n"
                             "defineFunction \"Pt\" \"v\" e2\npush \"this\"\ngetVariable\npush \"v\" \"v\"\n"
                             "getVariable\nsetMember\ne2:\n"
                             "defineFunction \"boom\" e3\npush \"x\"\nthrow\ne3:\n",
                             "defineFunction \"name\" e4\npush \"this\"\ngetVariable\npush \"_name\"\ngetMember\n"
                             "return\ne4:\n"));
    CorePlayer& player = play.player;
    ActionInterpreter& in = play.in();
    auto clip = [&](const std::string& path) {
        return path.empty() ? &play.movie() : in.FindTarget(&play.movie(), path);
    };
    struct Case {
        const char* timeline;
        const char* receiver;  // a clip path, or null
        const char* name;
        std::vector<const char*> args;  // first argument first
        int32_t argc;
        const char* result;
    };
    const Case cases[] = {
        {"", nullptr, "join", {"a", "b"}, 2, "ab"},
        {"", nullptr, "join", {"a", "b"}, 3, "ab"},  // only what the stack holds is taken
        {"", nullptr, "join", {"a", "b"}, 1, "aundefined"},
        {"", nullptr, "a.b.name", {}, 0, "b"},
        {"", nullptr, "/a/b:name", {}, 0, "b"},
        {"a/b", nullptr, "name", {}, 0, "b"},
        {"a/b", nullptr, "_root.join", {"c", "d"}, 2, "cd"},
        {"a", nullptr, "name", {}, 0, "undefined"},
        {"", "a/b", "name", {}, 0, "b"},
        {"", nullptr, "nothere", {"x"}, 1, "undefined"},
        {"", nullptr, "boom", {}, 0, "undefined"},
    };
    for (const Case& c : cases) {
        const size_t before = in.StackCount();
        for (size_t i = c.args.size(); i-- > 0;) in.PushStack(in.NewString(c.args[i]));
        ScriptObject* receiver = c.receiver != nullptr ? in.ClipObject(clip(c.receiver)) : nullptr;
        EXPECT_FALSE(player.CallScriptFunction(receiver, clip(c.timeline), c.name, c.argc, false, nullptr));
        const size_t left = c.args.size() > static_cast<size_t>(c.argc) ? c.args.size() - c.argc : 0;
        EXPECT_EQ(in.StackCount(), before + left + 1) << c.name;
        EXPECT_EQ(player.AtomToString(in.PopStack()), c.result) << c.timeline << " calls " << c.name;
        while (in.StackCount() > before) in.PopStack();
    }

    // A function object, and a constructor.
    ScriptAtom join;
    ASSERT_TRUE(player.GetVariableInScope(nullptr, "join", &join));
    in.PushStack(in.NewString("f"));
    in.PushStack(in.NewString("e"));
    player.CallScriptFunction(nullptr, nullptr, nullptr, 2, false, join.GetObject());
    EXPECT_EQ(player.AtomToString(in.PopStack()), "ef");
    in.PushStack(in.NewNumber(5));
    player.CallScriptFunction(nullptr, nullptr, "Pt", 1, true, nullptr);
    ScriptAtom made = in.PopStack();
    ASSERT_TRUE(made.IsObject());
    EXPECT_EQ(player.AtomToString(in.GetMember(made, "v")), "5");
    EXPECT_EQ(in.StackCount(), 0u);

    // An empty stack says so when popped; without an engine nothing is called.
    play.trace.lines.clear();
    EXPECT_TRUE(in.PopStack().IsUndefined());
    EXPECT_EQ(play.trace.lines, std::vector<std::string>{"Warning, ZorvelScriptStack underflow"});
    CorePlayer bare;
    EXPECT_FALSE(bare.CallScriptFunction(nullptr, nullptr, "join", 0, false, nullptr));
}

// A request carries the timeline whose code made it and whether a user's event was being
// handled; a script link's function is found from that timeline, and a timeline that went calls
// nothing.
TEST(ClipActionsTest, RequestsCarryTheirTimelineAndTheUsersPart) {
    MoviePlay play(ClipMovie(8));
    CorePlayer& player = play.player;
    const auto origin = [](const URLRequest* r) {
        const auto* handle = static_cast<const ScriptThreadHandle*>(r->requestingThread.get());
        return handle != nullptr ? handle->thread : nullptr;
    };
    play.Run("a.b", "push \"http://h/one\" \"\"\ngetURL2 0");
    {
        CorePlayer::UserEventScope user(&player);
        play.Run("a", "getURL \"http://h/two\" \"_blank\"");
    }
    std::vector<std::pair<ScriptThread*, bool>> seen;
    for (URLRequest* r = player.urlRequestHead; r != nullptr; r = r->next)
        seen.emplace_back(origin(r), r->userInitiated);
    ScriptThread* a = play.in().FindTarget(&play.movie(), "a");
    ScriptThread* b = play.in().FindTarget(&play.movie(), "a.b");
    EXPECT_EQ(seen, (std::vector<std::pair<ScriptThread*, bool>>{{b, false}, {a, true}}));
    player.DoURLRequests(1);

    play.Run("a", R"(
        defineFunction "f" "x" fEnd
        push "f of a: "
        push "x"
        getVariable
        add2
        trace
        fEnd:
        push "b.g"
        defineFunction "" "x" gEnd
        push "g of b: "
        push "x"
        getVariable
        add2
        trace
        gEnd:
        setVariable
    )");
    const auto link = [&](const char* url, ScriptThread* from) {
        URLRequest* r = new URLRequest;
        r->url = url;
        r->allowScriptFunction = true;
        r->requestorContext = &play.player.MovieContext();
        ScriptThreadHandle* handle = from->GetHandle();
        r->requestingThread =
            std::shared_ptr<void>(handle, [](void* h) { static_cast<ScriptThreadHandle*>(h)->Release(); });
        player.QueueURLRequest(r);
    };
    link("asfunction:f,one", a);
    link("asfunction:b.g,two", a);
    play.trace.lines.clear();
    player.DoURLRequests(0);
    EXPECT_EQ(play.trace.lines, (std::vector<std::string>{"f of a: one", "g of b: two"}));
    // A clip that goes before its link runs calls nothing.
    link("asfunction:g,three", b);
    play.Run("", "push \"a\" \"c\" 16384\ncloneSprite");
    ScriptThread* c = play.in().FindTarget(&play.movie(), "c");
    ASSERT_NE(c, nullptr);
    play.Run("c", "defineFunction \"f\" \"x\" e\npush \"f of c\"\ntrace\ne:");
    play.Run("", "defineFunction \"f\" \"x\" e\npush \"f of the root\"\ntrace\ne:");
    link("asfunction:f,four", c);
    play.Run("", "push \"c\"\nremoveSprite");
    play.trace.lines.clear();
    player.DoURLRequests(0);
    EXPECT_EQ(play.trace.lines, std::vector<std::string>{"g of b: three"});
}
namespace {

// Functions of version 6 and later run on the clip of the chain they closed over: the timeline
// that defined them, or the clip of the with block they were defined in; older ones on the clip
// that calls them, with no closure. Each function traces its _target and goes to frame 2 of its
// clip; f also reads a variable of the root and makes a new one, which goes on the clip it runs on.
TEST(ClipActionsTest, FunctionsAddressTheClipTheirScopeHoldsFromVersion6) {
    const std::string defining =
        "push \"y\" \"root's\"\nsetVariable\n"
        "defineFunction \"f\" f_end\npush \"f \" \"\" 11\ngetProperty\nadd2\npush \" \"\nadd2\npush \"y\"\n"
        "getVariable\nadd2\ntrace\n"
        "push \"x\" 1\nsetVariable\npush 2\ngotoFrame2 0\nf_end:\n"
        "push \"a\"\ngetVariable\nwith a_end\n"
        "defineFunction \"g\" g_end\npush \"g \" \"\" 11\ngetProperty\nadd2\ntrace\npush 2\ngotoFrame2 0\ng_end:\n"
        "a_end:\n"
        "push 0 \"Object\"\nnewObject\nwith o_end\n"
        "defineFunction \"h\" h_end\npush \"h \" \"\" 11\ngetProperty\nadd2\ntrace\nh_end:\n"
        "o_end:\nstop\n";
    const std::string calling =
        "push 0 \"_root\"\ngetVariable\npush \"f\"\ncallMethod\npop\n"
        "push 0 \"_root\"\ngetVariable\npush \"g\"\ncallMethod\npop\n"
        "push 0 \"_root\"\ngetVariable\npush \"h\"\ncallMethod\npop\n"
        "push \"root x \" \"_root.x\"\ngetVariable\nadd2\ntrace\npush \"own x \" \"x\"\ngetVariable\nadd2\ntrace\n";
    struct Case {
        uint8_t version;
        std::vector<std::string> lines;
        int32_t rootFrame, aFrame, bFrame;
    };
    const Case cases[] = {
        {5, {"f /a/b ", "g /a/b", "h /a/b", "root x ", "own x 1"}, 0, 0, 1},
        {6, {"f / root's", "g /a", "h /", "root x 1", "own x "}, 1, 1, 0},
        {8, {"f / root's", "g /a", "h /", "root x 1", "own x undefined"}, 1, 1, 0},
    };
    for (const Case& c : cases) {
        MoviePlay play(ClipMovie(c.version, defining));
        EXPECT_EQ(play.Run("a/b", calling), c.lines) << int(c.version);
        EXPECT_EQ(play.movie().CurrentFrame(), c.rootFrame) << int(c.version);
        EXPECT_EQ(play.in().FindTarget(&play.movie(), "a")->CurrentFrame(), c.aFrame) << int(c.version);
        EXPECT_EQ(play.in().FindTarget(&play.movie(), "a/b")->CurrentFrame(), c.bFrame) << int(c.version);
    }
}

}  // namespace
