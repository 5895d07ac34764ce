// The program's window as its movie drives it, under openbox on a private Xvfb: the title, the
// minimum size and the in-front state the movie sets are what xprop reads back; the movie's
// palette mode gives the window the palette's size and the movie its event; the movie's close
// ends the program.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "XTestKeys.h"
#include "audiodevices/testing/PulseDaemon.h"
#include "desktop/testing/XvfbServer.h"
#include "testpeers/filewait.h"
#include "testpeers/runprogram.h"
#include "testpeers/spawnprocess.h"
#include "testpeers/waitfor.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
constexpr auto kPatience = 60s;

std::string WindowFrameMovie() { return std::string(ADDIN_TEST_DATA) + "/windowframe.dwz"; }

// The first client window the window manager lists, or 0.
::Window FirstClient(Display* display) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    ::Window client = 0;
    if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_CLIENT_LIST", False), 0, 16,
                           False, XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
        data != nullptr && count > 0)
        client = reinterpret_cast<::Window*>(data)[0];
    if (data != nullptr) XFree(data);
    return client;
}

std::string Xprop(const std::string& displayName, ::Window window) {
    const auto result =
        quenth::testpeers::RunProgram({"/usr/bin/xprop", "-display", displayName, "-id", std::to_string(window),
                                       "_NET_WM_NAME", "WM_NORMAL_HINTS", "_NET_WM_STATE"},
                                      kPatience);
    return result.exit_code == 0 ? result.output : "";
}

void Key(Display* display, ::Window window, KeySym key) { addinrun::TypeKey(display, window, key); }

}  // namespace

TEST(AddinWindowFrame, TheMovieTitlesSizesRaisesPalettesAndClosesItsWindow) {
    CPulseDaemon pulse{{"module-null-sink sink_name=speakers rate=44100 channels=2"}};
    std::string error;
    ASSERT_TRUE(pulse.start(&error)) << error;
    desktop::testing::CXvfbServer server{1024, 768};
    ASSERT_TRUE(server.start(error)) << error;
    desktop::testing::CWindowManager manager(server.displayName(), server.folder());
    ASSERT_TRUE(manager.ready(error)) << error;

    const fs::path output = pulse.directory() / "addin.out";
    const fs::path errors = pulse.directory() / "addin.err";
    const std::vector<std::string> environment = addinrun::ProgramEnvironment(server.displayName());
    const pid_t program = quenth::testpeers::SpawnProcess({addinrun::Program(), WindowFrameMovie()}, pulse.directory(),
                                                          {}, output, errors, &error, environment);
    ASSERT_GT(program, 0) << error;
    ASSERT_TRUE(manager.managing(1)) << manager.describe();
    ASSERT_TRUE(quenth::testpeers::WaitForFileText(output, "window ready true 64 48 true\n", kPatience))
        << pulse.directory();

    Display* display = XOpenDisplay(server.displayName().c_str());
    ASSERT_NE(display, nullptr);
    const ::Window window = FirstClient(display);
    ASSERT_NE(window, 0u);
    // The window manager takes the in-front request in its own time.
    std::string properties;
    EXPECT_TRUE(quenth::testpeers::PollUntil(
        [&] {
            properties = Xprop(server.displayName(), window);
            return properties.find("_NET_WM_STATE_ABOVE") != std::string::npos;
        },
        kPatience))
        << properties;
    EXPECT_NE(properties.find("_NET_WM_NAME(UTF8_STRING) = \"Quenth \xe2\x80\x94 Meeting\""), std::string::npos)
        << properties;
    EXPECT_NE(properties.find("program specified minimum size: 64 by 48"), std::string::npos) << properties;

    // A: a 120 x 90 palette.
    Key(display, window, XK_a);
    ASSERT_TRUE(quenth::testpeers::WaitForFileText(output, "paletted true\n", kPatience));
    XWindowAttributes attributes{};
    EXPECT_TRUE(quenth::testpeers::PollUntil(
        [&] {
            return XGetWindowAttributes(display, window, &attributes) != 0 && attributes.width == 120 &&
                   attributes.height == 90;
        },
        kPatience))
        << attributes.width << "x" << attributes.height;

    // B: the movie closes its window, which ends the program.
    Key(display, window, XK_b);
    EXPECT_TRUE(quenth::testpeers::WaitForExit(program, kPatience));
    const int status = quenth::testpeers::ReapProcessGroup(program);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    XCloseDisplay(display);
}
