// ToastWindow in compiled script over the process's toast manager (its window a double): the
// defaults and setters, clicks reaching script in the player's idle pass, and the life of the
// script objects: a "timer" toast keeps its object through a collection, an "input" toast goes
// with its object.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "ScriptRunner.h"
#include "platform/PlatformClock.h"
#include "platform/osx/PlatformGlobals.h"
#include "platform/osx/ToastManager.h"
#include "zvmglue/host/PlayerZvmCore.h"

namespace {

using Lines = std::vector<std::string>;

// The monotonic clock moved ahead by what the test adds.
std::atomic<uint64_t> g_ahead{0};
uint64_t AheadMicros() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(now).count()) + g_ahead.load();
}

class NoWindow final : public ToastDisplay {
public:
    bool PointerPosition(double*, double*) override { return false; }
    void Present(const ToastScene&) override {}
};

class ToastWindowClassTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetMonotonicSourceForTesting(&AheadMicros);
        PlatformGlobals::SetToastWindow(&manager);
    }
    void TearDown() override {
        PlatformGlobals::SetToastWindow(nullptr);
        SetMonotonicSourceForTesting(nullptr);
    }
    // Past the slide-in: the toasts are shown and laid out.
    void SlideIn() {
        manager.LayoutPass();
        g_ahead += 400'000;
        manager.LayoutPass();
    }

    NoWindow window;
    ToastManager manager{&window, 0, 1920, 1080, nullptr};
};

TEST_F(ToastWindowClassTest, DefaultsSettersAndTheKindsChecks) {
    std::vector<float> drawn;
    ScriptRunOptions options;
    options.after = [&](PlayerZvmCore*) {
        const std::vector<PlatformToastWindow*> toasts = manager.Toasts();
        ASSERT_EQ(toasts.size(), 1u);
        drawn = {toasts[0]->titleRed, toasts[0]->titleGreen, toasts[0]->titleBlue};
    };
    ScriptRun run = RunPrograms({R"(
import zorvel.display.ToastWindow;
var t: ToastWindow = new ToastWindow();
trace(t.title, t.titleBarColor, t.type, t.period, t.message, t.messageClickable, t.firstButtonLabel);
t.type = "other";
trace(t.type);
t.type = ToastWindow.TIMER;
t.type = "bogus";
trace(t.type);
try { t.type = null; } catch (e: TypeError) { trace("null", e.errorID, t.type); }
t.period = 1500.7;
trace(t.period);
t.titleBarColor = 0x336699;
trace(t.titleBarColor.toString(16));
t.message = "hello";
t.message = null;
t.title = null;
trace(t.message, t.title);
t.type = ToastWindow.INPUT;
var full: ToastWindow = new ToastWindow("T", 0xFF0000, "M", true, "A", "B", "timer", 3000);
trace(full.title, full.titleBarColor.toString(16), full.message, full.messageClickable, full.firstButtonLabel,
      full.secondButtonLabel, full.type, full.period);
full.type = "input";
t.show();
)"},
                                options);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{"Velnor Quenth 0 input 0 null false null", "input", "timer", "null 2007 timer", "1500",
                                "336699", "hello Velnor Quenth", "T ff0000 M true A B timer 3000"}));
    EXPECT_EQ(drawn, (std::vector<float>{0x33 / 256.0f, 0x66 / 256.0f, 0x99 / 256.0f}));
}

TEST_F(ToastWindowClassTest, AClickReachesScriptInTheNextIdlePass) {
    Lines afterFirstIdle;
    Lines afterSecondIdle;
    ScriptRunOptions options;
    options.after = [&](PlayerZvmCore* core) {
        SlideIn();
        const std::vector<PlatformToastWindow*> toasts = manager.Toasts();
        ASSERT_EQ(toasts.size(), 1u);
        manager.MouseDown(120, toasts[0]->y + 10);
        core->OnIdle();
        afterFirstIdle = CurrentLines();
        core->OnIdle();
        afterSecondIdle = CurrentLines();
    };
    ScriptRun run = RunPrograms({R"(
import zorvel.display.ToastWindow;
import zorvel.events.ToastWindowEvent;
var toast: ToastWindow = new ToastWindow("Call", 0x336699, "Join?", false, "Yes", "No");
toast.addEventListener(ToastWindowEvent.CLICK, function (e: ToastWindowEvent): void {
    trace(e.clickTarget, e.bubbles, e.cancelable, e.clickTarget == ToastWindowEvent.BUTTON2);
    trace(e);
    trace(e.clone());
});
toast.show();
trace("shown");
)"},
                                options);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    const Lines expected{"shown", "button2 false false true",
                         R"([ToastWindowEvent type="click" bubbles=false cancelable=false clickTarget="button2"])",
                         R"([ToastWindowEvent type="click" bubbles=false cancelable=false clickTarget="button2"])"};
    EXPECT_EQ(afterFirstIdle, expected);
    EXPECT_EQ(afterSecondIdle, expected);
}

TEST_F(ToastWindowClassTest, ATimerToastKeepsItsObjectAndAnInputToastGoesWithIt) {
    int32_t listedAfterCollection = -1;
    Lines clicked;
    ScriptRunOptions options;
    options.collectBetween = true;
    options.beforeEach = [&](PlayerZvmCore*, size_t index) {
        if (index == 1) listedAfterCollection = manager.count();
    };
    options.after = [&](PlayerZvmCore* core) {
        SlideIn();
        const std::vector<PlatformToastWindow*> toasts = manager.Toasts();
        ASSERT_EQ(toasts.size(), 1u);
        manager.MouseDown(80, toasts[0]->y + 50);
        core->OnIdle();
        clicked = CurrentLines();
    };
    ScriptRun run = RunPrograms({R"(
import zorvel.display.ToastWindow;
import zorvel.events.ToastWindowEvent;
function listen(kind: String): void {
    var toast: ToastWindow = new ToastWindow(kind, 0, "text", true, null, null, kind, 60000);
    toast.addEventListener(ToastWindowEvent.CLICK, function (e: ToastWindowEvent): void {
        trace(kind, e.clickTarget);
    });
    toast.show();
}
listen("input");
listen("timer");
)",
                                 "trace('collected');"},
                                options);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(listedAfterCollection, 1);
    EXPECT_EQ(clicked, (Lines{"collected", "timer message"}));
}

}  // namespace
