// A compiled movie's context menu in the program on a private Xvfb: a right press (through XTest)
// pops the stage's menu up as a GTK menu while the button is still held, as a person's click or a
// held button holds it, and the menu stays once the button comes up (the second menu comes from a
// click faster than the menu); with the pointer moved off it (GTK selects the item
// under the pointer), the arrow key passes the disabled item and Return picks the other, whose
// listener runs and renames and disables it; the next right click shows what the listener left,
// and Escape leaves that menu with no pick.
#include <gtest/gtest.h>

// After gtest: X11's macros (None) would change its names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>

#include <poll.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "ProgramOnXvfb.h"
#include "ProgramRun.h"
#include "XTestKeys.h"
#include "desktop/testing/XvfbServer.h"
#include "testpeers/filewait.h"
#include "testpeers/spawnprocess.h"
#include "testpeers/tempdirectory.h"
#include "testpeers/waitfor.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
constexpr auto kPatience = 60s;
constexpr const char kMovieName[] = "contextmenu.dwz";
constexpr const char kMenuTitle[] = "Player menu";

using addinrun::NextMapped;

// A click of the button at the window's point (x, y).
void Click(Display* display, ::Window window, int x, int y, unsigned button) {
    int rootX = 0, rootY = 0;
    ::Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &rootX, &rootY, &child);
    XTestFakeMotionEvent(display, DefaultScreen(display), rootX, rootY, CurrentTime);
    XTestFakeButtonEvent(display, button, True, CurrentTime);
    XTestFakeButtonEvent(display, button, False, CurrentTime);
    XSync(display, False);
}

// A right click held as a person holds it: the button comes up only once the menu is mapped (the
// menu's window, or 0 when none came while the button was down).
::Window HeldRightClick(Display* display, ::Window window, int x, int y,
                        std::chrono::steady_clock::time_point deadline) {
    int rootX = 0, rootY = 0;
    ::Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &rootX, &rootY, &child);
    XTestFakeMotionEvent(display, DefaultScreen(display), rootX, rootY, CurrentTime);
    XTestFakeButtonEvent(display, 3, True, CurrentTime);
    XSync(display, False);
    const ::Window menu = NextMapped(display, kMenuTitle, deadline);
    XTestFakeButtonEvent(display, 3, False, CurrentTime);
    XSync(display, False);
    return menu;
}

// The pointer to the screen's far corner, over no item of a menu shown at the click.
void AwayFromMenus(Display* display) {
    XTestFakeMotionEvent(display, DefaultScreen(display), DisplayWidth(display, DefaultScreen(display)) - 1,
                         DisplayHeight(display, DefaultScreen(display)) - 1, CurrentTime);
    XSync(display, False);
}

// The pointer to the window's point (x, y).
void MoveTo(Display* display, ::Window window, int x, int y) {
    int rootX = 0, rootY = 0;
    ::Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &rootX, &rootY, &child);
    XTestFakeMotionEvent(display, DefaultScreen(display), rootX, rootY, CurrentTime);
    XSync(display, False);
}

// The name of the cursor the server shows now (XFixes), empty when it has none.
std::string ShownCursorName(Display* display) {
    XFixesCursorImage* image = XFixesGetCursorImage(display);
    if (image == nullptr) return {};
    std::string name = image->name != nullptr ? image->name : "";
    XFree(image);
    return name;
}

}  // namespace

TEST(AddinContextMenu, AMoviesMenuPopsUpAtARightClickAndItsPickRunsTheListener) {
    desktop::testing::CXvfbServer server{1024, 768};
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    quenth::testpeers::TempDirectory folder("contextmenu");
    Display* display = XOpenDisplay(server.displayName().c_str());
    ASSERT_NE(display, nullptr);
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);

    const std::vector<std::string> environment = addinrun::GtkProgramEnvironment(server.displayName());
    const fs::path output = folder.Path() / "addin.out";
    const fs::path errors = folder.Path() / "addin.err";
    const std::string movie = std::string(ADDIN_TEST_DATA) + "/" + kMovieName;
    const pid_t program = quenth::testpeers::SpawnProcess({addinrun::Program(), movie}, folder.Path(), {}, output,
                                                          errors, &error, environment);
    ASSERT_GT(program, 0) << error;

    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    const ::Window player = NextMapped(display, kMovieName, deadline);
    const bool ready = player != 0 && quenth::testpeers::WaitForFileText(output, "ready\n", kPatience);
    ::Window firstMenu = 0, secondMenu = 0;
    bool picked = false;
    if (ready) {
        firstMenu = HeldRightClick(display, player, 40, 40, deadline);
        if (firstMenu != 0) {
            AwayFromMenus(display);
            addinrun::TypeKey(display, firstMenu, XK_Down);
            addinrun::TypeKey(display, firstMenu, XK_Return);
            picked = quenth::testpeers::WaitForFileText(output, "picked Caf\xc3\xa9 true\n", kPatience);
        }
        if (picked) {
            // A click faster than the menu: the button is up before the menu takes the pointer.
            Click(display, player, 60, 60, 3);
            secondMenu = NextMapped(display, kMenuTitle, deadline);
            if (secondMenu != 0) {
                AwayFromMenus(display);
                addinrun::TypeKey(display, secondMenu, XK_Escape);
            }
        }
    }
    const bool shownAgain = secondMenu != 0 && quenth::testpeers::WaitForFileText(
                                                   output, "shows Unavailable false Picked false\n", kPatience);
    (void)quenth::testpeers::ReapProcessGroup(program);
    XCloseDisplay(display);
    ASSERT_TRUE(ready) << addinrun::FileText(output) << addinrun::FileText(errors);
    ASSERT_NE(firstMenu, 0u) << addinrun::FileText(output) << addinrun::FileText(errors);
    ASSERT_TRUE(picked) << addinrun::FileText(output) << addinrun::FileText(errors);
    EXPECT_TRUE(shownAgain) << addinrun::FileText(output);
    const std::string text = addinrun::FileText(output);
    EXPECT_NE(text.find("shows Unavailable false Caf\xc3\xa9 true\n"), std::string::npos) << text;
    // One pick only: Escape picked nothing.
    EXPECT_EQ(text.find("picked Picked"), std::string::npos) << text;
    // The menu had its grab: the toolkit complained of nothing.
    EXPECT_EQ(addinrun::FileText(errors).find("menu popup"), std::string::npos) << addinrun::FileText(errors);
}

// SIGTERM while the menu is up leaves the menu (no pick) and ends the run as a window close does.
TEST(AddinContextMenu, ASignalUnderTheMenuEndsTheRun) {
    addinrun::ProgramOnXvfb run("contextmenusignal");
    std::string error;
    ASSERT_TRUE(run.StartServer(&error)) << error;
    Display* display = run.display();
    const pid_t program = run.StartProgram(std::string(ADDIN_TEST_DATA) + "/" + kMovieName, {}, &error);
    ASSERT_GT(program, 0) << error;
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    const ::Window player = NextMapped(display, kMovieName, deadline);
    const bool ready = player != 0 && quenth::testpeers::WaitForFileText(run.Output(), "ready\n", kPatience);
    const ::Window menu = ready ? HeldRightClick(display, player, 40, 40, deadline) : 0;
    if (menu != 0) (void)kill(program, SIGTERM);
    const bool ended = menu != 0 && quenth::testpeers::WaitForExit(program, kPatience);
    const int status = quenth::testpeers::ReapProcessGroup(program);
    ASSERT_NE(menu, 0u) << run.Written();
    ASSERT_TRUE(ended) << run.Written();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << run.Written();
    EXPECT_EQ(addinrun::FileText(run.Output()).find("picked"), std::string::npos) << run.Written();
}

// The program routes the pointer to the movie's display objects by their shapes: a press on the
// box reaches the box (and its click gives the point in the box's own coordinates), a press beside
// it reaches the stage.
TEST(AddinPointer, PressesReachTheObjectUnderThePointer) {
    desktop::testing::CXvfbServer server{1024, 768};
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    quenth::testpeers::TempDirectory folder("pointer");
    Display* display = XOpenDisplay(server.displayName().c_str());
    ASSERT_NE(display, nullptr);
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);

    const fs::path output = folder.Path() / "addin.out";
    const fs::path errors = folder.Path() / "addin.err";
    const std::string movie = std::string(ADDIN_TEST_DATA) + "/mouse.dwz";
    const pid_t program =
        quenth::testpeers::SpawnProcess({addinrun::Program(), movie}, folder.Path(), {}, output, errors, &error,
                                        addinrun::GtkProgramEnvironment(server.displayName()));
    ASSERT_GT(program, 0) << error;

    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    const ::Window player = NextMapped(display, "mouse.dwz", deadline);
    const bool ready = player != 0 && quenth::testpeers::WaitForFileText(output, "ready\n", kPatience);
    bool onBox = false, beside = false;
    if (ready) {
        Click(display, player, 55, 50, 1);
        onBox = quenth::testpeers::WaitForFileText(output, "click box 15 10\n", kPatience);
        Click(display, player, 20, 20, 1);
        beside = quenth::testpeers::WaitForFileText(output, "down stage\n", kPatience);
    }
    (void)quenth::testpeers::ReapProcessGroup(program);
    XCloseDisplay(display);
    ASSERT_TRUE(ready) << addinrun::FileText(output) << addinrun::FileText(errors);
    EXPECT_TRUE(onBox) << addinrun::FileText(output) << addinrun::FileText(errors);
    EXPECT_TRUE(beside) << addinrun::FileText(output);
    const std::string text = addinrun::FileText(output);
    EXPECT_NE(text.find("down box\n"), std::string::npos) << text;
    // The press beside the box clicked nothing of the box's.
    EXPECT_EQ(text.find("click box", text.find("click box") + 1), std::string::npos) << text;
}

// What the server shows of the cursor now: its name, size, hot spot, first and last pixel.
std::string ShownCursorImage(Display* display) {
    XFixesCursorImage* image = XFixesGetCursorImage(display);
    if (image == nullptr) return {};
    const size_t count = static_cast<size_t>(image->width) * image->height;
    char text[128];
    std::snprintf(text, sizeof text, "%s %dx%d at %d,%d first %08lx last %08lx",
                  image->name != nullptr ? image->name : "", image->width, image->height, image->xhot, image->yhot,
                  count > 0 ? image->pixels[0] & 0xFFFFFFFFul : 0ul,
                  count > 0 ? image->pixels[count - 1] & 0xFFFFFFFFul : 0ul);
    XFree(image);
    return text;
}

// The pointer's shape follows what it is over: the pointing hand over a button sprite, the I-beam
// over a text field, the arrow over nothing; the script's "cross" shows the crosshair wherever the
// pointer is, a registered bitmap cursor shows its pixels at its hot spot (in a 32 x 32 image,
// clear beyond the bitmap), the annotation pen shows the bundle's "Pen.cur" wherever the pointer
// is, and "auto" gives the choice back. Read back from the server with XFixes.
TEST(AddinPointer, TheCursorChangesOverAButtonAndATextField) {
    desktop::testing::CXvfbServer server{1024, 768};
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    quenth::testpeers::TempDirectory folder("cursor");
    Display* display = XOpenDisplay(server.displayName().c_str());
    ASSERT_NE(display, nullptr);
    int event = 0, failure = 0;
    ASSERT_TRUE(XFixesQueryExtension(display, &event, &failure));
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);

    const fs::path output = folder.Path() / "addin.out";
    const fs::path errors = folder.Path() / "addin.err";
    const std::string movie = std::string(ADDIN_TEST_DATA) + "/cursor.dwz";
    const pid_t program =
        quenth::testpeers::SpawnProcess({addinrun::Program(), movie}, folder.Path(), {}, output, errors, &error,
                                        addinrun::GtkProgramEnvironment(server.displayName()));
    ASSERT_GT(program, 0) << error;

    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    const ::Window player = NextMapped(display, "cursor.dwz", deadline);
    const bool ready = player != 0 && quenth::testpeers::WaitForFileText(output, "ready\n", kPatience);
    struct Step {
        int x, y;
        KeySym key;  // typed before the move, 0 for none
        const char* trace;
        const char* cursor;
    };
    const std::vector<Step> steps = {
        {20, 20, 0, nullptr, "hand2"},
        {50, 46, 0, nullptr, "xterm"},
        {70, 10, 0, nullptr, "left_ptr"},
        {20, 20, 0, nullptr, "hand2"},
        {20, 22, XK_c, "cursor cross\n", "crosshair"},
        {50, 46, 0, nullptr, "crosshair"},
        {50, 48, XK_a, "cursor auto\n", "xterm"},
        {20, 24, XK_b, "cursor dot\n", "bitmap"},
        {70, 12, 0, nullptr, "bitmap"},
        {70, 10, XK_a, "cursor auto\n", "left_ptr"},
        {70, 12, XK_w, "cursor WBPen\n", "Pen.cur"},
        {20, 20, 0, nullptr, "Pen.cur"},
        {20, 22, XK_a, "cursor auto\n", "hand2"},
    };
    std::string bitmapImage;
    std::vector<std::string> seen;
    if (ready) {
        for (const Step& step : steps) {
            if (step.key != 0) {
                addinrun::TypeKey(display, player, step.key);
                if (!quenth::testpeers::WaitForFileText(output, step.trace, kPatience)) break;
            }
            MoveTo(display, player, step.x, step.y);
            std::string name;
            (void)quenth::testpeers::PollUntil([&] { return (name = ShownCursorName(display)) == step.cursor; },
                                               kPatience);
            seen.push_back(name);
            if (name == "bitmap" && bitmapImage.empty()) bitmapImage = ShownCursorImage(display);
        }
    }
    (void)quenth::testpeers::ReapProcessGroup(program);
    XCloseDisplay(display);
    ASSERT_TRUE(ready) << addinrun::FileText(output) << addinrun::FileText(errors);
    ASSERT_EQ(seen.size(), steps.size()) << addinrun::FileText(output) << addinrun::FileText(errors);
    for (size_t i = 0; i < steps.size(); ++i)
        EXPECT_EQ(seen[i], steps[i].cursor) << "step " << i << " at " << steps[i].x << "," << steps[i].y;
    EXPECT_EQ(bitmapImage, "bitmap 32x32 at 3,5 first ff2080c0 last 00000000");
}

// A legacy button's on (release) in the program's window: a click through XTest on the button runs
// its actions, which trace and quit the program.
TEST(AddinLegacyButton, AClickOnALegacyButtonRunsItsReleaseActions) {
    desktop::testing::CXvfbServer server{1024, 768};
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    quenth::testpeers::TempDirectory folder("legacybutton");
    Display* display = XOpenDisplay(server.displayName().c_str());
    ASSERT_NE(display, nullptr);
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);
    const fs::path output = folder.Path() / "addin.out";
    const fs::path errors = folder.Path() / "addin.err";
    const std::string movie = std::string(ADDIN_TEST_DATA) + "/legacy/button.dwz";
    const pid_t program =
        quenth::testpeers::SpawnProcess({addinrun::Program(), movie}, folder.Path(), {}, output, errors, &error,
                                        addinrun::ProgramEnvironment(server.displayName()));
    ASSERT_GT(program, 0) << error;
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    const ::Window player = NextMapped(display, "button.dwz", deadline);
    const bool ready = player != 0 && quenth::testpeers::WaitForFileText(output, "ready\n", kPatience);
    // The button covers the stage's pixels 20 to 60.
    if (ready) Click(display, player, 40, 40, 1);
    const bool ended = ready && quenth::testpeers::WaitForExit(program, kPatience);
    const int status = quenth::testpeers::ReapProcessGroup(program);
    XCloseDisplay(display);
    ASSERT_TRUE(ready) << addinrun::FileText(output) << addinrun::FileText(errors);
    ASSERT_TRUE(ended) << addinrun::FileText(output) << addinrun::FileText(errors);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(addinrun::FileText(output), "ready\nreleased\n");
}
