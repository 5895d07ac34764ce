// The built detector's launch of a movie link starts the built add-in for real: the add-in beside
// the built client receives the movie with -dwzUrlRedirectfromCef and opens it in a window on a
// private Xvfb (titled with the movie's path); its close request ends it.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "QuenthDetector/CDetectorPlatformUtils.h"
#include "desktop/testing/XWindowEvents.h"
#include "desktop/testing/XvfbServer.h"
#include "mac/NSBundle.h"
#include "mac/NSWorkspace.h"
#include "testpeers/tempdirectory.h"

namespace {

namespace fs = std::filesystem;
using detector::CDetectorPlatformUtils;

std::string PercentEncoded(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", c);
            out += escape;
        }
    }
    return out;
}

TEST(AddinLaunchTest, AMovieLinkStartsTheBuiltAddinWithTheRedirectArgument) {
    desktop::testing::CXvfbServer server{800, 600};
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    quenth::testpeers::TempDirectory home("addinlaunch");
    setenv("HOME", home.Path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home.Path() / "config").c_str(), 1);
    setenv("DISPLAY", server.displayName().c_str(), 1);
    Display* display = XOpenDisplay(server.displayName().c_str());
    ASSERT_NE(display, nullptr);
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);

    NSBundle::overrideExecutablePathForTesting(DETECTOR_EXECUTABLE);
    // The add-in's bundle lies beside the built client's; its program is the built add-in.
    const fs::path client = CDetectorPlatformUtils::applicationBundlePath();
    const fs::path addin = client.parent_path() / CDetectorPlatformUtils::kLegacyBundleName;
    EXPECT_EQ(NSWorkspace::executableOfBundle(addin.string()), std::string(ADDIN_EXECUTABLE));
    const std::string movie = ADDIN_MOVIE;
    ASSERT_TRUE(CDetectorPlatformUtils::launchApp("quenthpro:https://h/m.dwz?dwzUrl=" + PercentEncoded("file://" + movie)));
    NSBundle::overrideExecutablePathForTesting("");

    // Its window shows the movie named by the redirect argument.
    const ::Window window = desktop::testing::waitForMappedWindow(display, std::chrono::seconds(60));
    ASSERT_NE(window, 0u) << "the add-in showed no window";
    char* name = nullptr;
    ASSERT_NE(XFetchName(display, window, &name), 0);
    EXPECT_EQ(std::string(name), movie);
    XFree(name);
    // Closed, it ends: its window is destroyed.
    EXPECT_TRUE(desktop::testing::closeAndWaitForDestroy(display, window, std::chrono::seconds(60)));
    XCloseDisplay(display);
}

}  // namespace
