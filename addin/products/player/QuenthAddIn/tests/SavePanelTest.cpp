// The recorder's save panel in the program on a private Xvfb: the movie's selectFinalPath shows
// GTK's save panel with the suggested name, Return (through XTest) takes it, the movie hears the
// path with the recording's extension, and the player's window is then fixed at the stage's size
// (its smallest and largest size hints).
#include <gtest/gtest.h>

// After gtest: X11's macros (None) would change its names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <poll.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "ProgramRun.h"
#include "XTestKeys.h"
#include "audiodevices/testing/PulseDaemon.h"
#include "desktop/testing/XvfbServer.h"
#include "testpeers/filewait.h"
#include "testpeers/spawnprocess.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
constexpr auto kPatience = 60s;
constexpr const char kMovieName[] = "savepanel.dwz";

// The next event, waiting on the connection at most until the deadline; false when none came.
bool NextEvent(Display* display, XEvent* event, std::chrono::steady_clock::time_point deadline) {
    while (XPending(display) == 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd ready{ConnectionNumber(display), POLLIN, 0};
        (void)poll(&ready, 1, static_cast<int>(left.count()));
    }
    XNextEvent(display, event);
    return true;
}

}  // namespace

TEST(AddinSavePanel, TheRecordersChoiceComesFromGtksPanelAndFixesTheWindow) {
    CPulseDaemon pulse{{"module-null-sink sink_name=speakers rate=44100 channels=2"}};
    std::string error;
    ASSERT_TRUE(pulse.start(&error)) << error;
    desktop::testing::CXvfbServer server{1024, 768};
    ASSERT_TRUE(server.start(error)) << error;

    Display* display = XOpenDisplay(server.displayName().c_str());
    ASSERT_NE(display, nullptr);
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);

    const std::vector<std::string> environment = addinrun::GtkProgramEnvironment(server.displayName());
    const fs::path output = pulse.directory() / "addin.out";
    const fs::path errors = pulse.directory() / "addin.err";
    const std::string movie = std::string(ADDIN_TEST_DATA) + "/" + kMovieName;
    const pid_t program = quenth::testpeers::SpawnProcess({addinrun::Program(), movie}, pulse.directory(), {}, output,
                                                          errors, &error, environment);
    ASSERT_GT(program, 0) << error;

    // The player's window maps first (titled with the movie's path), then the panel.
    ::Window player = 0;
    XWindowAttributes opened{};
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
        XEvent event;
        ASSERT_TRUE(NextEvent(display, &event, deadline)) << addinrun::FileText(errors);
        if (event.type != MapNotify) continue;
        const std::string name = addinrun::WindowName(display, event.xmap.window);
        if (name.find(kMovieName) != std::string::npos) {
            player = event.xmap.window;
            ASSERT_NE(XGetWindowAttributes(display, player, &opened), 0);
            continue;
        }
        ASSERT_NE(player, 0u) << "a window before the player's: " << name;
        addinrun::TypeKey(display, event.xmap.window, XK_Return);
        break;
    }
    const bool chosen = quenth::testpeers::WaitForFileText(output, "chose true true\n", kPatience);
    XSizeHints hints{};
    long supplied = 0;
    const bool read = XGetWMNormalHints(display, player, &hints, &supplied) != 0;
    (void)quenth::testpeers::ReapProcessGroup(program);
    XCloseDisplay(display);
    ASSERT_TRUE(chosen) << addinrun::FileText(output) << addinrun::FileText(errors);
    ASSERT_TRUE(read);
    ASSERT_EQ(hints.flags & (PMinSize | PMaxSize), PMinSize | PMaxSize);
    EXPECT_EQ(hints.min_width, opened.width);
    EXPECT_EQ(hints.min_height, opened.height);
    EXPECT_EQ(hints.max_width, opened.width);
    EXPECT_EQ(hints.max_height, opened.height);
}
