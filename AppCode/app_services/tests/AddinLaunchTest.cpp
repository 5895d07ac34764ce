// The client's start of the legacy application runs the built add-in for real: beside the built
// client, it receives the movie with -dwzUrlRedirectfromCef and opens it in a window on a private
// Xvfb (titled with the movie's path); its close request ends it.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app_services/MacPlatformUtils.h"
#include "desktop/testing/XWindowEvents.h"
#include "desktop/testing/XvfbServer.h"
#include "mac/NSBundle.h"
#include "mac/NSWorkspace.h"
#include "testpeers/tempdirectory.h"

namespace {

namespace fs = std::filesystem;

TEST(AddinLaunchTest, TheLegacyLaunchStartsTheBuiltAddinWithTheRedirectArgument) {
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

  // The client as the build lays it out; the add-in's bundle beside it holds the built add-in.
  NSBundle::overrideExecutablePathForTesting(CLIENT_EXECUTABLE);
  const fs::path addin = fs::path(CLIENT_EXECUTABLE).parent_path().parent_path().parent_path().parent_path() /
                         "Velnor Quenth Orvane.app";
  EXPECT_EQ(NSWorkspace::executableOfBundle(addin.string()), std::string(ADDIN_EXECUTABLE));
  const std::string movie = ADDIN_MOVIE;
  const std::wstring url = L"file://" + std::wstring(movie.begin(), movie.end());
  ASSERT_TRUE(CPlatformUtils::launchOldApplication({url}));
  NSBundle::overrideExecutablePathForTesting("");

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
