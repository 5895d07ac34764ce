// Keyboard, mouse events, custom cursors, morph shapes and the authoring class through script,
// with a recording cursor interface and keyboard client installed by the tests.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ScriptRunner.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/PlatformKeyEvent.h"
#include "core/Security/SecurityContext.h"
#include "zvmglue/events/KeyboardGlue.h"
#include "zvmglue/events/MouseGlue.h"
#include "zvmglue/host/PlayerZvmCore.h"

namespace {

int32_t g_now = 0;
int32_t FakeClock() { return g_now; }

// Images are numbered in the order they are made; what is shown and freed is recorded.
class RecordingCursors final : public CursorInterface {
public:
    void* MakeImage(BitmapDataObject*, int32_t, int32_t) override { return reinterpret_cast<void*>(++m_made); }
    void ShowImage(void* image, int32_t) override { m_shown = image; }
    void FreeImage(void*) override { ++m_freed; }
    void* ShownImage() override { return m_shown; }
    void RefreshCursor() override { ++m_refreshes; }

    intptr_t m_made = 0;
    int32_t m_freed = 0;
    int32_t m_refreshes = 0;
    void* m_shown = nullptr;
};

class FakeKeyboard final : public KeyboardClient {
public:
    bool IsScriptKeyDown(int32_t code) override {
        m_asked.push_back(code);
        return code == 144;
    }
    int32_t GetKeyboardType() override { return m_type; }
    bool HasVirtualKeyboard() override { return true; }
    PlatformKeyEvent* GetLastKeyEvent() override { return m_last; }

    std::vector<int32_t> m_asked;
    int32_t m_type = kKeypad;
    PlatformKeyEvent* m_last = nullptr;
};

const char* kErr = "function err(f: Function): String {\n"
                   "    try { f(); } catch (e: Error) { return String(e.errorID); }\n"
                   "    return 'none';\n"
                   "}\n";

TEST(CustomCursor, FramePeriodsAndFramesFollowTheClock) {
    struct Case {
        double rate;
        int32_t period;
    };
    const Case cases[] = {{60, 33},  {30, 33},    {0, 1000}, {10, 100},
                          {1, 1000}, {0.5, 2000}, {-5, 33},  {std::nan(""), 33}};
    for (const Case& c : cases) EXPECT_EQ(CustomCursor::FramePeriodOf(c.rate), c.period) << c.rate;

    RecordingCursors cursors;
    g_now = 1000;
    {
        CustomCursor cursor(&cursors, "spin", 3, 4, 10, {nullptr, nullptr, nullptr}, &FakeClock);
        EXPECT_EQ(cursor.frameCount(), 3);
        // Each frame lasts the period plus one millisecond.
        const std::pair<int32_t, intptr_t> frames[] = {{1000, 1}, {1100, 1}, {1101, 2}, {1202, 3}, {1303, 1}};
        for (const auto& [now, image] : frames) {
            g_now = now;
            EXPECT_EQ(cursor.GetFrame(false, false), reinterpret_cast<void*>(image)) << now;
        }
        g_now = 5000;
        EXPECT_EQ(cursor.GetFrame(true, true), reinterpret_cast<void*>(1));
        EXPECT_EQ(cursors.m_shown, reinterpret_cast<void*>(1));
        // A clock that wrapped since the start still gives a frame of the cursor.
        g_now = -2147483647 - 1;
        void* frame = cursor.GetFrame(true, false);
        g_now = 2147483647;
        frame = cursor.GetFrame(false, false);
        EXPECT_TRUE(frame >= reinterpret_cast<void*>(1) && frame <= reinterpret_cast<void*>(3));
    }
    EXPECT_EQ(cursors.m_freed, 3);
}

TEST(Mouse, CursorsRegisterSelectAndAnimate) {
    RecordingCursors cursors;
    MouseCursorManager manager(&cursors, true, &FakeClock);
    g_now = 0;
    ScriptRunOptions options;
    options.remote = true;
    options.collectBetween = false;
    options.before = [&manager](PlayerZvmCore* core) { MouseClass::SetCursorManager(core, &manager); };
    std::vector<int32_t> ticks;
    options.after = [&](PlayerZvmCore*) {
        // The current cursor is "spin" (two frames) again: a tick refreshes the view's cursor.
        manager.Tick();
        ticks.push_back(cursors.m_refreshes);
    };
    ScriptRun run = RunPrograms({std::string(kErr) +
                                 "import zorvel.ui.Mouse;\n"
                                 "import zorvel.ui.MouseCursorData;\n"
                                 "import zorvel.display.BitmapData;\n"
                                 "import zorvel.geom.Point;\n"
                                 "function data(n: int, side: int, hx: Number): MouseCursorData {\n"
                                 "    var d: MouseCursorData = new MouseCursorData();\n"
                                 "    var v: Vector.<BitmapData> = new Vector.<BitmapData>();\n"
                                 "    for (var i: int = 0; i < n; i++) v.push(new BitmapData(side, side));\n"
                                 "    d.data = v; d.hotSpot = new Point(hx, 2); d.frameRate = 60;\n"
                                 "    return d;\n"
                                 "}\n"
                                 "trace(Mouse.supportsCursor, Mouse.supportsNativeCursor, Mouse.cursor);\n"
                                 "Mouse.cursor = 'WBPen'; trace(Mouse.cursor);\n"
                                 "Mouse.cursor = 'wait';\n"
                                 "Mouse.registerCursor('spin', data(2, 32, 1.6));\n"
                                 "Mouse.unregisterCursor('other'); trace(Mouse.cursor);\n"
                                 "Mouse.setCursor('spin'); trace(Mouse.cursor);\n"
                                 "Mouse.registerCursor('one', data(1, 8, 0));\n"
                                 "Mouse.cursor = 'one'; Mouse.unregisterCursor('one'); trace(Mouse.cursor);\n"
                                 "trace(err(function(): void { Mouse.cursor = 'nope'; }),\n"
                                 "      err(function(): void { Mouse.cursor = null; }),\n"
                                 "      err(function(): void { Mouse.registerCursor(null, data(1, 8, 0)); }),\n"
                                 "      err(function(): void { Mouse.registerCursor('x', null); }),\n"
                                 "      err(function(): void { Mouse.registerCursor('x', data(0, 8, 0)); }),\n"
                                 "      err(function(): void { Mouse.registerCursor('x', data(1, 8, 31.5)); }),\n"
                                 "      err(function(): void { Mouse.registerCursor('x', data(1, 33, 0)); }));\n"
                                 "Mouse.setCursor('spin');\n"
                                 "Mouse.hide(); Mouse.show();\n"},
                                options);
    ASSERT_TRUE(run.booted);
    ASSERT_EQ(run.uncaught, 0);
    const std::vector<std::string> want = {"true true auto", "WBPen", "wait",
                                           "spin",           "auto",  "2008 2007 2007 2007 2008 2008 2004"};
    EXPECT_EQ(run.lines, want);
    ASSERT_NE(manager.Find("spin"), nullptr);
    EXPECT_EQ(manager.Find("spin")->hotSpotX(), 2);
    EXPECT_EQ(manager.Find("spin")->framePeriod(), 33);
    EXPECT_EQ(manager.Find("x"), nullptr);
    EXPECT_EQ(manager.kind(), MouseCursorManager::kCustom);
    EXPECT_EQ(ticks, std::vector<int32_t>{1});
    EXPECT_FALSE(manager.hidden());
    EXPECT_FALSE(manager.hidePending());
    manager.SetCanHide(false);
    manager.ShowMouse(false);
    EXPECT_TRUE(manager.hidePending());
    manager.SetCanHide(true);
    EXPECT_TRUE(manager.hidden());
    EXPECT_FALSE(manager.hidePending());
}

// Registered names are looked up before the built-in ones; cursor data without frames registers
// nothing; without the cursor permission a request changes nothing and raises nothing.
TEST(Mouse, RegisteredNamesFirstAndRefusedPermission) {
    const std::string program =
        std::string(kErr) + "import zorvel.ui.Mouse;\n"
                            "import zorvel.ui.MouseCursorData;\n"
                            "import zorvel.display.BitmapData;\n"
                            "var d: MouseCursorData = new MouseCursorData();\n"
                            "var frames: Vector.<BitmapData> = new Vector.<BitmapData>();\n"
                            "frames.push(new BitmapData(4, 4)); d.data = frames;\n"
                            "trace(err(function(): void { Mouse.registerCursor('empty', new MouseCursorData()); }),\n"
                            "      err(function(): void { Mouse.registerCursor('arrow', d); }));\n"
                            "Mouse.cursor = 'arrow'; trace(Mouse.cursor);\n"
                            "trace(err(function(): void { Mouse.cursor = 'pen'; }));\n";
    struct Case {
        bool permitted;
        std::vector<std::string> lines;
        int32_t kind;
    } cases[] = {
        {true, {"none none", "arrow", "2008"}, MouseCursorManager::kCustom},
        {false, {"none none", "null", "none"}, MouseCursorManager::kAuto},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.permitted ? "permitted" : "refused");
        RecordingCursors cursors;
        MouseCursorManager manager(&cursors, c.permitted, &FakeClock);
        ScriptRunOptions options;
        options.before = [&manager](PlayerZvmCore* core) { MouseClass::SetCursorManager(core, &manager); };
        ScriptRun run = RunPrograms({program}, options);
        ASSERT_TRUE(run.booted);
        ASSERT_EQ(run.uncaught, 0);
        EXPECT_EQ(run.lines, c.lines);
        EXPECT_EQ(manager.Find("empty"), nullptr);
        EXPECT_EQ(manager.kind(), c.kind);
        EXPECT_EQ(manager.current(), c.permitted ? manager.Find("arrow") : nullptr);
    }
}

TEST(Mouse, OnThePlayerTheCursorKindAndTheHideAreThePlayers) {
    RecordingCursors cursors;
    MouseCursorManager manager(&cursors, true, &FakeClock);
    g_now = 0;
    ScriptRunOptions options;
    options.remote = true;
    options.collectBetween = false;
    options.before = [&manager](PlayerZvmCore* core) {
        manager.AttachPlayer(core->player());
        MouseClass::SetCursorManager(core, &manager);
    };
    std::vector<std::string> seen;
    options.after = [&](PlayerZvmCore* core) {
        CorePlayer* player = core->player();
        seen.push_back(std::to_string(player->scriptCursorKind) + (player->mouseHidden ? " hidden" : " shown") +
                       (player->GetCursorType() == CorePlayer::kCursorNone ? " none" : " some"));
        // Legacy content's show is the same switch.
        player->ShowMouse(true);
        seen.push_back(std::string(manager.hidden() ? "hidden" : "shown") + (manager.hidePending() ? " pending" : ""));
        // The idle step advances the shown two-frame cursor.
        core->OnIdle();
        seen.push_back("refreshes " + std::to_string(cursors.m_refreshes));
        manager.AttachPlayer(nullptr);
    };
    ScriptRun run = RunPrograms({"import zorvel.ui.Mouse;\n"
                                 "import zorvel.ui.MouseCursorData;\n"
                                 "import zorvel.display.BitmapData;\n"
                                 "Mouse.cursor = 'wait'; trace(Mouse.cursor);\n"
                                 "var d: MouseCursorData = new MouseCursorData();\n"
                                 "var v: Vector.<BitmapData> = new Vector.<BitmapData>();\n"
                                 "v.push(new BitmapData(8, 8)); v.push(new BitmapData(8, 8));\n"
                                 "d.data = v; d.frameRate = 10;\n"
                                 "Mouse.registerCursor('spin', d);\n"
                                 "Mouse.cursor = 'spin'; trace(Mouse.cursor);\n"
                                 "Mouse.hide(); Mouse.show(); Mouse.hide();\n"},
                                options);
    ASSERT_TRUE(run.booted);
    ASSERT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"wait", "spin"}));
    EXPECT_EQ(seen, (std::vector<std::string>{"14 hidden none", "shown", "refreshes 1"}));
    ASSERT_NE(manager.current(), nullptr);
    EXPECT_EQ(manager.current()->framePeriod(), 100);
}

TEST(Keyboard, QueriesAskTheClientAndEventsKeepTheirFields) {
    FakeKeyboard keyboard;
    SecurityContext elsewhere;
    PlatformKeyEvent key('a', false, false, false, false, false, false, false, true, 0);
    ScriptRunOptions options;
    options.remote = true;
    options.collectBetween = false;
    options.before = [&keyboard](PlayerZvmCore* core) { KeyboardClass::SetClient(core, &keyboard); };
    std::string program = std::string(kErr) +
                          "import zorvel.ui.Keyboard;\n"
                          "import zorvel.events.KeyboardEvent;\n"
                          "trace(Keyboard.capsLock, Keyboard.numLock, Keyboard.physicalKeyboardType,\n"
                          "      Keyboard.hasVirtualKeyboard, Keyboard.isAccessible());\n"
                          "var k: KeyboardEvent = new KeyboardEvent('keyDown', true, false, 97, 65, 0, true);\n"
                          "var c: KeyboardEvent = KeyboardEvent(k.clone());\n"
                          "trace(c.charCode, c.keyCode, c.ctrlKey, c.altKey, c.shiftKey, c.bubbles);\n"
                          "trace(Keyboard.CONTROL, Keyboard.COMMAND, Keyboard.ALTERNATE, Keyboard.SHIFT);\n";
    ScriptRun run = RunPrograms({program}, options);
    ASSERT_TRUE(run.booted);
    ASSERT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines,
              (std::vector<std::string>{"false true keypad true true", "97 65 true false false true", "17 15 18 16"}));
    EXPECT_EQ(keyboard.m_asked, (std::vector<int32_t>{20, 144}));

    // A key that another content received is not accessible; without a client the defaults.
    key.securityContext = &elsewhere;
    keyboard.m_last = &key;
    keyboard.m_type = 0;
    run = RunPrograms({"import zorvel.ui.Keyboard;\n"
                       "trace(Keyboard.isAccessible(), Keyboard.physicalKeyboardType);\n"},
                      options);
    EXPECT_EQ(run.lines, std::vector<std::string>{"false none"});
    run = RunPrograms({"import zorvel.ui.Keyboard;\n"
                       "trace(Keyboard.capsLock, Keyboard.physicalKeyboardType, Keyboard.hasVirtualKeyboard);\n"});
    EXPECT_EQ(run.lines, std::vector<std::string>{"false alphanumeric false"});
}

TEST(MouseEvent, StageCoordinatesGoThroughTheTargetsAncestors) {
    ScriptRun run =
        RunScripts({std::string(kErr) + "import zorvel.display.Sprite;\n"
                                        "import zorvel.display.Shape;\n"
                                        "import zorvel.display.MorphShape;\n"
                                        "import zorvel.events.MouseEvent;\n"
                                        "import velnor.utils.XMLUI;\n"
                                        "var parent: Sprite = new Sprite();\n"
                                        "var s: Sprite = new Sprite();\n"
                                        "parent.addChild(s);\n"
                                        "s.addEventListener('click', function(e: MouseEvent): void {\n"
                                        "    trace(e.localX, e.stageX, e.stageY);\n"
                                        "});\n"
                                        "s.dispatchEvent(new MouseEvent('click', true, false, 10.07, -3));\n"
                                        "parent.x = 100;\n"
                                        "s.dispatchEvent(new MouseEvent('click', true, false, 10.07, -3));\n"
                                        "var plain: Shape = new Shape();\n"
                                        "plain.addEventListener('click', function(e: MouseEvent): void {\n"
                                        "    trace(e.stageX, new MouseEvent('x').stageX);\n"
                                        "});\n"
                                        "plain.dispatchEvent(new MouseEvent('click', true, false, 5, 5));\n"
                                        "trace(err(function(): void { new MorphShape(); }),\n"
                                        "      err(function(): void { XMLUI.accept(); }),\n"
                                        "      err(function(): void { XMLUI.getProperty('a'); }));\n"});
    ASSERT_TRUE(run.booted);
    ASSERT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"10.07 10.05 -3", "10.07 110.05 -3", "0 0", "2012 2013 2013"}));
}

}  // namespace
