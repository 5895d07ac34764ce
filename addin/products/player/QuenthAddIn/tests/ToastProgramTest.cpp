// A movie's toast in the program on a private Xvfb: the toast window appears at the bottom right of
// the screen beside the player window, a click made with XTest on its first button reaches the
// movie's listener as "button1", and the movie's answer (hide, close) ends the program.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "audiodevices/testing/PulseDaemon.h"
#include "desktop/testing/XvfbServer.h"
#include "testpeers/filewait.h"
#include "testpeers/spawnprocess.h"
#include "testpeers/waitfor.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
constexpr auto kPatience = 60s;

std::string ToastMovie() { return std::string(ADDIN_TEST_DATA) + "/toast.dwz"; }

struct Placed {
    ::Window window = 0;
    int x = 0, y = 0, width = 0, height = 0;
};

// The viewable override-redirect child of the root that is 160 wide: the toast window.
Placed FindToast(Display* display) {
    Placed found;
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return found;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes)) continue;
        if (attributes.override_redirect && attributes.map_state == IsViewable && attributes.width == 160) {
            found = Placed{children[i], attributes.x, attributes.y, attributes.width, attributes.height};
            break;
        }
    }
    if (children != nullptr) XFree(children);
    return found;
}

}  // namespace

TEST(AddinToast, AMoviesToastShowsAtTheBottomRightAndItsClickReachesTheMovie) {
    CPulseDaemon pulse{{"module-null-sink sink_name=speakers rate=44100 channels=2"}};
    std::string error;
    ASSERT_TRUE(pulse.start(&error)) << error;
    desktop::testing::CXvfbServer server{1024, 768};
    ASSERT_TRUE(server.start(error)) << error;

    const fs::path output = pulse.directory() / "addin.out";
    const fs::path errors = pulse.directory() / "addin.err";
    std::vector<std::string> environment = addinrun::ProgramEnvironment(server.displayName());
    // Fontconfig keeps the configuration cairo's text loaded to the end; nothing else is excused.
    const fs::path suppressions = pulse.directory() / "lsan.supp";
    std::ofstream(suppressions) << "leak:libfontconfig.so\n";
    environment.push_back("LSAN_OPTIONS=suppressions=" + suppressions.string());
    const pid_t program = quenth::testpeers::SpawnProcess({addinrun::Program(), ToastMovie()}, pulse.directory(), {},
                                                          output, errors, &error, environment);
    ASSERT_GT(program, 0) << error;
    ASSERT_TRUE(quenth::testpeers::WaitForFileText(output, "toast shown input 336699\n", kPatience))
        << pulse.directory();

    Display* display = XOpenDisplay(server.displayName().c_str());
    ASSERT_NE(display, nullptr);
    Placed toast;
    EXPECT_TRUE(quenth::testpeers::PollUntil(
        [&] {
            toast = FindToast(display);
            return toast.window != 0 && toast.height == 90;
        },
        kPatience))
        << toast.height;
    EXPECT_EQ(toast.x, 1024 - 160);
    EXPECT_EQ(toast.y, 768 - 90);

    // The first button: 40 from the panel's left, 10 above its bottom.
    XTestFakeMotionEvent(display, DefaultScreen(display), toast.x + 40, toast.y + 80, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
    EXPECT_TRUE(quenth::testpeers::WaitForFileText(output, "toast click button1\n", kPatience)) << pulse.directory();
    EXPECT_TRUE(quenth::testpeers::WaitForExit(program, kPatience));
    const int status = quenth::testpeers::ReapProcessGroup(program);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << addinrun::FileText(errors);
    XCloseDisplay(display);
}
