// The Stage object's accessors: scale mode and alignment by name, the stage size, the menu, the
// display state and the full-screen source rectangle, with what the platform is asked to do.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LegacyCode.h"
#include "MoviePlay.h"
#include "PlayerTraceLines.h"
#include "TwoDomains.h"
#include "core/CoreFileSystem.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/PlayerHost/GPUCompositor.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/testing/ScriptedView.h"

namespace {

struct PlatformRecord : ActionPlayer {
    using ActionPlayer::ActionPlayer;
    void ResizeStage(int32_t width, int32_t height, int32_t side) override {
        calls.push_back("resize " + std::to_string(width) + "x" + std::to_string(height) + " " + std::to_string(side));
    }
    bool HandleFSCommand(const char* command, const char* args, int32_t) override {
        calls.push_back(std::string(command) + " " + args);
        return handlesCommands;
    }
    bool SetViewFullScreen(bool on) override {
        calls.push_back(on ? "full" : "normal");
        return true;
    }
    void ResizeView(DisplayList*, int32_t) override { calls.push_back("view"); }
    std::vector<std::string> calls;
    bool handlesCommands = false;
};

// Sets Stage.<name> to the value's push text and traces it back.
std::string SetAndRead(const std::string& name, const std::string& value) {
    return "push \"Stage\"\ngetVariable\npush \"" + name + "\" " + value +
           "\nsetMember\npush \"Stage\"\ngetVariable\npush \"" + name + "\"\ngetMember\ntrace\n";
}

std::vector<uint8_t> EmptyMovie(uint8_t version) {
    DwzWriter writer(version, SRECT{0, 11000, 0, 8000}, 12 << 8);
    writer.ShowFrame();
    return writer.Finish(false);
}

// A screen surface that says whether the GPU composites it.
struct CompositedSurface : GPUCompositor {
    CompositedSurface(View* view, int32_t gpu) : GPUCompositor(view), gpu(gpu) {}
    Canvas* GetStageBuffer() override { return nullptr; }
    int32_t IsGPUComposited() override { return gpu; }
    bool Resize(const DisplaySize&, const DisplaySize&) override { return true; }
    void InvalidateRect(int32_t, int32_t, int32_t, int32_t) override {}
    void UpdateScreen() override {}
    Canvas* CreateOffscreenCanvas(int32_t, int32_t, uint32_t, uint32_t) override { return nullptr; }
    int32_t gpu;
};

TEST(StageNativesTest, SettingsReadBackAndReachThePlatform) {
    MoviePlayOf<PlatformRecord> play(EmptyMovie(10));
    PlatformRecord& player = play.player;
    ScriptedViewOf<> shownView(&player, player.GetDisplayList());
    player.SetView(&shownView.view);
    struct Case {
        std::string name, value, read;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"scaleMode", "\"NOSCALE\"", "noScale", {"view"}},
        {"scaleMode", "\"noScale\"", "noScale", {}},  // unchanged: no new view
        {"width", "600", "550", {"resize 600x400 0"}},
        {"height", "0", "400", {}},
        {"scaleMode", "\"whatever\"", "showAll", {"view"}},
        {"width", "600", "550", {}},  // scaled stages keep their size
        {"align", "\"br\"", "RB", {"view"}},
        {"align", "\"TL\"", "LT", {"view"}},
        {"align", "\"xyz\"", "", {"view"}},
        {"showMenu", "false", "false", {"FSCommand:showmenu false"}},
        {"showMenu", "false", "false", {}},
        {"displayState", "\"fullScreen\"", "normal", {}},  // not permitted now
        {"displayState", "\"normal\"", "normal", {"normal"}},
        {"wmodeGPU", "true", "false", {}},
    };
    for (const Case& c : cases) {
        player.GetDisplayList()->stageWidth = 550;
        player.GetDisplayList()->stageHeight = 400;
        player.calls.clear();
        EXPECT_EQ(play.Run("", SetAndRead(c.name, c.value)), std::vector<std::string>{c.read})
            << c.name << " " << c.value;
        EXPECT_EQ(player.calls, c.calls) << c.name << " " << c.value;
    }
    // A stage drawn by the GPU says so; one drawn in software does not.
    const std::string readGpu = "push \"Stage\"\ngetVariable\npush \"wmodeGPU\"\ngetMember\ntrace\n";
    for (const int32_t gpu : {1, 0}) {
        shownView.view.AttachScreenSurface(new CompositedSurface(&shownView.view, gpu));
        EXPECT_EQ(play.Run("", readGpu), std::vector<std::string>{gpu != 0 ? "true" : "false"});
    }
    shownView.view.AttachScreenSurface(nullptr);
    // Without a view the display state is unknown.
    player.SetView(nullptr);
    EXPECT_EQ(play.Run("", "push \"Stage\"\ngetVariable\npush \"displayState\"\ngetMember\ntrace\n"),
              std::vector<std::string>{"undefined"});
}

// With no running context, a script run from outside every movie changes nothing.
TEST(StageNativesTest, CodeWithoutARunningContextChangesNothing) {
    TestHeap heap;
    PlatformRecord player;
    ActionInterpreter& in = player.Interpreter();
    SecurityContext* given = in.RunningContext();
    in.SetSecurityContext(nullptr, nullptr);
    EXPECT_EQ(ActionRun::Lines(10, SetAndRead("scaleMode", "\"noScale\""), &in), std::vector<std::string>{"showAll"});
    EXPECT_TRUE(player.calls.empty());
    // The same code in a context changes the stage.
    in.SetSecurityContext(given, nullptr);
    ASSERT_NE(given, nullptr);
    EXPECT_EQ(ActionRun::Lines(10, SetAndRead("scaleMode", "\"noScale\""), &in), std::vector<std::string>{"noScale"});
}

// The menu's visibility goes to the platform; a platform that handled it leaves a trace line.
TEST(StageNativesTest, AHandledMenuVisibilityIsTraced) {
    for (const bool handled : {false, true}) {
        MoviePlayOf<PlatformRecord> play(EmptyMovie(10));
        PlatformRecord& player = play.player;
        player.handlesCommands = handled;
        PlayerTraceLines trace;
        EXPECT_EQ(play.Run("", SetAndRead("showMenu", "false")), std::vector<std::string>{"false"});
        EXPECT_EQ(player.calls, std::vector<std::string>{"FSCommand:showmenu false"});
        EXPECT_EQ(trace.Has("PlatformFSCommand handled the visibility of main menu bar\n"), handled);
    }
}

TEST(StageNativesTest, FullScreenSourceRectangle) {
    MoviePlayOf<PlatformRecord> play(EmptyMovie(9));
    const std::string readBack = R"(
        push "Stage"
        getVariable
        push "fullScreenSourceRect"
        getMember
        pushDuplicate
        push null
        equals2
        if none
        pushDuplicate
        push "xMax"
        getMember
        trace
      none:
        typeOf
        trace
    )";
    const std::string set = [](const char* width) {
        return std::string("push \"Stage\"\ngetVariable\npush \"fullScreenSourceRect\" \"x\" 10 \"y\" 20 \"width\" ") +
               width + " \"height\" 30 4\ninitObject\nsetMember\n";
    }("100");
    EXPECT_EQ(play.Run("", readBack), std::vector<std::string>{"null"});
    // The player keeps the rectangle at least 302 pixels wide.
    EXPECT_EQ(play.Run("", set + readBack), (std::vector<std::string>{"312", "object"}));
    const std::string inverted = std::string("push \"Stage\"\ngetVariable\npush \"fullScreenSourceRect\" \"x\" 10 ") +
                                 "\"y\" 20 \"width\" -5 \"height\" 30 4\ninitObject\nsetMember\n";
    EXPECT_EQ(play.Run("", inverted + readBack), std::vector<std::string>{"null"});
    // Members of version 9 are not there for version 8 content.
    MoviePlayOf<PlatformRecord> older(EmptyMovie(8));
    EXPECT_EQ(older.Run("", readBack), std::vector<std::string>{"undefined"});
}

// The screen's size in stage pixels: 0 without a view or a known screen, divided by the
// content scale with halves to even; members of version 9.
TEST(StageNativesTest, FullScreenSizeIsTheScreensInStagePixels) {
    TestHeap heap;
    PlatformRecord player;
    ActionInterpreter& in = player.Interpreter();
    const std::string read = "push \"Stage\"\ngetVariable\npush \"fullScreenWidth\"\ngetMember\ntrace\n"
                             "push \"Stage\"\ngetVariable\npush \"fullScreenHeight\"\ngetMember\ntrace\n";
    EXPECT_EQ(ActionRun::Lines(9, read, &in), (std::vector<std::string>{"0", "0"}));
    ScriptedViewOf<> shownView;
    ScriptedView& view = shownView.client;
    player.SetView(&shownView.view);
    EXPECT_EQ(ActionRun::Lines(9, read, &in), (std::vector<std::string>{"0", "0"}));
    view.screen = SRECT{0, 1281, 0, 803};
    EXPECT_EQ(ActionRun::Lines(9, read, &in), (std::vector<std::string>{"1281", "803"}));
    player.GetDisplayList()->m_contentScale = 2.0f;
    EXPECT_EQ(ActionRun::Lines(9, read, &in), (std::vector<std::string>{"640", "402"}));
    EXPECT_EQ(ActionRun::Lines(8, read, &in), (std::vector<std::string>{"undefined", "undefined"}));
    player.SetView(nullptr);
}

// A player whose platform permits full screen now.
struct PermittingPlatform : PlatformRecord {
    using PlatformRecord::PlatformRecord;
    bool FullScreenPermitted() override { return true; }
};

// Globals whose settings the test writes; no platform starts.
struct AdministeredGlobals : CoreGlobals {
    void StartPlatform() override {}
    void StopPlatform() override {}
    std::unique_ptr<CoreFileSystem> NewFileSystem() override { return nullptr; }
};

struct AdministeredPlatform : PermittingPlatform {
    AdministeredPlatform() : PermittingPlatform(&administered) {}
    static inline AdministeredGlobals administered;
};

// The stage belongs to the root movie: code of another domain reads it but changes nothing,
// until the root's movie grants that domain.
TEST(StageNativesTest, OnlyCodeThatMayScriptTheRootMovieChangesTheStage) {
    MoviePlayOf<PermittingPlatform> play(EmptyMovie(9));
    const TwoDomains domains(play.player, 9);
    ASSERT_TRUE(domains.Ok());
    using namespace legacycode;
    const std::string change = SetMember("Stage", "scaleMode", Str("noScale")) +
                               SetMember("Stage", "align", Str("TL")) + SetMember("Stage", "width", Num(700)) +
                               SetMember("Stage", "showMenu", Bool(false)) +
                               SetMember("Stage", "displayState", Str("fullScreen")) + Trace(Get("Stage.scaleMode")) +
                               Trace(Get("Stage.align"));
    play.in().SetSecurityContext(domains.guest, nullptr);
    EXPECT_EQ(play.RunOutside(change), (std::vector<std::string>{"showAll", ""}));
    EXPECT_TRUE(play.player.calls.empty());
    domains.own->grants.push_back(DomainGrant::Named("http://www.guest.example", false));
    EXPECT_EQ(play.RunOutside(change), (std::vector<std::string>{"noScale", "LT"}));
    EXPECT_EQ(play.player.calls,
              (std::vector<std::string>{"view", "view", "resize 700x400 0", "FSCommand:showmenu false", "full"}));
}

// The administrator's settings may forbid full screen whatever the moment permits.
TEST(StageNativesTest, FullScreenForbiddenByTheAdministratorIsNotEntered) {
    MoviePlayOf<AdministeredPlatform> play(EmptyMovie(9));
    ASSERT_EQ(play.player.globals(), &AdministeredPlatform::administered);
    using namespace legacycode;
    const std::string enter = SetMember("Stage", "displayState", Str("FULLSCREEN"));
    play.player.globals()->mutableSettings().fullScreenDisable = true;
    play.Run("", enter);
    EXPECT_TRUE(play.player.calls.empty());
    play.player.globals()->mutableSettings().fullScreenDisable = false;
    play.Run("", enter);
    EXPECT_EQ(play.player.calls, std::vector<std::string>{"full"});
}

// A setter whose argument's conversion removes the calling clip does nothing.
TEST(StageNativesTest, ASetterWhoseConversionRemovesTheCallerDoesNothing) {
    MoviePlayOf<PlatformRecord> play(EmptyMovie(8));
    using namespace legacycode;
    play.Run("", CallMethod("_root", "createEmptyMovieClip", {Str("c"), Num(1)}) + "pop\n");
    const std::string removing =
        Var("mode", New("Object")) +
        SetMember("mode", "toString",
                  Function("gone", {}, "push \"_root.c\"\nremoveSprite\n" + Str("noScale") + "return\n")) +
        SetMember("Stage", "scaleMode", Get("mode"));
    play.Run("c", removing);
    EXPECT_EQ(play.Run("", Trace(Get("Stage.scaleMode"))), std::vector<std::string>{"showAll"});
    EXPECT_TRUE(play.player.calls.empty());
    // The same conversion by a clip that stays changes the mode.
    play.Run("", removing);
    EXPECT_EQ(play.Run("", Trace(Get("Stage.scaleMode"))), std::vector<std::string>{"noScale"});
}

// A movie that sets noScale and listens on Stage: its listener hears onResize each time the
// view's size changes, never for a resize that keeps the size, and never in a scaled mode.
TEST(StageNativesTest, OnResizeReachesTheListenersOfANoScaleMovie) {
    using namespace legacycode;
    ScriptedViewOf<> shownView;
    ScriptedView& view = shownView.client;
    view.client = SRECT{0, 550, 0, 400};
    const std::string frame =
        SetMember("Stage", "scaleMode", Str("noScale")) + Var("watcher", New("Object")) +
        SetMember(
            "watcher", "onResize",
            Function("resized", {}, Trace(Str("resize")) + Trace(Get("Stage.width")) + Trace(Get("Stage.height")))) +
        CallMethod("Stage", "addListener", {Get("watcher")}) + "pop\n";
    DwzWriter writer(8, SRECT{0, 11000, 0, 8000}, 12 << 8);
    writer.DoAction(Assemble(frame));
    writer.ShowFrame();
    MoviePlay play(writer.Finish(false));
    play.player.SetView(&shownView.view);
    DisplayList* list = play.player.GetDisplayList();
    const auto resize = [&](SRECT client) {
        play.trace.lines.clear();
        view.client = client;
        play.player.ResizeView(list, DisplayList::kRedrawLater);
        return play.trace.lines;
    };
    using Lines = std::vector<std::string>;
    EXPECT_EQ(resize({0, 550, 0, 400}), (Lines{"resize", "550", "400"}));  // the first size
    EXPECT_EQ(resize({0, 550, 0, 400}), Lines{});
    EXPECT_EQ(resize({0, 800, 0, 600}), (Lines{"resize", "800", "600"}));
    EXPECT_EQ(resize({0, 800, 0, 300}), (Lines{"resize", "800", "300"}));
    EXPECT_EQ(resize({0, 800, 0, 300}), Lines{});
    // Scaled again, the stage has the movie's size whatever the view's.
    EXPECT_EQ(play.Run("", SetMember("Stage", "scaleMode", Str("showAll"))), Lines{});
    EXPECT_EQ(resize({0, 1000, 0, 700}), Lines{});
    EXPECT_EQ(play.Run("", Trace(Get("Stage.width"))), Lines{"550"});
    play.player.SetView(nullptr);
}

// The platform's word that the view entered or left full screen reaches Stage's listeners with
// the new state as a boolean, also while the settings dialog is open.
TEST(StageNativesTest, OnFullScreenTellsTheListenersTheNewState) {
    using namespace legacycode;
    const std::string frame =
        Var("watcher", New("Object")) +
        SetMember(
            "watcher", "onFullScreen",
            Function("changed", {"state"}, TraceJoined("full ", Get("state")) + Trace(Get("state") + "typeOf\n"))) +
        CallMethod("Stage", "addListener", {Get("watcher")}) + "pop\n";
    DwzWriter writer(8, SRECT{0, 11000, 0, 8000}, 12 << 8);
    writer.DoAction(Assemble(frame));
    writer.ShowFrame();
    MoviePlay play(writer.Finish(false));
    using Lines = std::vector<std::string>;
    const auto change = [&](bool fullScreen) {
        play.trace.lines.clear();
        EXPECT_TRUE(play.player.DispatchFullScreenChange(fullScreen));
        return play.trace.lines;
    };
    EXPECT_EQ(change(true), (Lines{"full true", "boolean"}));
    EXPECT_EQ(change(false), (Lines{"full false", "boolean"}));
    play.player.settingsDialogOpen = true;
    EXPECT_EQ(change(true), (Lines{"full true", "boolean"}));
    play.player.settingsDialogOpen = false;
    // A listener taken off hears nothing more.
    play.Run("", CallMethod("Stage", "removeListener", {Get("watcher")}) + "pop\n");
    play.trace.lines.clear();
    play.player.DispatchFullScreenChange(false);
    EXPECT_EQ(play.trace.lines, Lines{});
}

}  // namespace
