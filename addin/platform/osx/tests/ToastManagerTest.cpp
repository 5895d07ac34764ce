// The toast manager on a clock the tests move and a window that records what it is given: the
// slide in and out, timer expiry and the pointer resting on a toast, the stack of five, the
// click targets and their delivery, and the unguarded cases (shown twice, hidden before shown).
#include "platform/osx/ToastManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/PlatformClock.h"
#include "platform/osx/PlatformGlobals.h"

namespace {

std::atomic<uint64_t> g_micros{0};
uint64_t TestMicros() { return g_micros.load(); }

class FakeDisplay final : public ToastDisplay {
public:
    bool PointerPosition(double* x, double* y) override {
        *x = pointerX;
        *y = pointerY;
        return true;
    }
    void Present(const ToastScene& s) override {
        scene = s;
        ++presented;
    }
    double pointerX = 0, pointerY = 0;
    ToastScene scene;
    int presented = 0;
};

class RecordingOwner final : public ToastOwner {
public:
    void DispatchToastClick(const char* target) override { clicks.emplace_back(target); }
    void ToastDestroyed(PlatformToastWindow* toast, bool held) override {
        destroyed.push_back(toast);
        if (held) ++holdsGiven;
    }
    std::vector<std::string> clicks;
    std::vector<PlatformToastWindow*> destroyed;
    int holdsGiven = 0;
};

class ToastManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_micros = 1'000'000;
        SetMonotonicSourceForTesting(&TestMicros);
        SetTickBaseForTesting(0);
    }
    void TearDown() override { SetMonotonicSourceForTesting(nullptr); }

    static void At(uint32_t millis) { g_micros = 1'000'000 + uint64_t(millis) * 1000; }
    // Passes every 50 ms from `from` up to and including `to`, as the window's timer runs them.
    void PassesUntil(uint32_t from, uint32_t to) {
        for (uint32_t t = from; t <= to; t += 50) {
            At(t);
            manager.LayoutPass();
        }
    }
    PlatformToastWindow* NewToast(int32_t type = PlatformToastWindow::kInput, uint32_t period = 2000) {
        auto* toast = new PlatformToastWindow(player, &owner);
        toast->type = type;
        toast->period = period;
        return toast;
    }

    CorePlayer* player = reinterpret_cast<CorePlayer*>(0x1000);
    FakeDisplay display;
    RecordingOwner owner;
    // A 1920 x 1080 first display.
    ToastManager manager{&display, 0, 1920, 1080, nullptr};
};

TEST_F(ToastManagerTest, AnInputToastSlidesInAtTheBottomRightAndStays) {
    PlatformToastWindow* toast = NewToast();
    At(0);
    manager.ShowToast(toast);
    At(150);
    manager.LayoutPass();
    EXPECT_EQ(toast->height, 45);
    EXPECT_TRUE(display.scene.shown);
    EXPECT_EQ(display.scene.x, 1920 - 160);
    EXPECT_EQ(display.scene.y, 0);
    EXPECT_EQ(display.scene.height, 45);
    ASSERT_EQ(display.scene.panels.size(), 1u);
    EXPECT_EQ(display.scene.panels[0].height, 45);
    EXPECT_EQ(display.scene.panels[0].title, "Velnor Quenth");
    PassesUntil(200, 10000);
    EXPECT_EQ(toast->state, PlatformToastWindow::kShown);
    EXPECT_EQ(display.scene.height, 90);
    EXPECT_EQ(manager.count(), 1);
    // Hidden: it slides out over 300 ms, then goes with its owner told.
    manager.HideToast(toast);
    At(10150);
    manager.LayoutPass();
    EXPECT_EQ(toast->state, PlatformToastWindow::kHiding);
    EXPECT_EQ(toast->height, 45);
    PassesUntil(10200, 10400);
    EXPECT_EQ(manager.count(), 0);
    EXPECT_EQ(owner.destroyed, std::vector<PlatformToastWindow*>{toast});
    EXPECT_FALSE(display.scene.shown);
}

TEST_F(ToastManagerTest, ATimerToastHidesAfterItsPeriodUnlessThePointerRestsOnIt) {
    PlatformToastWindow* toast = NewToast(PlatformToastWindow::kTimer, 2000);
    toast->ownerHeld = true;
    At(0);
    manager.ShowToast(toast);
    PassesUntil(0, 2000);
    EXPECT_EQ(toast->state, PlatformToastWindow::kShown);
    PassesUntil(2050, 2050);
    EXPECT_EQ(toast->state, PlatformToastWindow::kHiding);
    PassesUntil(2100, 2300);
    EXPECT_EQ(toast->state, PlatformToastWindow::kHiding);
    PassesUntil(2350, 2400);
    EXPECT_EQ(manager.count(), 0);
    EXPECT_EQ(owner.holdsGiven, 1);

    // The pointer over the panel keeps it; once it leaves, the full period starts again.
    PlatformToastWindow* rested = NewToast(PlatformToastWindow::kTimer, 2000);
    At(5000);
    manager.ShowToast(rested);
    display.pointerX = 1920 - 80;
    display.pointerY = 45;
    PassesUntil(5000, 12000);
    EXPECT_EQ(rested->state, PlatformToastWindow::kShown);
    display.pointerX = 100;
    PassesUntil(12050, 14000);
    EXPECT_EQ(rested->state, PlatformToastWindow::kShown);
    PassesUntil(14050, 14100);
    EXPECT_EQ(rested->state, PlatformToastWindow::kHiding);
}

TEST_F(ToastManagerTest, TheFifthToastIsStackedOverTheFourth) {
    std::vector<PlatformToastWindow*> toasts;
    At(0);
    for (int i = 0; i < 5; ++i) {
        toasts.push_back(NewToast());
        manager.ShowToast(toasts.back());
    }
    PassesUntil(0, 400);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(toasts[i]->y, 90 * i) << i;
        EXPECT_FALSE(toasts[i]->stacked) << i;
    }
    EXPECT_EQ(toasts[4]->y, 270);
    EXPECT_EQ(toasts[4]->viewY, 270);
    EXPECT_TRUE(toasts[4]->stacked);
    ASSERT_EQ(display.scene.panels.size(), 5u);
    EXPECT_TRUE(display.scene.panels[4].stacked);
    EXPECT_EQ(display.scene.panels[4].y, 270);
    // The five panels' heights: under half of the 1080 high screen.
    EXPECT_EQ(display.scene.height, 450);
}

TEST_F(ToastManagerTest, ClicksNameTheirTargetAndReachTheOwnerInTheIdlePass) {
    struct Case {
        double x, above;  // above the panel's bottom
        bool clickable;
        const char* target;
    };
    const Case cases[] = {
        {30, 10, true, "button1"},  {120, 10, false, "button2"},     {80, 10, true, "none"},
        {80, 50, true, "message"},  {80, 50, false, "none"},         {148, 80, false, "close_button"},
        {148, 80, true, "message"}, {148, 86, true, "close_button"}, {5, 50, true, "none"},
        {148, 87, false, "none"},
    };
    for (const Case& c : cases) {
        PlatformToastWindow* toast = NewToast();
        toast->messageClickable = c.clickable;
        At(0);
        manager.ShowToast(toast);
        PassesUntil(0, 400);
        const std::string name = std::to_string(c.x) + "," + std::to_string(c.above) + (c.clickable ? " c" : "");
        owner.clicks.clear();
        manager.MouseDown(c.x, toast->y + c.above);
        EXPECT_EQ(toast->target, c.target) << name;
        // A move since the click leaves the click's target as it was recorded.
        manager.MouseMoved(0, 0);
        manager.DeliverToastClicks(reinterpret_cast<CorePlayer*>(0x2000));
        EXPECT_TRUE(owner.clicks.empty()) << name;
        manager.DeliverToastClicks(player);
        if (std::string(c.target) == "none")
            EXPECT_TRUE(owner.clicks.empty()) << name;
        else
            EXPECT_EQ(owner.clicks, std::vector<std::string>{c.target}) << name;
        manager.DeliverToastClicks(player);
        EXPECT_LE(owner.clicks.size(), 1u) << name;
        // A click keeps the toast: script hides it.
        EXPECT_EQ(manager.count(), 1) << name;
        ASSERT_TRUE(manager.RemoveToast(toast, true));
    }
}

TEST_F(ToastManagerTest, UnguardedShowsAndHidesKeepTheListIntact) {
    PlatformToastWindow* never = NewToast();
    manager.HideToast(never);
    EXPECT_EQ(never->state, PlatformToastWindow::kClosed);
    EXPECT_FALSE(manager.RemoveToast(never, true));
    delete never;

    PlatformToastWindow* twice = NewToast();
    PlatformToastWindow* other = NewToast();
    At(0);
    manager.ShowToast(twice);
    manager.ShowToast(other);
    manager.ShowToast(twice);
    EXPECT_EQ(manager.Toasts(), (std::vector<PlatformToastWindow*>{twice, other}));
    EXPECT_EQ(manager.count(), 2);
    // Shown again while hiding: it slides in again, once.
    PassesUntil(0, 400);
    manager.HideToast(twice);
    At(500);
    manager.ShowToast(twice);
    PassesUntil(550, 1000);
    EXPECT_EQ(twice->state, PlatformToastWindow::kShown);
    EXPECT_EQ(manager.count(), 2);
    manager.ForgetPlayer(player);
    EXPECT_EQ(manager.count(), 0);
    EXPECT_EQ(owner.destroyed.size(), 3u);
}

TEST(ToastManagerPalette, ToastsKeepAboveAPaletteAtTheBottomRight) {
    g_micros = 1'000'000;
    SetMonotonicSourceForTesting(&TestMicros);
    SetTickBaseForTesting(0);
    PlatformGlobals globals;
    FakeDisplay display;
    RecordingOwner owner;
    ToastManager manager{&display, 0, 1920, 1080, &globals};
    // A 200 x 100 palette in the screen's bottom right corner (pixels, y downward).
    manager.SetAnchorFrame(1700, 980, 200, 100);
    globals.paletteHeight = 100;
    globals.paletteMode = true;
    auto* toast = new PlatformToastWindow(nullptr, &owner);
    toast->type = PlatformToastWindow::kTimer;
    manager.ShowToast(toast);
    // The pointer rests on the panel where it is shown: above the palette.
    display.pointerX = 1840;
    display.pointerY = 100 + 45;
    for (uint32_t t = 0; t <= 5000; t += 50) {
        g_micros = 1'000'000 + uint64_t(t) * 1000;
        manager.LayoutPass();
    }
    EXPECT_EQ(toast->state, PlatformToastWindow::kShown);
    EXPECT_EQ(display.scene.y, 100);
    EXPECT_EQ(display.scene.height, 90);
    // Out of palette mode the window goes back to the screen's bottom.
    globals.paletteMode = false;
    manager.SetAnchorFrame(100, 100, 640, 480);
    manager.LayoutPass();
    EXPECT_EQ(display.scene.y, 0);
    SetMonotonicSourceForTesting(nullptr);
}

TEST_F(ToastManagerTest, TheTitleColourIsStoredAsBytesAndDrawnAsFloats) {
    PlatformToastWindow toast(player, nullptr);
    EXPECT_EQ(toast.TitleColor(), 0x637CA8u);
    toast.SetTitleColor(0x336699);
    EXPECT_EQ(toast.TitleColor(), 0x336699u);
    EXPECT_FLOAT_EQ(toast.titleRed, 0x33 / 256.0f);
    EXPECT_FLOAT_EQ(toast.titleGreen, 0x66 / 256.0f);
    EXPECT_FLOAT_EQ(toast.titleBlue, 0x99 / 256.0f);
}

}  // namespace
