// The engine and the shareable lists on a private Xvfb with test windows of known colours: a
// Screen share shows them in their places, a Windows share shows the chosen window and its sheet
// over slate with the window that covers it hatched.
#include "ScreenCameraFixture.h"

#include "desktop/X11Desktop.h"
#include "desktop/testing/XvfbServer.h"

#include <gtest/gtest.h>
// After the test framework: Xlib defines macros (None, Bool) that its headers use as names.
#include <X11/Xlib.h>

#include <algorithm>

namespace {

using desktop::testing::CTestWindows;
using desktop::testing::CXvfbServer;

class ScreenCameraX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    alpha = std::make_unique<CTestWindows>(QUENTH_TEST_WINDOWS, server.displayName(),
                                           std::vector<std::string>{"100,100,400,300,ff0000,Grün ✓,Alpha"},
                                           server.folder(), "alpha");
    ASSERT_TRUE(alpha->ready(error)) << error;
    beta = std::make_unique<CTestWindows>(
        QUENTH_TEST_WINDOWS, server.displayName(),
        std::vector<std::string>{"300,200,400,300,00ff00,Cover,Beta", "320,220,60,40,ffff00,Sheet,Beta,0"},
        server.folder(), "beta");
    ASSERT_TRUE(beta->ready(error)) << error;
    desktop = desktop::CX11Desktop::open(server.displayName().c_str());
    ASSERT_TRUE(desktop);
    desktop::IDesktop::setSystemForTests(desktop);
  }
  void TearDown() override {
    manager.camera.reset();
    desktop::IDesktop::setSystemForTests(nullptr);
  }
  void startShare(NsQuenth::CaptureType type, const std::string& window) {
    chooseAndStart(manager, app, consumer, type, {window});
  }
  CRecordingScreenConsumer::TFrame frame() { return ::nextFrame(consumer); }

  CXvfbServer server{1366, 768};
  std::unique_ptr<CTestWindows> alpha, beta;
  std::shared_ptr<desktop::CX11Desktop> desktop;
  CScreenCameraAppStub app;
  CRecordingScreenConsumer consumer;
  MacScreenCameraManager manager;
};

TEST_F(ScreenCameraX11Test, ScreenShareShowsTheWindowsInTheirPlaces) {
  startShare(NsQuenth::kScreen, {});
  auto f = frame();
  ASSERT_EQ(f.size, (CSize{1366, 768}));
  EXPECT_EQ(f.at(150, 150), colour(kRed));
  EXPECT_EQ(f.at(600, 400), colour(kGreen));
  EXPECT_EQ(f.at(330, 230), colour(kYellow));
  EXPECT_EQ(f.at(1365, 767), (std::vector<uint8_t>{0, 0, 0, 255}));
  // Every window with its title, the sheet as its window's child.
  std::vector<std::string> names;
  for (const auto& entry : manager.windowList) names.push_back(entry.name);
  EXPECT_NE(std::find(names.begin(), names.end(), "Grün ✓"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "Cover"), names.end());
  EXPECT_EQ(std::find(names.begin(), names.end(), "Sheet"), names.end());
}

TEST_F(ScreenCameraX11Test, WindowShareHatchesWhatCoversTheChosenWindow) {
  startShare(NsQuenth::kWindows, "Grün ✓");
  auto f = frame();
  // The share raised the chosen window over the other application's.
  EXPECT_EQ(f.at(450, 350), colour(kRed));
  EXPECT_EQ(f.at(650, 450), kSlate);
  EXPECT_EQ(f.at(10, 10), kSlate);
  // The other application comes back in front: where it covers the chosen window it is hatched.
  Display* display = XOpenDisplay(server.displayName().c_str());
  ASSERT_TRUE(display);
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, children[i], &attributes) && attributes.x == 300 && attributes.y == 200) {
      XRaiseWindow(display, children[i]);
    }
  }
  if (children) XFree(children);
  XSync(display, False);
  XCloseDisplay(display);
  f = frame();
  f = frame();
  const std::vector<uint8_t> white{255, 255, 255, 255}, blue{0, 0, 255, 255};
  const auto covered = f.at(450, 350);
  EXPECT_TRUE(covered == white || covered == blue);
  EXPECT_EQ(f.at(150, 150), colour(kRed));
  EXPECT_EQ(f.at(650, 450), kSlate);
}

}  // namespace
