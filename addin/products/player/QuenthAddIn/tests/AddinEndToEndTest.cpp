// The program as a user runs it, on a private Xvfb and a private PulseAudio daemon: it opens the
// movie (made by tools/dwz with zsc-compiled script) in a window whose pixels, read back with
// XGetImage, equal the frame the headless run wrote; the key A typed with XTest draws the movie's
// mark and starts its 1000 Hz tone, which parec hears on the null sink's monitor; the window
// manager's close request ends the program with status 0. Under openbox, a movie's key handler
// takes the window to full screen through the manager, and Escape brings it back.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "XTestKeys.h"
#include "audiodevices/testing/PulseDaemon.h"
#include "desktop/testing/XvfbServer.h"
#include "testpeers/filewait.h"
#include "testpeers/runprogram.h"
#include "testpeers/spawnprocess.h"

namespace {

namespace fs = std::filesystem;
using namespace addinrun;
using namespace std::chrono_literals;
constexpr auto kPatience = 60s;

// The window's pixels as 0xRRGGBB, or empty when it cannot be read.
std::vector<uint32_t> WindowPixels(Display* display, ::Window window) {
    XImage* image = XGetImage(display, window, 0, 0, kStageSize, kStageSize, AllPlanes, ZPixmap);
    if (image == nullptr) return {};
    std::vector<uint32_t> pixels;
    for (int32_t y = 0; y < kStageSize; ++y)
        for (int32_t x = 0; x < kStageSize; ++x)
            pixels.push_back(static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF);
    XDestroyImage(image);
    return pixels;
}

// The window manager's close request to the window; the program's status once it ended (-1 when
// it did not end in time).
int CloseAndReap(Display* display, ::Window window, pid_t program) {
    addinrun::SendCloseRequest(display, window);
    const bool ended = quenth::testpeers::WaitForExit(program, kPatience);
    EXPECT_TRUE(ended);
    const int status = quenth::testpeers::ReapProcessGroup(program);
    return ended ? status : -1;
}

TEST(AddinEndToEnd, TheMovieShowsItsFramesDrawsOnAKeyAndPlaysItsTone) {
    // The daemon points HOME, XDG_CONFIG_HOME and PULSE_SERVER of this process (and so of the
    // program) into its own folder.
    CPulseDaemon pulse{{"module-null-sink sink_name=speakers rate=44100 channels=2"}};
    std::string error;
    ASSERT_TRUE(pulse.start(&error)) << error;
    desktop::testing::CXvfbServer server{1024, 768};
    ASSERT_TRUE(server.start(error)) << error;

    // The headless run's frame: what the window must show before the key.
    const fs::path frames = pulse.directory() / "frames";
    unsetenv("DISPLAY");
    const auto headless = quenth::testpeers::RunProgram(
        {Program(), "--frames", frames.string(), "--seconds", "1", KeyToneMovie()}, kPatience);
    ASSERT_EQ(headless.exit_code, 0) << headless.Describe();
    const std::vector<FrameLine> lines = FrameLines(headless.output);
    ASSERT_FALSE(lines.empty()) << headless.output;
    const Image expected = ReadPng(lines[0].path);
    ASSERT_EQ(expected.width, kStageSize);
    std::vector<uint32_t> expectedPixels;
    for (uint32_t p : expected.pixels) expectedPixels.push_back(p & 0xFFFFFF);

    Display* display = XOpenDisplay(server.displayName().c_str());
    ASSERT_NE(display, nullptr);
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);

    const fs::path output = pulse.directory() / "addin.out";
    const fs::path errors = pulse.directory() / "addin.err";
    const std::vector<std::string> environment = ProgramEnvironment(server.displayName());
    const pid_t program = quenth::testpeers::SpawnProcess({Program(), KeyToneMovie()}, pulse.directory(), {}, output,
                                                          errors, &error, environment);
    ASSERT_GT(program, 0) << error;
    const fs::path recording = pulse.directory() / "speakers.raw";
    const pid_t parec = pulse.startTool(
        {"parec", "--raw", "--format=s16le", "--rate=44100", "--channels=2", "-d", "speakers.monitor"}, {}, recording);
    ASSERT_GE(parec, 0);

    // The program's window appears on the root.
    ::Window window = 0;
    while (window == 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapNotify) window = event.xmap.window;
    }
    ASSERT_TRUE(quenth::testpeers::WaitForFileText(output, "ready\n", kPatience)) << pulse.directory();
    // The window shows the headless frame exactly.
    std::vector<uint32_t> shown;
    EXPECT_TRUE(pollUntil(
        [&] {
            shown = WindowPixels(display, window);
            return shown == expectedPixels;
        },
        kPatience));

    // The key A: the mark appears and the tone plays.
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    const KeyCode a = XKeysymToKeycode(display, XK_a);
    XTestFakeKeyEvent(display, a, True, CurrentTime);
    XTestFakeKeyEvent(display, a, False, CurrentTime);
    XSync(display, False);
    ASSERT_TRUE(quenth::testpeers::WaitForFileText(output, "key 65\n", kPatience));
    ASSERT_TRUE(quenth::testpeers::WaitForFileText(output, "drawn\n", kPatience));
    EXPECT_TRUE(pollUntil(
        [&] {
            shown = WindowPixels(display, window);
            return shown.size() == expectedPixels.size() && shown[40 * kStageSize + 40] == kMark;
        },
        kPatience));
    ASSERT_EQ(shown.size(), expectedPixels.size());
    EXPECT_EQ(shown[12 * kStageSize + 12], kGround);
    EXPECT_EQ(shown[2 * kStageSize + 2], expectedPixels[2 * kStageSize + 2]);

    // Half a second of the tone after its first sample on the monitor.
    constexpr size_t kFrames = 22050;
    std::vector<int16_t> samples;
    size_t start = 0;
    const bool heard = pollUntil(
        [&] {
            samples = ReadLeftSamples(recording);
            for (start = 0; start < samples.size() && std::abs(samples[start]) < 64; ++start) {
            }
            return samples.size() >= start + 1024 + kFrames;
        },
        kPatience);
    pulse.endTool(parec);
    ASSERT_TRUE(heard) << samples.size() << " frames recorded; the program said:\n"
                       << FileText(output) << FileText(errors);
    EXPECT_NEAR(Frequency(samples.data() + start + 1024, kFrames), 1000, 10);

    // The close request ends the program cleanly.
    const int status = CloseAndReap(display, window, program);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "; the program said:\n"
                                                               << FileText(output) << FileText(errors);
    XCloseDisplay(display);
}

// The movie asks for full screen on the key F: the window manager (openbox) makes the program's
// window full screen and the stage hears it; Escape leaves it and the window takes the movie's size
// again. A request outside a key's handling would be refused (the movie traces it).
TEST(AddinEndToEnd, AKeyTakesTheMovieToFullScreenAndEscapeBringsItBack) {
    CPulseDaemon pulse{{"module-null-sink sink_name=speakers rate=44100 channels=2"}};
    std::string error;
    ASSERT_TRUE(pulse.start(&error)) << error;
    desktop::testing::CXvfbServer server{1024, 768};
    ASSERT_TRUE(server.start(error)) << error;
    desktop::testing::CWindowManager manager(server.displayName(), server.folder());
    ASSERT_TRUE(manager.ready(error)) << error;
    Display* display = XOpenDisplay(server.displayName().c_str());
    ASSERT_NE(display, nullptr);

    const fs::path output = pulse.directory() / "fullscreen.out";
    const fs::path errors = pulse.directory() / "fullscreen.err";
    const std::vector<std::string> environment = ProgramEnvironment(server.displayName());
    const std::string movie = std::string(ADDIN_TEST_DATA) + "/fullscreen.dwz";
    const pid_t program =
        quenth::testpeers::SpawnProcess({Program(), movie}, pulse.directory(), {}, output, errors, &error, environment);
    ASSERT_GT(program, 0) << error;
    ASSERT_TRUE(manager.managing(1)) << manager.describe();
    ASSERT_TRUE(quenth::testpeers::WaitForFileText(output, "ready\n", kPatience)) << FileText(errors);

    // The program's window: the manager's one client.
    const Atom clientList = XInternAtom(display, "_NET_CLIENT_LIST", False);
    const Atom wmState = XInternAtom(display, "_NET_WM_STATE", False);
    const Atom fullScreenAtom = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
    const auto atoms = [display](::Window window, Atom property, Atom type) {
        std::vector<unsigned long> values;
        Atom actual = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, window, property, 0, 64, False, type, &actual, &format, &count, &after,
                               &data) == Success &&
            data != nullptr && format == 32)
            values.assign(reinterpret_cast<unsigned long*>(data), reinterpret_cast<unsigned long*>(data) + count);
        if (data != nullptr) XFree(data);
        return values;
    };
    const std::vector<unsigned long> clients = atoms(DefaultRootWindow(display), clientList, XA_WINDOW);
    ASSERT_EQ(clients.size(), 1u);
    const auto window = static_cast<::Window>(clients[0]);
    const auto shown = [&](bool full, int width, int height) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, window, &attributes) == 0) return false;
        const std::vector<unsigned long> state = atoms(window, wmState, XA_ATOM);
        const bool isFull = std::find(state.begin(), state.end(), fullScreenAtom) != state.end();
        return isFull == full && attributes.width == width && attributes.height == height;
    };
    EXPECT_TRUE(pollUntil([&] { return shown(false, kStageSize, kStageSize); }, kPatience));

    const auto press = [display, window](KeySym keysym) {
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
        const KeyCode code = XKeysymToKeycode(display, keysym);
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        XSync(display, False);
    };
    press(XK_f);
    ASSERT_TRUE(quenth::testpeers::WaitForFileText(output, "asked fullScreen\n", kPatience)) << FileText(output);
    EXPECT_TRUE(quenth::testpeers::WaitForFileText(output, "full true fullScreen\n", kPatience)) << FileText(output);
    EXPECT_TRUE(pollUntil([&] { return shown(true, 1024, 768); }, kPatience)) << FileText(output);
    press(XK_Escape);
    EXPECT_TRUE(quenth::testpeers::WaitForFileText(output, "full false normal\n", kPatience)) << FileText(output);
    EXPECT_TRUE(pollUntil([&] { return shown(false, kStageSize, kStageSize); }, kPatience));

    const int status = CloseAndReap(display, window, program);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << FileText(errors);
    XCloseDisplay(display);
}

}  // namespace

// "--seconds N" ends a windowed run too: the window opens, plays and closes by itself.
TEST(AddinEndToEnd, AWindowedRunGivenItsSecondsEndsByItself) {
    CPulseDaemon pulse{{"module-null-sink sink_name=speakers rate=44100 channels=2"}};
    std::string error;
    ASSERT_TRUE(pulse.start(&error)) << error;
    desktop::testing::CXvfbServer server{1024, 768};
    ASSERT_TRUE(server.start(error)) << error;
    const fs::path output = pulse.directory() / "timed.out";
    const fs::path errors = pulse.directory() / "timed.err";
    const pid_t program =
        quenth::testpeers::SpawnProcess({Program(), "--seconds", "1", KeyToneMovie()}, pulse.directory(), {}, output,
                                        errors, &error, ProgramEnvironment(server.displayName()));
    ASSERT_GT(program, 0) << error;
    const bool ended = quenth::testpeers::WaitForExit(program, kPatience);
    const int status = quenth::testpeers::ReapProcessGroup(program);
    ASSERT_TRUE(ended) << FileText(errors);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << " " << FileText(errors);
    EXPECT_NE(FileText(output).find("ready\n"), std::string::npos) << FileText(output);
}
