// The platform player: a movie paced by the core's CoreLoop thread runs its ticks on the main
// run loop's thread; the FSCommand table of content; "exec" starts only plain names from the
// fscommand folder, directly; the window's drag switch and client area, the reference URL's exact
// domain and the audio devices' changes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "audiodevices/testing/ScriptedAudioDevices.h"
#include "core/CoreFileSystem.h"
#include "core/PlatformFactory.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/PlayerHost/View.h"
#include "core/Security/SecurityContext.h"
#include "core/Security/SecurityContextTable.h"
#include "core/bmpfilters/BitmapDataStore.h"
#include "core/bmpfilters/PixelCanvas.h"
#include "core/sdisplay/testing/MovieOnCanvas.h"
#include "core/sdoactions/ActionInterpreter.h"
#include "core/splay/ScriptPlayer.h"
#include "dwz/ActionAssembler.h"
#include "dwz/DwzWriter.h"
#include "platformplayer/dialogs/ScriptDialogs.h"
#include "platformplayer/player/MainRunLoop.h"
#include "platformplayer/player/NativeCursor.h"
#include "platformplayer/player/PlatformPlayerBase.h"
#include "platformplayer/window/MacViewClient.h"
#include "testpeers/tempdirectory.h"
#include "vm/memory/GCRoot.h"
#include "vm/memory/GCThreadScope.h"

namespace {

using namespace std::chrono_literals;
constexpr auto kPatience = 30s;

std::vector<uint8_t> EmptyFrames(int32_t frames, uint16_t rate88) {
    DwzWriter writer(10, SRECT{0, 400, 0, 400}, rate88);
    for (int32_t i = 0; i < frames; ++i) writer.ShowFrame();
    return writer.Finish(false);
}

void Load(CorePlayer* player, const std::vector<uint8_t>& bytes) {
    ScriptPlayer* movie = player->RootMovie();
    movie->SetExpectedLength(static_cast<int32_t>(bytes.size()));
    ASSERT_TRUE(movie->PushData(bytes.data(), static_cast<int32_t>(bytes.size()), 1));
    movie->FinishData();
    movie->SetDataComplete(true, movie->Version());
}

TEST(PlatformPlayer, TheCoreLoopThreadPacesTicksThatRunOnTheLoopsThread) {
    TestCollector collector;
    MainRunLoop loop;
    PlatformPlayerBase player(nullptr, collector.gc(), &loop);
    Load(&player, EmptyFrames(40, 30 << 8));
    std::vector<std::thread::id> tickers;
    player.SetAfterTick([&] {
        tickers.push_back(std::this_thread::get_id());
        if (player.RootMovie()->CurrentFrame() >= 10) loop.Stop();
    });
    player.timelineStarted = true;
    player.OnMovieStart();
    ASSERT_TRUE(player.CoreLoopThreadRunning());
    EXPECT_TRUE(loop.RunUntil(MainRunLoop::Clock::now() + kPatience));
    EXPECT_GE(player.RootMovie()->CurrentFrame(), 10);
    ASSERT_FALSE(tickers.empty());
    for (std::thread::id id : tickers) EXPECT_EQ(id, std::this_thread::get_id());
    player.SetAfterTick({});
}

// Work queued for the player's thread from another thread wakes the loop, which runs it on its own
// thread, with no timer involved.
TEST(PlatformPlayer, WorkQueuedFromAnotherThreadRunsOnTheLoopsThread) {
    TestCollector collector;
    MainRunLoop loop;
    PlatformPlayerBase player(nullptr, collector.gc(), &loop);
    std::thread::id ranOn;
    std::thread queuer([&] {
        player.PerformOnPlayerThread([&] {
            ranOn = std::this_thread::get_id();
            loop.Stop();
        });
    });
    EXPECT_TRUE(loop.RunUntil(MainRunLoop::Clock::now() + kPatience));
    queuer.join();
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    // A player that shut down runs no more of it.
    player.Shutdown();
    bool ran = false;
    player.PerformOnPlayerThread([&] { ran = true; });
    EXPECT_TRUE(loop.RunOnce(std::chrono::milliseconds(0)));
    EXPECT_FALSE(ran);
}

TEST(PlatformPlayer, FSCommandsNeedThePrefixInAnyCaseAndQuitStopsTheLoop) {
    TestCollector collector;
    MainRunLoop loop;
    PlatformPlayerBase player(nullptr, collector.gc(), &loop);
    struct Case {
        const char* command;
        const char* args;
        bool handled;
    };
    for (const Case& c : {Case{"quit", "", false}, Case{"FSCommand:nothing", "", false},
                          Case{"  fscommand:TrapAllKeys", "YES", true}, Case{"FSCommand:allowscale", "0", true},
                          Case{"FSCommand:fullscreen", "toggle", true}, Case{"FSCommand:setwindowtitle", "t", true},
                          Case{"FSCommand:showmenu", "false", true}, Case{"FSCommand:blinkWindow", nullptr, true}}) {
        EXPECT_EQ(player.HandleFSCommandText(c.command, c.args), c.handled) << c.command;
    }
    EXPECT_TRUE(player.TrapAllKeys());
    ASSERT_NE(player.GetDisplayList(), nullptr);
    EXPECT_FALSE(player.GetDisplayList()->showMenu);
    EXPECT_TRUE(player.HandleFSCommandText("FSCommand:showmenu", "true"));
    EXPECT_TRUE(player.GetDisplayList()->showMenu);
    EXPECT_TRUE(player.HandleFSCommandText("FSCommand:trapAllKeys", "false"));
    EXPECT_FALSE(player.TrapAllKeys());
    EXPECT_FALSE(loop.IsStopped());
    EXPECT_TRUE(player.HandleFSCommandText("FSCOMMAND:QUIT", nullptr));
    EXPECT_TRUE(player.QuitRequested());
    EXPECT_TRUE(loop.IsStopped());
}

// The movie's bitmap cursor (kind 14) is applied at every request, also one equal to the last,
// while the pointer is over the stage; outside it the arrow is set instead. Another kind equal to
// the last applied does nothing.
TEST(PlatformPlayer, TheBitmapCursorIsAppliedAtEveryRequestOverTheStage) {
    TestCollector collector;
    PlatformPlayerBase player(nullptr, collector.gc(), nullptr);
    struct CountingCursor final : PlatformBitmapCursor {
        bool Apply() override {
            ++applied;
            return frames;
        }
        int applied = 0;
        bool frames = true;
    } cursor;
    player.SetBitmapCursor(&cursor);
    player.mouseOutside = false;
    EXPECT_TRUE(player.SetCursor(14));
    EXPECT_TRUE(player.SetCursor(14));
    EXPECT_EQ(cursor.applied, 2);
    EXPECT_TRUE(player.customCursorActive);
    EXPECT_EQ(player.currentCursorKind, 14);
    // A cursor without frames to show: nothing is active.
    cursor.frames = false;
    EXPECT_TRUE(player.SetCursor(14));
    EXPECT_EQ(cursor.applied, 3);
    EXPECT_FALSE(player.customCursorActive);
    cursor.frames = true;
    player.mouseOutside = true;
    EXPECT_TRUE(player.SetCursor(14));
    EXPECT_EQ(cursor.applied, 3);
    EXPECT_EQ(player.currentCursorKind, 0) << "the arrow, by the reset";
    EXPECT_FALSE(player.customCursorActive);
    player.mouseOutside = false;
    EXPECT_TRUE(player.SetCursor(2));
    player.customCursorActive = true;
    EXPECT_TRUE(player.SetCursor(2));
    EXPECT_TRUE(player.customCursorActive) << "the same kind again changes nothing";
    player.SetBitmapCursor(nullptr);
}

// A native cursor is the bitmap's top-left 32 x 32 pixels whatever its size: a larger bitmap is
// cut, a smaller one is clear beyond its edge, an opaque one reads its alpha as full; a bitmap
// without pixels makes none. Released cursors are forgotten as the current one.
TEST(PlatformPlayer, NativeCursorsCopyTheTopLeft32PixelsOfTheirBitmap) {
    TestCollector collector;
    PlatformPlayerBase player(nullptr, collector.gc(), nullptr);
    constexpr int32_t kVersion = 20;
    constexpr uint32_t kMark = 0xFF102030u;
    struct Case {
        int32_t width, height;
        bool transparent;
        uint32_t fill;
        int32_t x, y;  // the pixel read back
        uint32_t expected;
    };
    const Case cases[] = {
        {40, 40, true, 0xFF2080C0u, 31, 31, kMark},  // the mark, drawn at 31,31 of every bitmap big enough
        {40, 40, true, 0xFF2080C0u, 0, 0, 0xFF2080C0u},
        {8, 4, true, 0xFF2080C0u, 8, 0, 0u},
        {8, 4, true, 0xFF2080C0u, 0, 4, 0u},
        {8, 4, true, 0xFF2080C0u, 7, 3, 0xFF2080C0u},
        {8, 4, false, 0x002080C0u, 1, 1, 0xFF2080C0u},
    };
    for (const Case& c : cases) {
        BitmapDataStore bitmap;
        bitmap.InitWithSize(c.width, c.height, c.transparent, c.fill, kVersion);
        ASSERT_TRUE(bitmap.HasContent());
        if (c.width > 31 && c.height > 31) bitmap.Canvas()->SetPixel(31, 31, kMark);
        NativeCursor* cursor = player.CreateNativeCursor(3, 5, &bitmap);
        ASSERT_NE(cursor, nullptr);
        ASSERT_EQ(cursor->argb.size(), static_cast<size_t>(NativeCursor::kSide * NativeCursor::kSide));
        EXPECT_EQ(cursor->argb[static_cast<size_t>(c.y * NativeCursor::kSide + c.x)], c.expected)
            << c.width << "x" << c.height << " at " << c.x << "," << c.y;
        EXPECT_EQ(cursor->hotSpotX, 3);
        EXPECT_EQ(cursor->hotSpotY, 5);
        player.SetNativeCursor(cursor);
        EXPECT_EQ(player.GetCurrentNativeCursor(), cursor);
        player.ReleaseNativeCursor(cursor);
        EXPECT_EQ(player.GetCurrentNativeCursor(), nullptr);
    }
    BitmapDataStore empty;
    EXPECT_EQ(player.CreateNativeCursor(0, 0, &empty), nullptr);
    EXPECT_EQ(player.CreateNativeCursor(0, 0, nullptr), nullptr);
}

// Globals that carry only the switches and flags the player reads and writes.
class FlagGlobals : public CoreGlobals {
protected:
    void StartPlatform() override {}
    void StopPlatform() override {}
    std::unique_ptr<CoreFileSystem> NewFileSystem() override { return nullptr; }
};

// The window-drag kinds show the open hand only while the core globals' drag switch is on, and a
// drag needs a window as well as the switch.
TEST(PlatformPlayer, TheWindowDragSwitchGatesTheDragAndItsCursors) {
    FlagGlobals globals;
    TestCollector collector;
    PlatformPlayerBase player(&globals, collector.gc(), nullptr);
    player.mouseOutside = false;
    for (const bool on : {false, true}) {
        globals.windowDragSwitch.store(on);
        for (int32_t kind = 8; kind <= 10; ++kind) {
            player.ResetCursor();
            EXPECT_TRUE(player.SetCursor(kind));
            EXPECT_EQ(player.currentCursorKind, on ? kind : 0) << kind << (on ? " on" : " off");
        }
        player.StartWindowDrag();
        EXPECT_FALSE(player.windowDragActive) << "no window";
    }
}

// Without a window an annotation tool's kind gives the arrow and stays to be asked again, so that
// the window, once there, shows it.
TEST(PlatformPlayer, AnnotationKindsWithoutAWindowAreAskedAgain) {
    TestCollector collector;
    PlatformPlayerBase player(nullptr, collector.gc(), nullptr);
    player.mouseOutside = false;
    for (int32_t kind = 15; kind <= 22; ++kind) {
        EXPECT_TRUE(player.SetCursor(kind));
        EXPECT_EQ(player.currentCursorKind, 0) << kind;
    }
}

// Both forms of a client-area resize reach the view's platform window as a content size; without
// a window nothing is asked.
TEST(PlatformPlayer, ClientAreaResizesReachTheViewsWindow) {
    TestCollector collector;
    zvm::GCThreadScope scope(collector.gc());
    PlatformPlayerBase player(nullptr, collector.gc(), nullptr);
    View view(&player, player.GetDisplayList());
    player.SetView(&view);
    player.ResizeWindowClientArea(300, 200);  // no window yet
    struct SizedWindow final : PlatformWindow {
        std::vector<std::pair<int32_t, int32_t>> sizes;
        void SetContentSize(int32_t width, int32_t height) override { sizes.emplace_back(width, height); }
    };
    SizedWindow* window = new (collector.gc(), 0) SizedWindow();
    zvm::GCRoot root(collector.gc(), &window, sizeof window);
    view.SetPlatformWindow(window);
    player.ResizeWindowClientArea(300, 200);
    player.ResizeWindowClientArea(SRECT{10, 110, 20, 70});
    const std::vector<std::pair<int32_t, int32_t>> expected{{300, 200}, {100, 50}};
    EXPECT_EQ(window->sizes, expected);
    view.SetPlatformWindow(nullptr);
    player.SetView(nullptr);
}

// The reference URL, resolved against the root movie's URL (the base "."), names the context
// whose exact domain a context must share; without a reference URL every context passes.
TEST(PlatformPlayer, TheSameExactDomainIsTheReferenceURLsContexts) {
    TestCollector collector;
    PlatformPlayerBase player(nullptr, collector.gc(), nullptr);
    player.RootMovie()->SetURL("http://movies.example/a/m.dwz");
    SecurityContextTable& contexts = player.SecurityContexts();
    SecurityContext* same = contexts.GetContextForUrl("http://movies.example/other/x.dwz");
    SecurityContext* other = contexts.GetContextForUrl("http://elsewhere.example/m.dwz");
    ASSERT_NE(same, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(player.IsSameExactDomain(other)) << "no reference URL";
    player.baseURL = ".";
    player.referenceURL = "page.html";
    EXPECT_TRUE(player.IsSameExactDomain(same));
    EXPECT_FALSE(player.IsSameExactDomain(other));
    EXPECT_FALSE(player.IsSameExactDomain(nullptr));
    player.referenceURL = "http://elsewhere.example/page.html";
    EXPECT_TRUE(player.IsSameExactDomain(other));
    EXPECT_FALSE(player.IsSameExactDomain(same));
}

// A device that comes or goes, or a new default input, sets the globals' flag; a new default
// output does not; the listeners go with the player.
TEST(PlatformPlayer, AudioDeviceChangesSetTheGlobalsFlag) {
    FlagGlobals globals;
    TestCollector collector;
    auto devices = std::make_shared<CScriptedAudioDevices>();
    devices->addDevice(CScriptedAudioDevices::output(1, "speakers"));
    devices->addDevice(CScriptedAudioDevices::input(2, "microphone"));
    {
        PlatformPlayerBase player(&globals, collector.gc(), nullptr);
        player.ListenForAudioDevices(devices);
        EXPECT_FALSE(globals.audioDevicesChanged.load());
        devices->changeDefault(TAudioScope::kOutput, 1);
        EXPECT_FALSE(globals.audioDevicesChanged.load()) << "the output's default";
        devices->changeDefault(TAudioScope::kInput, 2);
        EXPECT_TRUE(globals.audioDevicesChanged.exchange(false));
        devices->addDevice(CScriptedAudioDevices::input(3, "headset"));
        EXPECT_TRUE(globals.audioDevicesChanged.exchange(false));
        devices->removeDevice(3);
        EXPECT_TRUE(globals.audioDevicesChanged.exchange(false));
    }
    devices->addDevice(CScriptedAudioDevices::input(4, "late"));
    EXPECT_FALSE(globals.audioDevicesChanged.load()) << "the player is gone";
}

// Players join the process's list newest first and leave it at their shutdown.
TEST(PlatformPlayer, TheProcesssPlayersAreListedUntilTheirShutdown) {
    TestCollector collector;
    const auto listed = [](const PlatformPlayerBase* player) {
        const std::vector<PlatformPlayerBase*> players = PlatformPlayerBase::Players();
        return std::find(players.begin(), players.end(), player) != players.end();
    };
    auto first = std::make_unique<PlatformPlayerBase>(nullptr, collector.gc(), nullptr);
    {
        PlatformPlayerBase second(nullptr, collector.gc(), nullptr);
        const std::vector<PlatformPlayerBase*> players = PlatformPlayerBase::Players();
        ASSERT_GE(players.size(), 2u);
        EXPECT_EQ(players[0], &second);
        EXPECT_EQ(players[1], first.get());
        first->Shutdown();
        EXPECT_FALSE(listed(first.get()));
        EXPECT_TRUE(listed(&second));
    }
    EXPECT_EQ(PlatformPlayerBase::Players().size(), 0u) << "the second left with its destructor";
    first.reset();
}

// The screen is the view's window's when it can tell, else the one the program gave; the window
// attached gives the content rectangle; the window's activation and a view that needs it reach
// the core.
TEST(PlatformPlayer, TheScreenAndWindowStateComeFromTheViewsWindow) {
    TestCollector collector;
    zvm::GCThreadScope scope(collector.gc());
    PlatformPlayerBase player(nullptr, collector.gc(), nullptr);
    player.SetScreenSize(1280, 800);
    EXPECT_EQ(player.GetScreenSize(nullptr), (SPOINT{1280, 800}));
    struct ScreenWindow final : PlatformWindow {
        bool GetScreenSize(SPOINT* size) override {
            *size = SPOINT{1920, 1080};
            return true;
        }
        bool GetBounds(SRECT* out) override {
            *out = SRECT{10, 410, 20, 320};
            return true;
        }
    };
    View view(&player, player.GetDisplayList());
    EXPECT_EQ(player.GetScreenSize(&view), (SPOINT{1280, 800})) << "a view without a window";
    ScreenWindow* window = new (collector.gc(), 0) ScreenWindow();
    zvm::GCRoot root(collector.gc(), &window, sizeof window);
    view.SetPlatformWindow(window);
    EXPECT_EQ(player.GetScreenSize(&view), (SPOINT{1920, 1080}));

    EXPECT_EQ(player.windowContentRect, PlatformPlayerBase::kNoWindowRect);
    player.OnWindowAttached(window);
    EXPECT_EQ(player.windowContentRect, (PlatformPlayerBase::WindowRect{10, 20, 400, 300}));
    player.OnWindowAttached(nullptr);
    EXPECT_EQ(player.windowContentRect, (PlatformPlayerBase::WindowRect{0, 0, 0, 0}));

    player.SetWindowActive(false);
    EXPECT_EQ(player.windowActive, 0);
    EXPECT_FALSE(player.playerActive());
    // A focus change forgets the cursor kind shown, so the same kind asked next is applied again.
    player.currentCursorKind = 3;
    player.WindowFocusChanged(true);
    EXPECT_EQ(player.currentCursorKind, -1);
    EXPECT_EQ(player.windowActive, 1);
    EXPECT_TRUE(player.playerActive());
    player.WindowFocusChanged(false);
    EXPECT_FALSE(player.playerActive());
    player.viewNeedsActivation = player.menuBarHidden = true;
    player.RestoreWindowState();
    EXPECT_TRUE(player.playerActive());
    EXPECT_FALSE(player.viewNeedsActivation);
    EXPECT_FALSE(player.menuBarHidden);
    view.SetPlatformWindow(nullptr);
}

TEST(PlatformPlayer, ExecStartsOnlyPlainNamesFromTheFscommandFolder) {
    for (const char* name : {"../tool", "a/b", "with space", ".", "..", "", "semi;colon", "$(x)"})
        EXPECT_FALSE(PlatformPlayerBase::IsExecProgramName(name)) << name;
    for (const char* name : {"tool", "Tool_2.sh", "...x"})
        EXPECT_TRUE(PlatformPlayerBase::IsExecProgramName(name)) << name;

    quenth::testpeers::TempDirectory folder("fscommand");
    const std::filesystem::path bin = folder.Path() / "bin";
    std::filesystem::create_directories(bin / "fscommand");
    // The program writes into a fifo: the test's read waits for it.
    const std::filesystem::path mark = folder.Path() / "ran";
    ASSERT_EQ(mkfifo(mark.c_str(), 0600), 0);
    const std::filesystem::path program = bin / "fscommand" / "marker.sh";
    {
        std::ofstream out(program);
        out << "#!/bin/sh\necho ran > '" << mark.string() << "'\n";
    }
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    TestCollector collector;
    MainRunLoop loop;
    PlatformPlayerBase player(nullptr, collector.gc(), &loop);
    // Without the executable's folder nothing can be found.
    EXPECT_FALSE(player.HandleFSCommandText("FSCommand:exec", "marker.sh"));
    player.SetBundleDirectory(bin.string());
    EXPECT_FALSE(player.HandleFSCommandText("FSCommand:exec", "../fscommand/marker.sh"));
    EXPECT_FALSE(player.HandleFSCommandText("FSCommand:exec", "missing"));
    ASSERT_TRUE(player.HandleFSCommandText("FSCommand:exec", "marker.sh"));
    std::ifstream heard(mark);
    std::string line;
    std::getline(heard, line);
    EXPECT_EQ(line, "ran");
    PlatformPlayerBase::ReapStartedPrograms();
}

}  // namespace

namespace {

// Full screen on a user's gesture only, carried out by the View (headless here: its flags).
TEST(PlatformPlayer, FullScreenIsTheViewsOnAUsersGesture) {
    TestCollector collector;
    MainRunLoop loop;
    PlatformPlayerBase player(nullptr, collector.gc(), &loop);
    Load(&player, EmptyFrames(1, 30 << 8));
    View view(&player, player.GetDisplayList());
    view.SetClient(new MacViewClient(&view, nullptr, 20, 20));
    player.SetView(&view);
    EXPECT_FALSE(player.FullScreenPermitted());
    {
        CorePlayer::UserEventScope gesture(&player);
        EXPECT_TRUE(player.FullScreenPermitted());
        player.SetViewFullScreen(true);
    }
    EXPECT_TRUE(player.IsViewFullScreen());
    player.SetViewFullScreen(false);
    EXPECT_FALSE(player.IsViewFullScreen());
    player.SetView(nullptr);
}

}  // namespace
// The slow-script question pauses the frame timer while its panel is open and names the core's
// texts; No lets the script run on, anything else stops it. The player's end closes a panel that
// is still open.
TEST(PlatformPlayer, TheSlowScriptQuestionPausesTheFrameTimerWhileItsPanelIsOpen) {
    TestCollector collector;
    MainRunLoop loop;
    PlatformPlayerBase player(nullptr, collector.gc(), &loop);
    std::vector<std::string> seen;
    int32_t pausedWhileOpen = -1;
    int32_t cursorWhileOpen = -1;
    int32_t pressed = 1;
    player.SetCursor(4);  // the movie's I-beam
    ZV_ZRDialogPanel::s_modalHost = [&](ZV_ZRDialogPanel& panel) {
        pausedWhileOpen = player.framePauseCount;
        cursorWhileOpen = player.currentCursorKind;
        for (const auto& button : panel.buttons()) seen.push_back(button->title);
        panel.buttons()[static_cast<size_t>(pressed)]->mouseDown();
        return ZV_ZRDialogPanel::kModalAbort;
    };
    EXPECT_FALSE(player.AskStopSlowScript());
    EXPECT_EQ(pausedWhileOpen, 1);
    EXPECT_EQ(cursorWhileOpen, 0);  // the arrow shows in place of the I-beam
    EXPECT_EQ(player.framePauseCount, 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"Yes", "No"}));
    pressed = 0;
    EXPECT_TRUE(player.AskStopSlowScript());
    EXPECT_EQ(player.AskLocalSecurity("/m.dwz", "example.com"), 2);
    ZV_ZRDialogPanel::s_modalHost = nullptr;
    EXPECT_TRUE(player.AskStopSlowScript());
}

// The core's own questions reach the player's panels: a legacy script past its time-out asks
// whether to stop it (No gives it another time-out, Yes stops it), and the local-security notice
// shows the local path and the other content, its Settings button answering 2.
TEST(PlatformPlayer, TheCoresQuestionsAreThePlayersPanels) {
    TestCollector collector;
    MainRunLoop loop;
    PlatformPlayerBase player(nullptr, collector.gc(), &loop);
    std::vector<std::string> messages;
    int32_t answers = 0;
    int32_t pausedWhileOpen = -1;
    ZV_ZRDialogPanel::s_modalHost = [&](ZV_ZRDialogPanel& panel) {
        pausedWhileOpen = player.framePauseCount;
        messages.push_back(panel.messageField() != nullptr ? panel.messageField()->string : "");
        // The slow-script panel: No twice, then Yes; the security panel: Settings.
        const size_t button = panel.buttons().size() == 2 && panel.buttons()[1]->title == "No" && ++answers < 3 ? 1 : 0;
        panel.buttons()[button]->mouseDown();
        return ZV_ZRDialogPanel::kModalAbort;
    };
    {
        ActionInterpreter in(&player);
        in.SetTimeoutMs(0);
        std::vector<std::string> traced;
        in.SetTraceSink(
            [](void* context, const std::string& line) {
                static_cast<std::vector<std::string>*>(context)->push_back(line);
            },
            &traced);
        const ActionAssembly loop = AssembleActions("loop:\npush 1\npop\njump loop");
        in.DoActions(loop.bytes.data(), static_cast<int32_t>(loop.bytes.size()), 7);
        EXPECT_EQ(answers, 3);
        EXPECT_EQ(traced, (std::vector<std::string>{"actionOverflow 0.00s"}));
        EXPECT_TRUE(in.ScriptStopped());
        EXPECT_EQ(player.framePauseCount, 0);
    }
    messages.clear();
    SecurityContextTable& table = player.SecurityContexts();
    table.host().securityNotice = true;
    table.host().isAuthorMode = [] { return true; };
    std::string opened;
    table.host().openSettingsPage = [&](const std::string& url) { opened = url; };
    table.ShowLocalSecurityNotice("file:///movies/m.dwz", "example.com", false, 9, 9);
    ASSERT_EQ(messages.size(), 1u);
    // The notice is modal: the frame timer stood still while it was open.
    EXPECT_EQ(pausedWhileOpen, 1);
    EXPECT_EQ(player.framePauseCount, 0);
    EXPECT_NE(messages[0].find("/movies/m.dwz"), std::string::npos) << messages[0];
    EXPECT_NE(messages[0].find("example.com"), std::string::npos) << messages[0];
    EXPECT_FALSE(opened.empty());
    ZV_ZRDialogPanel::s_modalHost = nullptr;
}
