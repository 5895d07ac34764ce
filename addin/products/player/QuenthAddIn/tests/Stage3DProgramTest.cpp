// The program plays the Stage3D movie (data/stage3d.dwz) in its window on a private Xvfb: the
// layer gets a context (the GL back-end's, or the software back-end's when the administrator
// turned hardware acceleration off), and the window, read back with XGetImage, shows the layer's
// triangle and clear beneath the display list's square.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

}  // namespace

TEST(AddinStage3DProgram, TheLayersTriangleShowsInTheWindowBeneathTheDisplayList) {
    CPulseDaemon pulse{{"module-null-sink sink_name=speakers rate=44100 channels=2"}};
    std::string error;
    ASSERT_TRUE(pulse.start(&error)) << error;
    desktop::testing::CXvfbServer server{1024, 768};
    ASSERT_TRUE(server.start(error)) << error;
    Display* display = XOpenDisplay(server.displayName().c_str());
    ASSERT_NE(display, nullptr);
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);

    // Mesa keeps allocations of its own until the process ends; the program's leaks are still found.
    const fs::path suppressions = pulse.directory() / "mesa-leaks.txt";
    {
        std::ofstream out(suppressions);
        out << "leak:libgallium\nleak:libEGL_mesa\nleak:libGLX_mesa\nleak:_dri.so\nleak:libLLVM\nleak:libglapi\n";
    }
    // With hardware acceleration turned off by the administrator the layer draws on the software
    // back-end and shows through its fallback canvas on the bit buffer.
    for (const bool turnedOff : {false, true}) {
        SCOPED_TRACE(turnedOff ? "hardware acceleration turned off" : "on the GL compositor");
        const fs::path run = pulse.directory() / (turnedOff ? "off" : "on");
        fs::create_directories(run / "config" / "VelnorQuenthAddin");
        if (turnedOff)
            std::ofstream(run / "config" / "VelnorQuenthAddin" / "velnorquenthaddin.cfg")
                << "DisableHardwareAcceleration=1\n";
        std::vector<std::string> environment = ProgramEnvironment(server.displayName());
        SetEnvironmentVariable(&environment, "GALLIUM_DRIVER", "llvmpipe");
        SetEnvironmentVariable(&environment, "LSAN_OPTIONS", "suppressions=" + suppressions.string());
        SetEnvironmentVariable(&environment, "XDG_CONFIG_HOME", (run / "config").string());
        SetEnvironmentVariable(&environment, "XDG_DATA_HOME", (run / "data").string());
        const fs::path output = run / "addin.out";
        const fs::path errors = run / "addin.err";
        const pid_t program = quenth::testpeers::SpawnProcess(
            {Program(), std::string(ADDIN_TEST_DATA) + "/stage3d.dwz"}, run, {}, output, errors, &error, environment);
        ASSERT_GT(program, 0) << error;
        ::Window window = 0;
        while (window == 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify) window = event.xmap.window;
        }
        ASSERT_TRUE(quenth::testpeers::WaitForFileText(output, "stage3d presented\n", kPatience))
            << FileText(output) << FileText(errors);
        // The movie traces the first six letters of the context's driver text.
        EXPECT_NE(FileText(output).find(turnedOff ? "stage3d created Softwa\n" : "stage3d created OpenGL\n"),
                  std::string::npos)
            << FileText(output);

        // The layer covers 10-58 x 5-45; the triangle its top-left half; the square 45-75 x 25-55.
        struct Probe {
            int32_t x, y;
            uint32_t expected;
            const char* what;
        };
        const Probe probes[] = {
            {2, 2, 0xFFFFFF, "the stage colour around the layer"},
            {13, 8, 0x00FF00, "the triangle"},
            {40, 37, 0x4080BF, "the layer's clear below the diagonal"},
            {50, 40, 0x0000FF, "the square over the layer"},
            {30, 60, 0xFFFFFF, "below the layer"},
        };
        std::string wrong;
        EXPECT_TRUE(quenth::testpeers::PollUntil(
            [&] {
                wrong.clear();
                for (const Probe& p : probes) {
                    const uint32_t shown = WindowPixel(display, window, p.x, p.y);
                    if (NearColour(shown, p.expected)) continue;
                    char line[96];
                    std::snprintf(line, sizeof line, "%s: %06x at %d,%d\n", p.what, shown, p.x, p.y);
                    wrong += line;
                }
                return wrong.empty();
            },
            kPatience))
            << wrong;

        // The window manager's close request ends the program cleanly.
        SendCloseRequest(display, window);
        EXPECT_TRUE(quenth::testpeers::WaitForExit(program, kPatience));
        const int status = quenth::testpeers::ReapProcessGroup(program);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << FileText(errors);
    }
    XCloseDisplay(display);
}
