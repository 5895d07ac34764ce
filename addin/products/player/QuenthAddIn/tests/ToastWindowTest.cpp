// The toast window on a private X server, driven by the program's run loop: a toast slides in at
// the bottom right as an override-redirect window, its pixels (read with XGetImage) show the title
// bar's colour and the close mark, a click made with XTest on its second button reaches the owner,
// and the window goes once the toast is hidden.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "desktop/testing/XvfbServer.h"
#include "platformplayer/player/MainRunLoop.h"
#include "products/player/QuenthAddIn/ToastX11Window.h"

namespace {

class RecordingOwner final : public ToastOwner {
public:
    void DispatchToastClick(const char* target) override { clicks.emplace_back(target); }
    void ToastDestroyed(PlatformToastWindow*, bool) override { ++destroyed; }
    std::vector<std::string> clicks;
    int destroyed = 0;
};

// Turns of the loop until the condition holds (a minute at most, for a loaded machine).
bool RunUntil(MainRunLoop& loop, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        loop.RunOnce(std::chrono::milliseconds(20));
    }
    return true;
}

struct Shown {
    bool viewable = false;
    bool overrideRedirect = false;
    int x = 0, y = 0, width = 0, height = 0;
};

Shown Look(Display* display, Window window) {
    Shown shown;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) return shown;
    shown.viewable = attributes.map_state == IsViewable;
    shown.overrideRedirect = attributes.override_redirect;
    Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &shown.x, &shown.y, &child);
    shown.width = attributes.width;
    shown.height = attributes.height;
    return shown;
}

uint32_t Pixel(XImage* image, int x, int y) { return uint32_t(XGetPixel(image, x, y)) & 0xFFFFFF; }

// The font caches cairo's text filled are given back last, for the leak check.
struct ReleaseFonts {
    ~ReleaseFonts() {
        cairo_debug_reset_static_data();
        FcFini();
    }
};

TEST(ToastWindow, SlidesInAtTheBottomRightDrawsItsPanelAndTakesAClick) {
    ReleaseFonts fonts;
    desktop::testing::CXvfbServer server{1024, 768};
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    Display* display = XOpenDisplay(server.displayName().c_str());
    ASSERT_NE(display, nullptr);

    RecordingOwner owner;
    MainRunLoop loop;
    ToastService service(&loop, server.displayName().c_str(), nullptr);
    ASSERT_NE(service.window(), nullptr);
    ASSERT_EQ(PlatformGlobals::GetToastManager(), service.manager());
    ToastManager& manager = *service.manager();
    const Window window = service.window()->window();

    auto* toast = new PlatformToastWindow(nullptr, &owner);
    toast->SetTitleColor(0x336699);
    toast->message = "Join the meeting?";
    toast->firstButtonLabel = "Yes";
    toast->secondButtonLabel = "No";
    toast->messageClickable = false;
    manager.ShowToast(toast);
    ASSERT_TRUE(RunUntil(loop, [&] {
        const Shown shown = Look(display, window);
        return toast->state == PlatformToastWindow::kShown && shown.viewable && shown.height == 90;
    }));
    const Shown shown = Look(display, window);
    EXPECT_TRUE(shown.overrideRedirect);
    EXPECT_EQ(shown.x, 1024 - 160);
    EXPECT_EQ(shown.y, 768 - 90);
    EXPECT_EQ(shown.width, 160);

    // The title bar in its colour right of the title (each byte drawn as byte / 256: 0x99 is 0x98 on
    // the screen), under a white close mark; the body white.
    XSync(display, False);
    ASSERT_TRUE(RunUntil(loop, [&] {
        XImage* image = XGetImage(display, window, 0, 0, 160, 90, AllPlanes, ZPixmap);
        if (image == nullptr) return false;
        const bool drawn =
            Pixel(image, 135, 3) == 0x336698u && Pixel(image, 146, 8) == 0xFFFFFFu && Pixel(image, 1, 60) == 0xFFFFFFu;
        XDestroyImage(image);
        return drawn;
    }));

    // The second button: 10 points above the panel's bottom, 120 from its left.
    XTestFakeMotionEvent(display, DefaultScreen(display), shown.x + 120, shown.y + 80, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
    ASSERT_TRUE(RunUntil(loop, [&] { return toast->pendingClick >= 0; }));
    EXPECT_EQ(toast->target, "button2");
    manager.DeliverToastClicks(nullptr);
    EXPECT_EQ(owner.clicks, std::vector<std::string>{"button2"});

    manager.HideToast(toast);
    ASSERT_TRUE(RunUntil(loop, [&] { return owner.destroyed == 1 && !Look(display, window).viewable; }));
    EXPECT_EQ(manager.count(), 0);
    XCloseDisplay(display);
}

}  // namespace
