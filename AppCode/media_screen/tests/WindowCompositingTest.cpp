// Windows and Applications shares composed on the scripted desktop, checked pixel by pixel:
// slate where nothing is shared, cross-hatch where another window covers a shared one, menus
// shown or hatched.
#include "ScreenCameraFixture.h"


namespace {

constexpr desktop::Pid kEditor = 10;
constexpr desktop::Pid kOther = 20;
constexpr desktop::Pid kOwn = 30;
constexpr int kDisplayHeight = 300;

// The cross-hatch at a frame pixel: blue on the two diagonals of each 8 x 8 cell counted from
// the bottom left, white elsewhere.
std::vector<uint8_t> hatchAt(long x, long y) {
  const long cx = x % 8, cy = (kDisplayHeight - 1 - y) % 8;
  return cx == cy || cx == 7 - cy ? kHatchBlue : kHatchWhite;
}

::testing::AssertionResult hatched(const CRecordingScreenConsumer::TFrame& frame, long x, long y) {
  for (long dx = 0; dx < 8; ++dx) {
    const auto got = frame.at(x + dx, y);
    if (got != hatchAt(x + dx, y)) {
      return ::testing::AssertionFailure() << "pixel " << x + dx << "," << y << " is " << (got.empty() ? -1 : int(got[0])) << ","
                                           << (got.empty() ? -1 : int(got[1])) << "," << (got.empty() ? -1 : int(got[2]));
    }
  }
  return ::testing::AssertionSuccess();
}

class WindowCompositingTest : public ScreenCameraFixture {
 protected:
  void SetUp() override {
    ScreenCameraFixture::SetUp();
    desktop->addDisplay({0, 0, 400, kDisplayHeight}, kWallpaper);
    desktop->addApplication("Editor", kEditor);
    desktop->addApplication("Other", kOther);
    desktop->addApplication("Velnor Quenth", kOwn);
    editorWindow = desktop->addWindow(kEditor, "Left", {50, 50, 200, 100}, kRed);
  }
  void TearDown() override {
    manager.camera.reset();
    ScreenCameraFixture::TearDown();
  }
  void share(NsQuenth::CaptureType type, const std::vector<std::string>& names) {
    chooseAndStart(manager, app, consumer, type, names);
  }
  CRecordingScreenConsumer::TFrame frame() { return ::nextFrame(consumer); }

  MacScreenCameraManager manager;
  desktop::WindowNumber editorWindow = 0;
};

TEST_F(WindowCompositingTest, CoveredPartIsHatchedAndTheRestIsSlate) {
  const auto over = desktop->addWindow(kOther, "Over", {150, 100, 200, 100}, kGreen);
  share(NsQuenth::kWindows, {"Left"});
  // The share brought the chosen window to the front; the other one comes back over it.
  frame();
  desktop->raiseWindow(over);
  auto f = frame();
  ASSERT_EQ(f.size, (CSize{400, 300}));
  EXPECT_EQ(f.at(60, 60), colour(kRed));
  EXPECT_EQ(f.at(249, 99), colour(kRed));
  EXPECT_TRUE(hatched(f, 160, 120));
  EXPECT_TRUE(hatched(f, 240, 148));
  EXPECT_EQ(f.at(300, 120), kSlate);  // the covering window beside the shared one
  EXPECT_EQ(f.at(10, 10), kSlate);
  EXPECT_EQ(f.at(399, 299), kSlate);
  auto shared = manager.camera->sharedWindowList();
  ASSERT_EQ(shared.size(), 1u);
  EXPECT_TRUE(shared[0].windowIdKnown);
  EXPECT_EQ(shared[0].windowId, editorWindow);
}

TEST_F(WindowCompositingTest, SheetsAndDrawersGoWithTheirWindow) {
  desktop->addChild(editorWindow, desktop::ax::kRoleSheet, {80, 60, 50, 30}, kYellow);
  desktop->addChild(editorWindow, desktop::ax::kRoleDrawer, {250, 60, 40, 40}, kBlue);
  share(NsQuenth::kWindows, {"Left"});
  auto f = frame();
  EXPECT_EQ(f.at(90, 70), colour(kYellow));
  EXPECT_EQ(f.at(260, 70), colour(kBlue));
  EXPECT_EQ(f.at(60, 140), colour(kRed));
}

TEST_F(WindowCompositingTest, OwnWindowsAreLeftOutWhileThePaletteShows) {
  const auto palette = desktop->addWindow(kOwn, "Palette", {60, 60, 40, 40}, kBlue);
  app.visible = true;
  share(NsQuenth::kWindows, {"Left"});
  frame();
  desktop->raiseWindow(palette);
  auto f = frame();
  EXPECT_EQ(f.at(70, 70), colour(kRed));
  app.visible = false;
  f = frame();
  EXPECT_TRUE(hatched(f, 64, 70));
}

TEST_F(WindowCompositingTest, DockAndTransparentWindowsDoNotHideASharedOne) {
  const auto dock = desktop->addWindow(kOther, "Dock", {60, 60, 40, 40}, kBlue);
  desktop->setWindowLayer(dock, CScriptedDesktop::kDockLayer);
  const auto glass = desktop->addWindow(kOther, "Glass", {120, 60, 40, 40}, kGreen);
  desktop->setWindowAlpha(glass, 0);
  share(NsQuenth::kWindows, {"Left"});
  frame();
  desktop->raiseWindow(dock);
  desktop->raiseWindow(glass);
  auto f = frame();
  EXPECT_EQ(f.at(70, 70), colour(kRed));
  EXPECT_EQ(f.at(130, 70), colour(kRed));
}

TEST_F(WindowCompositingTest, WindowsThatCannotBeToldApartStaySlate) {
  desktop->addWindow(kEditor, "Twin", {50, 50, 200, 100}, kRed);
  share(NsQuenth::kWindows, {"Left"});
  auto f = frame();
  EXPECT_EQ(f.at(60, 60), kSlate);
  EXPECT_FALSE(manager.camera->sharedWindowList().at(0).windowIdKnown);
}

TEST_F(WindowCompositingTest, MinimizedChosenWindowIsListedButNotShown) {
  // The share starts by bringing its windows back.
  desktop->setMinimized(editorWindow, true);
  share(NsQuenth::kWindows, {"Left"});
  auto f = frame();
  EXPECT_EQ(f.at(60, 60), colour(kRed));
  desktop->setMinimized(editorWindow, true);
  f = frame();
  EXPECT_EQ(f.at(60, 60), kSlate);
  auto current = manager.camera->currentWindowList();
  EXPECT_TRUE(std::any_of(current.begin(), current.end(), [](const DesktopWindowInfo& e) { return e.shared; }));
}

TEST_F(WindowCompositingTest, DraggedWindowAppearsOnceTheButtonIsReleased) {
  desktop->setLeftButton(true);
  share(NsQuenth::kApplications, {"Editor"});
  auto f = frame();
  EXPECT_EQ(f.at(60, 60), kSlate);
  desktop->setLeftButton(false);
  f = frame();
  EXPECT_EQ(f.at(60, 60), colour(kRed));
}

TEST_F(WindowCompositingTest, ApplicationShareShowsItsOwnMenusAndHatchesOthers) {
  desktop->addWindow(kEditor, "Right", {260, 160, 100, 100}, kGreen);
  desktop->setMenuBar(true, 20);
  desktop->setFrontProcess(kEditor);
  desktop->setActiveApplication(kEditor);
  const auto menu = desktop->openMenu(kEditor, {60, 160, 80, 60}, kYellow);
  desktop->openMenu(kEditor, {140, 170, 50, 40}, kBlue, menu);
  share(NsQuenth::kApplications, {"Editor"});
  auto f = frame();
  EXPECT_EQ(f.at(60, 60), colour(kRed));
  EXPECT_EQ(f.at(300, 200), colour(kGreen));  // every window of the application
  EXPECT_EQ(f.at(70, 170), colour(kYellow));
  EXPECT_EQ(f.at(150, 180), colour(kBlue));  // the open submenu
  EXPECT_EQ(f.at(5, 5), colour(kWallpaper));   // the menu bar, from the display
  EXPECT_EQ(manager.camera->menuList().size(), 3u);

  // Another application in front: its menu and the menu bar are hatched.
  desktop->closeMenus(kEditor);
  desktop->setFrontProcess(kOther);
  desktop->setActiveApplication(kOther);
  desktop->openMenu(kOther, {60, 160, 80, 60}, kYellow);
  f = frame();
  EXPECT_TRUE(hatched(f, 72, 170));
  EXPECT_TRUE(hatched(f, 8, 5));
  EXPECT_EQ(f.at(60, 60), colour(kRed));
}

TEST_F(WindowCompositingTest, WindowShareMenusFollowTheActiveApplication) {
  desktop->setMenuBar(true, 20);
  desktop->setFrontProcess(kOther);
  desktop->setActiveApplication(kOther);
  desktop->openMenu(kOther, {300, 200, 60, 60}, kYellow);
  share(NsQuenth::kWindows, {"Left"});
  auto f = frame();
  EXPECT_TRUE(hatched(f, 304, 210));
  EXPECT_TRUE(hatched(f, 0, 5));  // the menu bar
  // The shared window's application in front: menus are neither shown nor hatched.
  desktop->closeMenus(kOther);
  desktop->setFrontProcess(kEditor);
  desktop->setActiveApplication(kEditor);
  desktop->openMenu(kEditor, {300, 200, 60, 60}, kYellow);
  f = frame();
  EXPECT_EQ(f.at(310, 210), kSlate);
  EXPECT_TRUE(manager.camera->SharingFocusedWindow());
}

TEST_F(WindowCompositingTest, PointerOutsideSharedWindowsKeepsItsLastPlaceInside) {
  desktop->setMousePosition({70, 80});
  share(NsQuenth::kWindows, {"Left"});
  auto f = frame();
  EXPECT_EQ(f.cursor.x, 70);
  EXPECT_EQ(f.cursor.y, 80);
  desktop->setMousePosition({350, 250});
  f = frame();
  EXPECT_EQ(f.cursor.x, 70);
  EXPECT_EQ(f.cursor.y, 80);
}

TEST_F(WindowCompositingTest, SelectionThatDoesNotFitTheListChoosesNothing) {
  manager.camera = std::make_unique<CScreenCamera>(&app, true, false);
  manager.RefreshWindowAndAppLists();
  std::vector<int> tooShort(manager.windowList.size() - 1, 1);
  EXPECT_EQ(manager.camera->GetSelectedWindows(manager.windowList, tooShort, NsQuenth::kWindows), 0);
  EXPECT_TRUE(manager.camera->desiredWindows().empty());
  std::vector<int> tooLong(manager.applicationList.size() + 1, 1);
  manager.camera->GetSelectedApplications(manager.applicationList, tooLong);
  EXPECT_TRUE(manager.camera->desiredApplications().empty());
  std::vector<int> fits(manager.windowList.size(), 1);
  EXPECT_EQ(manager.camera->GetSelectedWindows(manager.windowList, fits, NsQuenth::kWindows),
            static_cast<int>(manager.windowList.size()));
}

}  // namespace
