// The selection dialog driven through its controls on the scripted desktop: which tabs and
// options it offers, what the grids hold, and the "captureType" result each way out sends.
#include "screen_dialog/ScreenShareDialogController.h"

#include "appkit/NSMainQueue.h"
#include "appkit/NSPointer.h"
#include "appkit/NSWindowRenderer.h"
#include "cef_testing/recording_browser.h"
#include "desktop/testing/ScriptedDesktop.h"
#include "mac/NSWorkspace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

using cef_testing::RecordingBrowser;
using desktop::Rect;
using desktop::testing::CScriptedDesktop;

namespace {
constexpr desktop::Pid kEditor = 10;
constexpr desktop::Pid kViewer = 20;
const desktop::testing::Rgba kWallpaper{0, 0, 200, 255};
const desktop::testing::Rgba kRed{200, 0, 0, 255};

class RecordingWorkspace : public NSWorkspace {
 public:
  bool openURL(const std::string& url) override {
    opened.push_back(url);
    return true;
  }
  std::vector<std::string> opened;
};

std::vector<int> intList(CefRefPtr<CefListValue> list) {
  std::vector<int> out;
  for (size_t i = 0; list && i < list->GetSize(); ++i) out.push_back(list->GetInt(i));
  return out;
}

class ScreenShareDialogControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NSMainQueue::main().resetForTesting();
    NSApplication::sharedApplication().resetForTesting();
    NSWorkspace::setSharedWorkspaceForTesting(&workspace);
    desktop::IDesktop::setSystemForTests(scripted);
  }
  void TearDown() override {
    dialog.reset();
    desktop::IDesktop::setSystemForTests(nullptr);
    NSWorkspace::setSharedWorkspaceForTesting(nullptr);
    NSMainQueue::main().resetForTesting();
  }

  // Displays first, then one entry per window, as the manager lists them.
  void addDisplay(const Rect& bounds, const std::string& name) {
    const desktop::DisplayId id = scripted->addDisplay(bounds, kWallpaper);
    DesktopWindowInfo entry;
    entry.name = name;
    entry.displayId = id;
    windows.insert(windows.begin() + monitors, entry);
    ++monitors;
  }
  void addWindow(desktop::Pid pid, const std::string& title, const Rect& bounds) {
    const desktop::WindowNumber number = scripted->addWindow(pid, title, bounds, kRed);
    DesktopWindowInfo entry;
    entry.name = title;
    entry.isDisplay = false;
    entry.processId = pid;
    entry.element = scripted->windowElement(number);
    windows.push_back(entry);
  }
  // Only the manager's list: the dialog reads no application element (and the scripted
  // application's tree holds itself).
  void addApplication(const std::string& name, desktop::Pid pid) {
    ApplicationInfo app;
    app.name = name;
    app.processId = pid;
    apps.push_back(app);
  }
  // Two displays side by side, two applications with three windows.
  void standardDesktop() {
    addDisplay({0, 0, 1920, 1080}, "Built-in Display");
    addDisplay({1920, 0, 1280, 1024}, "External Display");
    addApplication("Editor", kEditor);
    addApplication("Viewer", kViewer);
    addWindow(kEditor, "Notes", {100, 100, 800, 600});
    addWindow(kViewer, "Photo", {2000, 100, 400, 300});
    addWindow(kEditor, "Draft", {300, 200, 500, 400});
  }

  TShareDialogModel model() {
    TShareDialogModel m;
    m.windowList = &windows;
    m.applicationList = &apps;
    m.numMonitors = monitors;
    return m;
  }
  void open(TShareDialogModel m, int type = ScreenShareDialogController::kDesktop) {
    dialog = std::make_unique<ScreenShareDialogController>();
    dialog->browser = browser;
    dialog->doDialog(std::move(m), type);
  }
  CefRefPtr<CefListValue> result() {
    EXPECT_EQ(browser->frame->sent.size(), 1u);
    if (browser->frame->sent.empty()) return nullptr;
    EXPECT_EQ(browser->frame->sent.back()->GetName().ToString(), "captureType");
    return browser->frame->sent.back()->GetArgumentList();
  }

  std::shared_ptr<CScriptedDesktop> scripted = std::make_shared<CScriptedDesktop>();
  RecordingWorkspace workspace;
  CefRefPtr<RecordingBrowser> browser = new RecordingBrowser();
  DesktopWindowList windows;
  ApplicationList apps;
  int monitors = 0;
  std::unique_ptr<ScreenShareDialogController> dialog;
};
}  // namespace

TEST_F(ScreenShareDialogControllerTest, DisabledTypesMoveTheFirstTabAlongTheChainAndRemoveTheirTabs) {
  struct TCase {
    int disabled;
    int requested;
    int opened;
    std::vector<std::string> tabs;
  };
  const TCase cases[] = {
      {1, 0, 1, {"Applications", "Windows"}},
      {1 | 4, 0, 2, {"Applications"}},
      {2, 2, 0, {"Desktop", "Windows"}},
      {0, 1, 1, {"Desktop", "Applications", "Windows"}},
      {7, 0, 0, {"Desktop", "Applications", "Windows"}},
  };
  standardDesktop();
  for (const auto& c : cases) {
    TShareDialogModel m = model();
    m.disabledCaptureTypes = c.disabled;
    open(m, c.requested);
    EXPECT_EQ(dialog->selectedType(), c.opened) << c.disabled;
    EXPECT_EQ(dialog->mTabView.identifiers(), c.tabs) << c.disabled;
    const char* expectedTab = c.opened == 0 ? "Desktop" : c.opened == 1 ? "Windows" : "Applications";
    EXPECT_EQ(dialog->mTabView.selectedIdentifier(), expectedTab) << c.disabled;
  }
}

TEST_F(ScreenShareDialogControllerTest, TabsFillTheGridWithDisplaysApplicationsOrWindows) {
  standardDesktop();
  scripted->setAccessibility(true);
  open(model());
  ASSERT_EQ(dialog->mCollectionView.items().size(), 2u);
  EXPECT_EQ(dialog->mCollectionView.items()[1].name, "External Display");
  EXPECT_EQ(dialog->mWhitelistText.string, "Select a desktop to share:");
  EXPECT_EQ(dialog->mCollectionView.selectionIndexes(), std::vector<size_t>{0});
  EXPECT_TRUE(dialog->mShare.isEnabled());
  ASSERT_TRUE(dialog->mCollectionView.items()[0].image);
  EXPECT_EQ(dialog->mCollectionView.items()[0].image->width(), 1920);

  dialog->mTabView.clickTab("Applications");
  ASSERT_EQ(dialog->mCollectionView.items().size(), 2u);
  EXPECT_EQ(dialog->mCollectionView.items()[0].name, "Editor");
  EXPECT_TRUE(dialog->mCollectionView.items()[0].image) << "a window of the application";
  EXPECT_TRUE(dialog->mCollectionView.selectionIndexes().empty());
  EXPECT_FALSE(dialog->mShare.isEnabled());
  EXPECT_FALSE(dialog->mMonitorForWindowSharing.isHidden());
  EXPECT_FALSE(dialog->mMonitorForWindowSharing.enabled);

  dialog->mTabView.clickTab("Windows");
  ASSERT_EQ(dialog->mCollectionView.items().size(), 3u);
  EXPECT_EQ(dialog->mCollectionView.items()[2].name, "Draft");
  // The window's number was found from its position and size: it has a thumbnail.
  EXPECT_TRUE(windows[monitors + 2].windowIdKnown);
  ASSERT_TRUE(dialog->mCollectionView.items()[2].image);
  EXPECT_EQ(dialog->mCollectionView.items()[2].image->width(), 500);
  EXPECT_TRUE(dialog->mCollectionView.allowsMultipleSelection);
  dialog->mCollectionView.clickItem(1);
  EXPECT_TRUE(dialog->mShare.isEnabled());
}

TEST_F(ScreenShareDialogControllerTest, OneDisplayIsNamedDesktopAndNeverOffersTheDisplayPopUp) {
  addDisplay({0, 0, 1366, 768}, "Built-in Display");
  addApplication("Editor", kEditor);
  addWindow(kEditor, "Notes", {10, 10, 300, 200});
  scripted->setAccessibility(true);
  open(model());
  ASSERT_EQ(dialog->mCollectionView.items().size(), 1u);
  EXPECT_EQ(dialog->mCollectionView.items()[0].name, "Desktop");
  EXPECT_EQ(dialog->mWhitelistText.string, "");
  dialog->mTabView.clickTab("Windows");
  dialog->mCollectionView.clickItem(0);
  EXPECT_TRUE(dialog->mMonitorForWindowSharing.isHidden());
  EXPECT_TRUE(dialog->mMonitorForWindowSharing.itemTitles().empty());
}

TEST_F(ScreenShareDialogControllerTest, TheDisplayPopUpFollowsWhereMostOfTheChosenWindowLies) {
  addDisplay({0, 0, 1000, 1000}, "Left");
  addDisplay({1000, 0, 1000, 1000}, "Right");
  addApplication("Editor", kEditor);
  // 40% on the first display, then 30%.
  addWindow(kEditor, "Forty", {600, 100, 1000, 500});
  addWindow(kEditor, "Thirty", {700, 600, 1000, 300});
  scripted->setAccessibility(true);
  TShareDialogModel m = model();
  open(m, ScreenShareDialogController::kWindows);
  EXPECT_EQ(dialog->mMonitorForWindowSharing.itemTitles(), (std::vector<std::string>{"Left", "Right"}));
  dialog->mCollectionView.clickItem(0);
  EXPECT_TRUE(dialog->mMonitorForWindowSharing.enabled);
  EXPECT_EQ(dialog->mMonitorForWindowSharing.indexOfSelectedItem(), 0);
  dialog->mCollectionView.clickItem(1);
  EXPECT_EQ(dialog->mMonitorForWindowSharing.indexOfSelectedItem(), 1);
  // Two chosen change nothing; none disables the pop-up.
  dialog->mCollectionView.clickItem(0, true);
  EXPECT_EQ(dialog->mMonitorForWindowSharing.indexOfSelectedItem(), 1);
  dialog->mCollectionView.setSelectionIndexes({});
  EXPECT_FALSE(dialog->mMonitorForWindowSharing.enabled);

  // On the Applications tab the application's first window decides.
  dialog->mTabView.clickTab("Applications");
  dialog->mCollectionView.clickItem(0);
  EXPECT_EQ(dialog->mMonitorForWindowSharing.indexOfSelectedItem(), 0);
}

TEST_F(ScreenShareDialogControllerTest, AWindowsShareMarksTheChosenWindowsAfterTheDisplays) {
  standardDesktop();
  scripted->setAccessibility(true);
  TShareDialogModel m = model();
  m.videoOptions = true;
  m.systemAudioAvailable = true;
  m.pageCapture = true;
  open(m, ScreenShareDialogController::kWindows);
  dialog->mCollectionView.clickItem(0);
  dialog->mCollectionView.clickItem(2, true);
  dialog->mCheckFullScreen.mouseDown();
  dialog->mShareSystemAudio.mouseDown();
  dialog->mShare.mouseDown();
  auto args = result();
  ASSERT_TRUE(args);
  EXPECT_EQ(args->GetSize(), 8u);
  EXPECT_EQ(args->GetInt(0), ScreenShareDialogController::kWindows);
  EXPECT_EQ(intList(args->GetList(1)), (std::vector<int>{0, 0}));
  EXPECT_EQ(intList(args->GetList(2)), (std::vector<int>{0, 0, 1, 0, 1}));
  EXPECT_TRUE(args->GetBool(3));
  EXPECT_EQ(args->GetInt(4), 0);
  EXPECT_TRUE(args->GetBool(5));
  EXPECT_FALSE(args->GetBool(6));
  EXPECT_TRUE(args->GetBool(7));
  EXPECT_EQ(dialog->mNumWindowsSelected, 2);
  EXPECT_TRUE(dialog->window()->isClosed());
}

TEST_F(ScreenShareDialogControllerTest, DesktopAndApplicationSharesFillTheirOwnList) {
  standardDesktop();
  scripted->setAccessibility(true);
  open(model());
  dialog->mCollectionView.clickItem(1);
  dialog->mShare.mouseDown();
  auto desktopArgs = result();
  ASSERT_TRUE(desktopArgs);
  EXPECT_EQ(desktopArgs->GetInt(0), ScreenShareDialogController::kDesktop);
  EXPECT_EQ(intList(desktopArgs->GetList(1)), std::vector<int>{});
  EXPECT_EQ(intList(desktopArgs->GetList(2)), (std::vector<int>{0, 1, 0, 0, 0}));

  browser->frame->sent.clear();
  std::vector<int> applied;
  TShareDialogModel m = model();
  m.useCefSS = true;
  m.pageCapture = true;
  m.applyChoice = [&](int type, const std::vector<int>&, const std::vector<int>& chosenApps, int display) {
    applied = chosenApps;
    applied.push_back(type);
    applied.push_back(display);
  };
  open(m, ScreenShareDialogController::kApplications);
  dialog->mCollectionView.clickItem(1);
  dialog->mMonitorForWindowSharing.selectItemAtIndex(1);
  dialog->mShare.mouseDown();
  auto appArgs = result();
  ASSERT_TRUE(appArgs);
  EXPECT_EQ(appArgs->GetInt(0), ScreenShareDialogController::kApplications);
  EXPECT_EQ(intList(appArgs->GetList(1)), (std::vector<int>{0, 1}));
  EXPECT_EQ(intList(appArgs->GetList(2)), (std::vector<int>{0, 0, 0, 0, 0}));
  EXPECT_EQ(appArgs->GetInt(4), 1);
  EXPECT_EQ(applied, (std::vector<int>{0, 1, ScreenShareDialogController::kApplications, 1}));
}

TEST_F(ScreenShareDialogControllerTest, CancelSendsNoShareWithEmptyListsAndClearsTheCounts) {
  standardDesktop();
  scripted->setAccessibility(true);
  open(model(), ScreenShareDialogController::kWindows);
  dialog->mCollectionView.clickItem(0);
  dialog->mCancel.mouseDown();
  auto args = result();
  ASSERT_TRUE(args);
  EXPECT_EQ(args->GetSize(), 7u);
  EXPECT_EQ(args->GetInt(0), 5);
  EXPECT_EQ(args->GetList(1)->GetSize(), 0u);
  EXPECT_EQ(args->GetList(2)->GetSize(), 0u);
  EXPECT_EQ(dialog->mNumWindowsSelected + dialog->mNumAppsSelected + dialog->mNumDisplaysSelected, 0);
  EXPECT_EQ(dialog->mSelectedWindows, (std::vector<int>{1, 0, 0, 0, 0}));
}

TEST_F(ScreenShareDialogControllerTest, WithoutAccessibilityWindowsAskForItAndEnableCancels) {
  standardDesktop();
  scripted->setAccessibility(false);
  open(model(), ScreenShareDialogController::kWindows);
  EXPECT_FALSE(dialog->mAccessibilityText.isHidden());
  EXPECT_TRUE(dialog->mListView.isHidden());
  EXPECT_FALSE(dialog->mEnable.isHidden());
  dialog->mTabView.clickTab("Desktop");
  EXPECT_FALSE(dialog->mListView.isHidden());
  EXPECT_TRUE(dialog->mEnable.isHidden());
  dialog->mTabView.clickTab("Applications");
  dialog->mEnable.mouseDown();
  EXPECT_EQ(workspace.opened, std::vector<std::string>{ScreenShareDialogController::kAccessibilitySettingsUrl});
  auto args = result();
  ASSERT_TRUE(args);
  EXPECT_EQ(args->GetInt(0), 5);
}

TEST_F(ScreenShareDialogControllerTest, OptionsOnlyModeOffersOneWindowAndNoApplications) {
  standardDesktop();
  scripted->setAccessibility(true);
  TShareDialogModel m = model();
  m.useCefSS = m.useCefSSOptionsOnly = m.pageCapture = true;
  open(m, ScreenShareDialogController::kApplications);
  EXPECT_EQ(dialog->selectedType(), ScreenShareDialogController::kDesktop);
  EXPECT_FALSE(dialog->mTabView.hasTabViewItem("Applications"));
  dialog->mTabView.clickTab("Windows");
  EXPECT_FALSE(dialog->mCollectionView.allowsMultipleSelection);
  EXPECT_TRUE(dialog->mMonitorForWindowSharing.isHidden());
}

TEST_F(ScreenShareDialogControllerTest, OptionsShowOnlyWhatTheManagerOffers) {
  standardDesktop();
  TShareDialogModel m = model();
  open(m);
  EXPECT_TRUE(dialog->mOptimizeforVideo.isHidden());
  EXPECT_TRUE(dialog->mWhileSharingText.isHidden());
  EXPECT_TRUE(dialog->mShareSystemAudio.isHidden());
  EXPECT_EQ(dialog->mCheckFullScreen.title, "Force share in full screen for attendees");
  m.videoOptions = m.systemAudioAvailable = m.fullScreen = true;
  open(m);
  EXPECT_FALSE(dialog->mOptimizeforVideo.isHidden());
  EXPECT_EQ(dialog->mShareSystemAudio.title, "Include system audio");
  EXPECT_EQ(dialog->mCheckFullScreen.state(), NSControlStateValueOn);
  EXPECT_EQ(dialog->window()->level(), ScreenShareDialogController::kWindowLevel);
}

TEST_F(ScreenShareDialogControllerTest, TheDialogTurnsModalAfterItLoadsAndShareEndsIt) {
  standardDesktop();
  open(model());
  NSMainQueue::main().advance(ScreenShareDialogController::kModalDelayMs - 1);
  EXPECT_EQ(NSApplication::sharedApplication().modalWindow(), nullptr);
  NSMainQueue::main().advance(1);
  EXPECT_EQ(NSApplication::sharedApplication().modalWindow(), dialog->window());
  dialog->mShare.mouseDown();
  EXPECT_EQ(NSApplication::sharedApplication().modalWindow(), nullptr);
}

TEST_F(ScreenShareDialogControllerTest, TheDesktopGridShowsTheDisplaysPicture) {
  addDisplay({0, 0, 640, 400}, "Built-in Display");
  open(model());
  const NSBitmap bitmap = NSWindowRenderer::render(*dialog->window());
  // The middle of the first thumbnail, in window coordinates.
  const NSRect list = dialog->mListView.frame();
  const auto x = static_cast<int>(list.x + ShareGridView::kItemWidth / 2);
  const auto y = static_cast<int>(list.y + list.height - ShareGridView::kItemHeight / 2);
  const NSColor colour = bitmap.colorAt(x, y);
  EXPECT_NEAR(colour.blue, 200.0 / 255, 0.05);
  EXPECT_NEAR(colour.red, 0.0, 0.05);
}

TEST_F(ScreenShareDialogControllerTest, AWindowWhoseNumberIsNotFoundHasNoThumbnailButCanBeShared) {
  addDisplay({0, 0, 1920, 1080}, "Built-in Display");
  addApplication("Editor", kEditor);
  addWindow(kEditor, "Hidden", {100, 100, 300, 200});
  scripted->setWindowOffScreen(scripted->onScreenWindows().front().number, true);
  scripted->setAccessibility(true);
  open(model(), ScreenShareDialogController::kWindows);
  ASSERT_EQ(dialog->mCollectionView.items().size(), 1u);
  EXPECT_FALSE(dialog->mCollectionView.items()[0].image);
  EXPECT_FALSE(windows[1].windowIdKnown);
  dialog->mCollectionView.clickItem(0);
  dialog->mShare.mouseDown();
  auto args = result();
  ASSERT_TRUE(args);
  EXPECT_EQ(intList(args->GetList(2)), (std::vector<int>{0, 1}));
}

// The tabs are drawn, the selected one filled, and a click on one switches the grid; the options'
// check boxes look different on and off.
TEST_F(ScreenShareDialogControllerTest, TabsAreDrawnAndClickedAndCheckBoxesShowTheirState) {
  standardDesktop();
  scripted->setAccessibility(true);
  TShareDialogModel m = model();
  m.videoOptions = m.systemAudioAvailable = true;
  open(m);
  NSWindow& window = *dialog->window();
  const auto colourOf = [&](const NSBitmap& image, const NSView& view) {
    const NSRect r = view.convertRectToWindow(view.bounds());
    // Inside, away from the label in its middle and from the rounded corners.
    return image.colorAt(static_cast<int>(r.x + 8), static_cast<int>(r.y + r.height / 2));
  };
  const auto same = [](const NSColor& a, const NSColor& b) {
    return std::abs(a.red - b.red) < 0.02 && std::abs(a.green - b.green) < 0.02 && std::abs(a.blue - b.blue) < 0.02;
  };
  NSView* desktopTab = dialog->mTabView.tabViewItemView("Desktop");
  NSView* windowsTab = dialog->mTabView.tabViewItemView("Windows");
  ASSERT_NE(desktopTab, nullptr);
  ASSERT_NE(windowsTab, nullptr);
  const NSBitmap before = NSWindowRenderer::render(window);
  const NSColor selected = colourOf(before, *desktopTab), unselected = colourOf(before, *windowsTab);
  EXPECT_FALSE(same(selected, unselected));
  EXPECT_FALSE(same(unselected, window.backgroundColor())) << "the tabs are drawn";

  NSPointer pointer(window);
  const NSRect w = windowsTab->convertRectToWindow(windowsTab->bounds());
  pointer.click(NSPoint{w.x + w.width / 2, w.y + w.height / 2});
  EXPECT_EQ(dialog->selectedType(), ScreenShareDialogController::kWindows);
  EXPECT_EQ(dialog->mTabView.selectedIdentifier(), "Windows");
  ASSERT_EQ(dialog->mCollectionView.items().size(), 3u);
  const NSBitmap after = NSWindowRenderer::render(window);
  EXPECT_TRUE(same(colourOf(after, *windowsTab), selected));
  EXPECT_TRUE(same(colourOf(after, *desktopTab), unselected));

  for (NSButton* box : {&dialog->mCheckFullScreen, &dialog->mShareSystemAudio, &dialog->mOptimizeforVideo}) {
    const NSRect r = box->convertRectToWindow(box->bounds());
    // The middle of the check box at the left.
    const auto boxColour = [&] {
      return NSWindowRenderer::render(window).colorAt(static_cast<int>(r.x + 4), static_cast<int>(r.y + r.height / 2));
    };
    const NSColor off = boxColour();
    pointer.click(NSPoint{r.x + 4, r.y + r.height / 2});
    EXPECT_EQ(box->state(), NSControlStateValueOn) << box->title;
    EXPECT_FALSE(same(boxColour(), off)) << box->title;
  }
}

// The dialog opens centred over the meeting window the request came from, wholly on the screen;
// without a meeting window in the middle of the screen.
TEST_F(ScreenShareDialogControllerTest, TheDialogOpensOverTheMeetingWindowAndOnTheScreen) {
  standardDesktop();
  NSScreen::setMainScreenForTesting(NSRect{0, 0, 1280, 800});
  int handle = 0;
  NSWindow* meeting = NSView::registerWindowForHandle(&handle)->window();
  struct TCase {
    std::optional<NSRect> meeting;
    NSRect dialog;
  };
  const TCase cases[] = {
      {NSRect{200, 100, 1000, 700}, NSRect{340, 170, 720, 560}},
      {NSRect{900, 0, 600, 300}, NSRect{560, 0, 720, 560}},       // off the right and the bottom
      {NSRect{-400, 600, 500, 600}, NSRect{0, 240, 720, 560}},    // off the left and the top
      {std::nullopt, NSRect{280, 120, 720, 560}},
  };
  for (const auto& c : cases) {
    if (c.meeting) meeting->setFrame(*c.meeting, false);
    browser = c.meeting ? new RecordingBrowser(&handle) : new RecordingBrowser();
    open(model());
    EXPECT_EQ(dialog->window()->frame(), c.dialog);
  }
  dialog.reset();
  NSView::forgetAllWindowsForTesting();
  NSScreen::setMainScreenForTesting(std::nullopt);
}
