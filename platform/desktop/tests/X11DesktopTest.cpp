// The X11 desktop on a private Xvfb (no window manager: the client list is the root's mapped
// children) with test windows of known colours in two processes.
#include "desktop/X11Desktop.h"

#include "desktop/testing/ScriptedDesktop.h"
#include "desktop/testing/XvfbServer.h"
#include "testpeers/waitfor.h"

#include <gtest/gtest.h>
// After the test framework: Xlib defines macros (None, Bool) that its headers use as names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>

namespace desktop {
namespace {

using testing::CTestWindows;
using testing::CXvfbServer;
using testing::pixelAt;
using testing::Rgba;

constexpr Rgba kRed{255, 0, 0, 255};
constexpr Rgba kGreen{0, 255, 0, 255};
constexpr Rgba kBlue{0, 0, 255, 255};
constexpr Rgba kYellow{255, 255, 0, 255};
constexpr Rgba kBlack{0, 0, 0, 255};
constexpr Rgba kClear{0, 0, 0, 0};

class X11DesktopTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new CXvfbServer(1366, 768);
    std::string error;
    ASSERT_TRUE(server_->start(error)) << error;
    alpha_ = new CTestWindows(QUENTH_TEST_WINDOWS, server_->displayName(),
                              {"100,100,400,300,ff0000,Grün ✓,Alpha", "300,200,400,300,00ff00,Second,Alpha"},
                              server_->folder(), "alpha");
    ASSERT_TRUE(alpha_->ready(error)) << error;
    beta_ = new CTestWindows(QUENTH_TEST_WINDOWS, server_->displayName(),
                             {"600,400,300,200,0000ff,Main,Beta", "650,420,100,50,ffff00,Sheet,Beta,0"},
                             server_->folder(), "beta");
    ASSERT_TRUE(beta_->ready(error)) << error;
  }
  static void TearDownTestSuite() {
    delete beta_;
    delete alpha_;
    delete server_;
  }
  void SetUp() override {
    ASSERT_TRUE(server_ && alpha_ && beta_);
    desktop_ = CX11Desktop::open(server_->displayName().c_str());
    ASSERT_TRUE(desktop_);
  }
  std::vector<WindowInfo> windowsOf(Pid pid) {
    auto all = desktop_->onScreenWindows();
    std::erase_if(all, [pid](const WindowInfo& w) { return w.ownerPid != pid; });
    return all;
  }

  static CXvfbServer* server_;
  static CTestWindows* alpha_;
  static CTestWindows* beta_;
  std::shared_ptr<CX11Desktop> desktop_;
};

CXvfbServer* X11DesktopTest::server_ = nullptr;
CTestWindows* X11DesktopTest::alpha_ = nullptr;
CTestWindows* X11DesktopTest::beta_ = nullptr;

TEST_F(X11DesktopTest, DisplayImageShowsTheWindowsInTheirPlaces) {
  auto displays = desktop_->activeDisplays();
  ASSERT_EQ(displays.size(), 1u);
  EXPECT_EQ(displays[0].bounds, (Rect{0, 0, 1366, 768}));
  auto image = desktop_->createDisplayImage(displays[0].id, displays[0].bounds);
  ASSERT_TRUE(image);
  ASSERT_EQ(image->width, 1366);
  ASSERT_EQ(image->height, 768);
  struct TProbe {
    int x, y;
    Rgba colour;
  };
  for (const TProbe& p : {TProbe{150, 150, kRed}, TProbe{350, 250, kGreen}, TProbe{690, 390, kGreen}, TProbe{699, 499, kBlue},
                          TProbe{10, 10, kBlack}, TProbe{1365, 767, kBlack}, TProbe{880, 580, kBlue},
                          TProbe{660, 430, kYellow}, TProbe{99, 150, kBlack}}) {
    EXPECT_EQ(pixelAt(*image, p.x, p.y), p.colour) << p.x << "," << p.y;
  }
  // A part of the display: its own origin.
  auto part = desktop_->createDisplayImage(displays[0].id, {340, 240, 20, 10});
  ASSERT_TRUE(part);
  EXPECT_EQ(pixelAt(*part, 0, 0), kGreen);
  EXPECT_FALSE(desktop_->createDisplayImage(displays[0].id, {1300, 700, 100, 10}));
  EXPECT_FALSE(desktop_->createDisplayImage(displays[0].id + 1, {0, 0, 10, 10}));
}

// The changed-area query: the whole display when it starts watching, then exactly what was drawn
// (the server may split an area), then nothing while the display stays still.
// Xvfb's default 24-bit visual in 32-bit pixels; no encoding for a display that is not there.
TEST_F(X11DesktopTest, PixelEncodingFollowsTheDefaultVisual) {
  EXPECT_EQ(desktop_->pixelEncoding(1), std::optional<std::string>("--------RRRRRRRRGGGGGGGGBBBBBBBB"));
  EXPECT_EQ(desktop_->pixelEncoding(7), std::nullopt);
}

// The work area the window manager publishes for the current virtual desktop, in global
// coordinates; none while it publishes none or a malformed one.
TEST_F(X11DesktopTest, TheWorkAreaIsTheCurrentDesktopsOne) {
  Display* x = XOpenDisplay(server_->displayName().c_str());
  ASSERT_NE(x, nullptr);
  const Window root = DefaultRootWindow(x);
  const Atom workArea = XInternAtom(x, "_NET_WORKAREA", False);
  const Atom current = XInternAtom(x, "_NET_CURRENT_DESKTOP", False);
  auto publish = [&](Atom property, std::vector<long> values) {
    XChangeProperty(x, root, property, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(values.data()), static_cast<int>(values.size()));
    XSync(x, False);
  };
  EXPECT_EQ(desktop_->workArea(), std::nullopt);
  publish(workArea, {0, 0, 1366, 740, 60, 0, 1306, 768});
  EXPECT_EQ(desktop_->workArea(), (Rect{0, 0, 1366, 740}));
  publish(current, {1});
  EXPECT_EQ(desktop_->workArea(), (Rect{60, 0, 1306, 768}));
  publish(current, {5});  // no such desktop: the first
  EXPECT_EQ(desktop_->workArea(), (Rect{0, 0, 1366, 740}));
  publish(workArea, {0, 0, 1366});
  EXPECT_EQ(desktop_->workArea(), std::nullopt);
  XDeleteProperty(x, root, workArea);
  XDeleteProperty(x, root, current);
  XCloseDisplay(x);
}

TEST_F(X11DesktopTest, ChangedAreasFollowWhatIsDrawn) {
  const DisplayId display = desktop_->activeDisplays().at(0).id;
  auto first = desktop_->changedAreas(display);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, (std::vector<Rect>{Rect{0, 0, 1366, 768}}));
  Display* x = XOpenDisplay(server_->displayName().c_str());
  ASSERT_NE(x, nullptr);
  GC gc = XCreateGC(x, DefaultRootWindow(x), 0, nullptr);
  XSetForeground(x, gc, 0x102030);
  XFillRectangle(x, DefaultRootWindow(x), gc, 5, 6, 40, 30);
  XFreeGC(x, gc);
  XSync(x, False);
  XCloseDisplay(x);
  auto drawn = desktop_->changedAreas(display);
  ASSERT_TRUE(drawn);
  int64_t area = 0;
  for (const Rect& r : *drawn) {
    EXPECT_GE(r.x, 5);
    EXPECT_GE(r.y, 6);
    EXPECT_LE(r.x + r.width, 45);
    EXPECT_LE(r.y + r.height, 36);
    area += r.width * r.height;
  }
  EXPECT_EQ(area, 40 * 30);
  auto still = desktop_->changedAreas(display);
  ASSERT_TRUE(still);
  EXPECT_TRUE(still->empty());
  EXPECT_FALSE(desktop_->changedAreas(display + 1));
}

TEST_F(X11DesktopTest, WindowsAreListedFrontToBackWithTheirProcesses) {
  auto windows = desktop_->onScreenWindows();
  ASSERT_EQ(windows.size(), 4u);
  EXPECT_EQ(windows[0].title, "Sheet");
  EXPECT_EQ(windows[1].title, "Main");
  EXPECT_EQ(windows[2].title, "Second");
  EXPECT_EQ(windows[3].title, "Grün ✓");
  EXPECT_EQ(windows[3].ownerPid, alpha_->pid());
  EXPECT_EQ(windows[3].ownerName, "Alpha");
  EXPECT_EQ(windows[3].bounds, (Rect{100, 100, 400, 300}));
  EXPECT_EQ(windows[0].ownerPid, beta_->pid());
  EXPECT_EQ(windows[0].ownerName, "Beta");
  EXPECT_EQ(windows[3].layer, 0);
  EXPECT_DOUBLE_EQ(windows[3].alpha, 1.0);

  auto apps = desktop_->launchedApplications();
  ASSERT_EQ(apps.size(), 2u);
  EXPECT_EQ(apps[0].name, "Alpha");
  EXPECT_EQ(apps[0].pid, alpha_->pid());
  EXPECT_EQ(apps[1].name, "Beta");
  EXPECT_FALSE(apps[1].path.empty());
}

TEST_F(X11DesktopTest, WindowImagesShowCoveredWindowsWhole) {
  auto red = windowsOf(alpha_->pid()).back();
  auto own = desktop_->createWindowListImage(std::nullopt, {red.number});
  ASSERT_TRUE(own);
  EXPECT_EQ(own->width, 400);
  EXPECT_EQ(own->height, 300);
  // The green window covers this part on screen.
  EXPECT_EQ(pixelAt(*own, 399, 299), kRed);
  EXPECT_EQ(pixelAt(*own, 0, 0), kRed);

  auto blue = windowsOf(beta_->pid())[1];
  auto both = desktop_->createWindowListImage(Rect{0, 0, 1366, 768}, {red.number, blue.number});
  ASSERT_TRUE(both);
  EXPECT_EQ(pixelAt(*both, 350, 250), kRed);
  EXPECT_EQ(pixelAt(*both, 660, 430), kBlue);
  EXPECT_EQ(pixelAt(*both, 10, 10), kClear);
  EXPECT_FALSE(desktop_->createWindowListImage(std::nullopt, {}));
}

TEST_F(X11DesktopTest, AccessibilityTreeHoldsWindowsAndSheets) {
  auto app = desktop_->applicationElement(beta_->pid());
  ASSERT_TRUE(app);
  EXPECT_EQ(axString(*desktop_, app, ax::kRole), std::string(ax::kRoleApplication));
  auto windows = axList(*desktop_, app, ax::kWindows);
  ASSERT_TRUE(windows);
  ASSERT_EQ(windows->size(), 1u);  // the sheet is the main window's child, not a window of its own
  const AxRef main = windows->front();
  EXPECT_EQ(axString(*desktop_, main, ax::kTitle), "Main");
  EXPECT_EQ(axPoint(*desktop_, main, ax::kPosition), (Point{600, 400}));
  EXPECT_EQ(axSize(*desktop_, main, ax::kSize), (Size{300, 200}));
  EXPECT_EQ(axBool(*desktop_, main, ax::kMinimized), false);
  auto children = axList(*desktop_, main, ax::kChildren);
  ASSERT_TRUE(children);
  ASSERT_EQ(children->size(), 1u);
  EXPECT_EQ(axString(*desktop_, children->front(), ax::kRole), std::string(ax::kRoleSheet));
  EXPECT_TRUE(sameElement(axElement(*desktop_, children->front(), ax::kWindow), main));

  EXPECT_TRUE(sameElement(desktop_->elementAtPosition({700, 550}), main));
  EXPECT_TRUE(sameElement(desktop_->elementAtPosition({660, 430}), children->front()));
  EXPECT_FALSE(desktop_->elementAtPosition({5, 5}));
  EXPECT_FALSE(desktop_->applicationElement(1));
  EXPECT_TRUE(desktop_->isAttributeSettable(main, ax::kMain));
}

TEST_F(X11DesktopTest, PointerAndCursorImage) {
  Display* display = XOpenDisplay(server_->displayName().c_str());
  ASSERT_TRUE(display);
  XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, 123, 45);
  XSync(display, False);
  XCloseDisplay(display);
  EXPECT_EQ(desktop_->mousePosition(), (Point{123, 45}));
  EXPECT_FALSE(desktop_->leftButtonDown());
  auto cursor = desktop_->currentCursor();
  ASSERT_TRUE(cursor);
  EXPECT_GT(cursor->image.width, 0);
  EXPECT_LE(cursor->hotspot.x, cursor->image.width);
}

TEST_F(X11DesktopTest, OneConnectionServesSeveralThreads) {
  std::atomic<int> images{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10; ++i) {
        if (desktop_->createDisplayImage(1, {0, 0, 200, 200})) images.fetch_add(1);
        desktop_->onScreenWindows();
        desktop_->mousePosition();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(images.load(), 30);
}

// With a window manager: the clients come from its stacking list, framed and reparented.
class X11ManagedDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    manager = std::make_unique<testing::CWindowManager>(server.displayName(), server.folder());
    ASSERT_TRUE(manager->ready(error)) << error;
    lower = std::make_unique<CTestWindows>(QUENTH_TEST_WINDOWS, server.displayName(),
                                           std::vector<std::string>{"100,100,400,300,ff0000,Lower,Alpha"},
                                           server.folder(), "lower");
    ASSERT_TRUE(lower->ready(error)) << error << manager->describe();
    upper = std::make_unique<CTestWindows>(QUENTH_TEST_WINDOWS, server.displayName(),
                                           std::vector<std::string>{"300,200,400,300,0000ff,Upper,Beta"},
                                           server.folder(), "upper");
    ASSERT_TRUE(upper->ready(error)) << error << manager->describe();
    ASSERT_TRUE(manager->managing(2)) << manager->describe();
    desktop = CX11Desktop::open(server.displayName().c_str());
    ASSERT_TRUE(desktop);
  }
  std::optional<WindowInfo> window(const std::string& title) {
    for (const auto& w : desktop->onScreenWindows()) {
      if (w.title == title) return w;
    }
    return std::nullopt;
  }

  CXvfbServer server{1024, 768};
  std::unique_ptr<testing::CWindowManager> manager;
  std::unique_ptr<CTestWindows> lower, upper;
  std::shared_ptr<CX11Desktop> desktop;
};

TEST_F(X11ManagedDesktopTest, ClientsOfTheWindowManagerWithTheirPixels) {
  ASSERT_TRUE(quenth::testpeers::PollUntil([&] {
    auto windows = desktop->onScreenWindows();
    return windows.size() == 2 && windows[0].title == "Upper";
  }, std::chrono::seconds(30)));
  const auto lowerWindow = window("Lower"), upperWindow = window("Upper");
  ASSERT_TRUE(lowerWindow && upperWindow);
  EXPECT_EQ(lowerWindow->ownerPid, lower->pid());
  EXPECT_EQ(lowerWindow->bounds.width, 400);
  EXPECT_EQ(lowerWindow->bounds.height, 300);
  const Rect& b = upperWindow->bounds;
  auto image = desktop->createDisplayImage(1, {0, 0, 1024, 768});
  ASSERT_TRUE(image);
  EXPECT_EQ(pixelAt(*image, static_cast<int>(b.x + b.width / 2), static_cast<int>(b.y + b.height / 2)), kBlue);
  EXPECT_EQ(pixelAt(*image, static_cast<int>(lowerWindow->bounds.x + 5), static_cast<int>(lowerWindow->bounds.y + 5)), kRed);
  // The lower window whole, though the upper one covers a part of it.
  auto own = desktop->createWindowListImage(std::nullopt, {lowerWindow->number});
  ASSERT_TRUE(own);
  EXPECT_EQ(pixelAt(*own, 399, 299), kRed);
  EXPECT_EQ(pixelAt(*own, 0, 0), kRed);
  auto app = desktop->applicationElement(lower->pid());
  auto windows = axList(*desktop, app, ax::kWindows);
  ASSERT_TRUE(windows && windows->size() == 1);
  EXPECT_EQ(axPoint(*desktop, windows->front(), ax::kPosition),
            (Point{static_cast<double>(lowerWindow->bounds.x), static_cast<double>(lowerWindow->bounds.y)}));
}

TEST_F(X11ManagedDesktopTest, MakingAWindowMainActivatesAndRaisesIt) {
  auto windows = axList(*desktop, desktop->applicationElement(lower->pid()), ax::kWindows);
  ASSERT_TRUE(windows && !windows->empty());
  ASSERT_TRUE(desktop->setAttribute(windows->front(), ax::kMain, true));
  EXPECT_TRUE(quenth::testpeers::PollUntil([&] {
    auto active = desktop->activeApplication();
    auto list = desktop->onScreenWindows();
    return active && active->pid == lower->pid() && !list.empty() && list[0].title == "Lower";
  }, std::chrono::seconds(30)));
  EXPECT_EQ(axBool(*desktop, windows->front(), ax::kMain), true);
}

}  // namespace
}  // namespace desktop
