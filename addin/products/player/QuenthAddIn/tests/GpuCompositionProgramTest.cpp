// The program's window on a private Xvfb draws its stage through the GL compositor on Mesa, and
// through the bit buffer when the administrator turned hardware acceleration off or no GL context
// can be made: the movie's StageVideo availability names the driver that would draw its planes,
// and the window, read back with XGetImage, shows the stage either way.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "XTestKeys.h"
#include "audiodevices/testing/PulseDaemon.h"
#include "desktop/testing/XvfbServer.h"
#include "testpeers/filewait.h"
#include "testpeers/spawnprocess.h"
#include "testpeers/waitfor.h"

namespace {

namespace fs = std::filesystem;
using namespace addinrun;
using namespace std::chrono_literals;
constexpr auto kPatience = 60s;
constexpr const char* kAvailability = "stagevideo available ";

// The driver the availability line names, or "" before the line is there.
std::string Driver(const fs::path& output) {
    std::istringstream lines(FileText(output));
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(kAvailability, 0) == 0) return line.substr(std::string(kAvailability).size());
    return {};
}

struct Case {
    const char* name;
    bool disabledInSettings;
    bool withoutDriver;
    bool gl;
};

}  // namespace

TEST(AddinGpuComposition, TheWindowDrawsThroughGlUnlessTurnedOffOrUnavailable) {
    CPulseDaemon pulse{{"module-null-sink sink_name=speakers rate=44100 channels=2"}};
    std::string error;
    ASSERT_TRUE(pulse.start(&error)) << error;
    desktop::testing::CXvfbServer server{640, 480};
    ASSERT_TRUE(server.start(error)) << error;
    Display* display = XOpenDisplay(server.displayName().c_str());
    ASSERT_NE(display, nullptr);
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);

    for (const Case& c : {Case{"GL", false, false, true}, Case{"turned off in the settings", true, false, false},
                          Case{"no GL driver", false, true, false}}) {
        SCOPED_TRACE(c.name);
        const fs::path run = pulse.directory() / (std::string("run-") + (c.gl              ? "gl"
                                                                         : c.withoutDriver ? "none"
                                                                                           : "off"));
        fs::create_directories(run / "config" / "VelnorQuenthAddin");
        std::vector<std::string> environment = ProgramEnvironment(server.displayName());
        SetEnvironmentVariable(&environment, "GALLIUM_DRIVER", "llvmpipe");
        SetEnvironmentVariable(&environment, "XDG_CONFIG_HOME", (run / "config").string());
        SetEnvironmentVariable(&environment, "XDG_DATA_HOME", (run / "data").string());
        if (c.disabledInSettings)
            std::ofstream(run / "config" / "VelnorQuenthAddin" / "velnorquenthaddin.cfg")
                << "DisableHardwareAcceleration=1\n";
        // Mesa finds no driver in an empty folder: GLX makes no context.
        if (c.withoutDriver) {
            fs::create_directories(run / "nodrivers");
            SetEnvironmentVariable(&environment, "LIBGL_DRIVERS_PATH", (run / "nodrivers").string());
        }
        const fs::path output = run / "addin.out";
        const fs::path errors = run / "addin.err";
        const pid_t program =
            quenth::testpeers::SpawnProcess({Program(), std::string(ADDIN_TEST_DATA) + "/gpucomposition.dwz"}, run, {},
                                            output, errors, &error, environment);
        ASSERT_GT(program, 0) << error;
        ::Window window = 0;
        while (window == 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify) window = event.xmap.window;
        }
        ASSERT_TRUE(quenth::testpeers::WaitForFileText(output, kAvailability, kPatience))
            << FileText(output) << FileText(errors);
        const std::string driver = Driver(output);
        if (c.gl)
            EXPECT_NE(driver.find("llvmpipe"), std::string::npos) << driver;
        else
            EXPECT_EQ(driver, "software");

        // The ground, and the square at 40-70 x 40-70.
        uint32_t ground = 0, square = 0;
        EXPECT_TRUE(quenth::testpeers::PollUntil(
            [&] {
                ground = WindowPixel(display, window, 5, 5);
                square = WindowPixel(display, window, 55, 55);
                return NearColour(ground, 0x20A040) && NearColour(square, 0xE02020);
            },
            kPatience))
            << std::hex << ground << " " << square;

        SendCloseRequest(display, window);
        EXPECT_TRUE(quenth::testpeers::WaitForExit(program, kPatience));
        const int status = quenth::testpeers::ReapProcessGroup(program);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << FileText(errors);
    }
    XCloseDisplay(display);
}
