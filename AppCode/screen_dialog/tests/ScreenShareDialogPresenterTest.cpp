// The dialog as a manager shows it: the permission sheet without screen recording, the manager's
// refreshed lists in the dialog, one dialog at a time, and a choice applied to the manager's
// engine with its capture description written for the user alone.
#include "screen_dialog/ScreenShareDialogPresenter.h"

#include "media_screen/ShareDescriptionFile.h"

#include "appkit/NSMainQueue.h"
#include "cef_testing/recording_browser.h"
#include "desktop/testing/ScriptedDesktop.h"
#include "mac/NSWorkspace.h"
#include "testpeers/tempdirectory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

using cef_testing::RecordingBrowser;

namespace {
class CDesktopWithoutPermission final : public desktop::testing::CScriptedDesktop {
 public:
  bool screenCaptureAllowed() override { return allowed; }
  bool allowed = true;
};

class RecordingWorkspace : public NSWorkspace {
 public:
  bool openURL(const std::string& url) override {
    opened.push_back(url);
    return true;
  }
  std::vector<std::string> opened;
};

class ScreenShareDialogPresenterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NSMainQueue::main().resetForTesting();
    NSApplication::sharedApplication().resetForTesting();
    NSWorkspace::setSharedWorkspaceForTesting(&workspace);
    desktop->addDisplay({0, 0, 1920, 1080}, {0, 0, 90, 255});
    desktop->addDisplay({1920, 0, 1280, 1024}, {0, 90, 0, 255});
    desktop::IDesktop::setSystemForTests(desktop);
    const char* home = std::getenv("HOME");
    if (home != nullptr) savedHome = home;
    setenv("HOME", folder.Path().c_str(), 1);
    ScreenShareDialogPresenter::setConfigForTesting([this](const std::wstring&, const std::wstring& key) {
      return key == L"useCEFSS" ? useCefSS : std::wstring();
    });
    ScreenShareDialogPresenter::install();
    manager.camera = std::make_unique<CScreenCamera>(nullptr, false, false);
  }
  void TearDown() override {
    ScreenShareDialogPresenter::closeAll();
    MacScreenCameraManager::setDialogPresenter(nullptr);
    ScreenShareDialogPresenter::setConfigForTesting({});
    ScreenShareDialogPresenter::setFirstBrowser(nullptr);
    NSView::forgetAllWindowsForTesting();
    if (!savedHome.empty()) setenv("HOME", savedHome.c_str(), 1);
    desktop::IDesktop::setSystemForTests(nullptr);
    NSWorkspace::setSharedWorkspaceForTesting(nullptr);
    NSMainQueue::main().resetForTesting();
  }

  quenth::testpeers::TempDirectory folder{"share-dialog"};
  std::string savedHome;
  std::wstring useCefSS;
  std::shared_ptr<CDesktopWithoutPermission> desktop = std::make_shared<CDesktopWithoutPermission>();
  RecordingWorkspace workspace;
  CefRefPtr<RecordingBrowser> browser = new RecordingBrowser();
  MacScreenCameraManager manager;
};
}  // namespace

TEST_F(ScreenShareDialogPresenterTest, WithoutScreenRecordingTheSheetExplainsAndThePageHearsAtOnce) {
  desktop->allowed = false;
  manager.ShowScreenSharingDialog(browser);
  EXPECT_EQ(ScreenShareDialogPresenter::openDialog(), nullptr);
  ASSERT_EQ(browser->frame->sent.size(), 1u);
  CefRefPtr<CefListValue> args = browser->frame->sent[0]->GetArgumentList();
  EXPECT_EQ(args->GetSize(), 5u);
  EXPECT_EQ(args->GetInt(0), 5);
  const auto alert = ScreenShareDialogPresenter::permissionAlert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->messageText, "Permissions Required for Screen Capture");
  EXPECT_EQ(alert->buttons, (std::vector<std::string>{"Enable", "Cancel"}));
  ScreenShareDialogPresenter::endPermissionAlert(ScreenShareDialogPresenter::kEnableButton);
  EXPECT_EQ(workspace.opened, std::vector<std::string>{ScreenShareDialogController::kScreenRecordingSettingsUrl});
}

// In full screen the meeting (the client's first browser) would hide the dialog: it leaves full
// screen, whichever page asked.
TEST_F(ScreenShareDialogPresenterTest, TheFirstBrowsersFullScreenWindowIsLeftBeforeTheDialogShows) {
  int meetingHandle = 0;
  int askingHandle = 0;
  CefRefPtr<RecordingBrowser> meeting = new RecordingBrowser(&meetingHandle);
  CefRefPtr<RecordingBrowser> asking = new RecordingBrowser(&askingHandle);
  NSWindow* meetingWindow = NSView::registerWindowForHandle(&meetingHandle)->window();
  NSWindow* askingWindow = NSView::registerWindowForHandle(&askingHandle)->window();
  ASSERT_NE(meetingWindow, nullptr);
  ASSERT_NE(askingWindow, nullptr);
  meetingWindow->toggleFullScreen();
  askingWindow->setStyleMask(askingWindow->styleMask() | NSWindowStyleMaskFullScreen);
  ScreenShareDialogPresenter::setFirstBrowser([meeting]() -> CefRefPtr<CefBrowser> { return meeting; });
  manager.ShowScreenSharingDialog(asking);
  EXPECT_EQ(meetingWindow->styleMask() & NSWindowStyleMaskFullScreen, 0u);
  EXPECT_NE(askingWindow->styleMask() & NSWindowStyleMaskFullScreen, 0u);
  EXPECT_NE(ScreenShareDialogPresenter::openDialog(), nullptr);
}

TEST_F(ScreenShareDialogPresenterTest, TheDialogShowsTheManagersDisplaysAndANewRequestReplacesIt) {
  manager.ShowScreenSharingDialog(browser);
  ScreenShareDialogController* first = ScreenShareDialogPresenter::openDialog();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(manager.systemAudioFlag);
  ASSERT_EQ(first->mCollectionView.items().size(), 2u);
  EXPECT_EQ(first->mMonitorForWindowSharing.itemTitles().size(), 2u);
  manager.ShowScreenSharingDialog(browser);
  ScreenShareDialogController* second = ScreenShareDialogPresenter::openDialog();
  ASSERT_NE(second, nullptr);
  // Only the dialog that stays turns modal.
  NSMainQueue::main().advance(ScreenShareDialogController::kModalDelayMs);
  EXPECT_EQ(NSApplication::sharedApplication().modalWindow(), second->window());
  second->mCollectionView.clickItem(1);
  second->mShare.mouseDown();
  ASSERT_EQ(browser->frame->sent.size(), 1u);
  CefRefPtr<CefListValue> args = browser->frame->sent[0]->GetArgumentList();
  EXPECT_EQ(args->GetInt(0), 0);
  EXPECT_EQ(args->GetList(2)->GetInt(1), 1);
  // Closed dialogs go once the main queue runs.
  NSMainQueue::main().runPending();
  EXPECT_EQ(ScreenShareDialogPresenter::openDialog(), nullptr);
}

TEST_F(ScreenShareDialogPresenterTest, EndingTheProgramClosesTheDialogAndItsModalSession) {
  manager.ShowScreenSharingDialog(browser);
  NSMainQueue::main().advance(ScreenShareDialogController::kModalDelayMs);
  ASSERT_NE(NSApplication::sharedApplication().modalWindow(), nullptr);
  ScreenShareDialogPresenter::closeForExit();
  EXPECT_EQ(ScreenShareDialogPresenter::openDialog(), nullptr);
  EXPECT_EQ(NSApplication::sharedApplication().modalWindow(), nullptr);
  EXPECT_TRUE(browser->frame->sent.empty()) << "nobody answered";
}

TEST_F(ScreenShareDialogPresenterTest, TheBrowserEnginesCaptureAppliesTheChoiceAndWritesAPrivateDescription) {
  useCefSS = L"true";
  manager.useEngineCapture = true;
  manager.ShowScreenSharingDialog(browser);
  EXPECT_EQ(ScreenShareDialogPresenter::openDialog(), nullptr) << "opened from the main queue";
  NSMainQueue::main().runPending();
  ScreenShareDialogController* dialog = ScreenShareDialogPresenter::openDialog();
  ASSERT_NE(dialog, nullptr);
  dialog->mCollectionView.clickItem(1);
  dialog->mShare.mouseDown();
  EXPECT_EQ(manager.camera->shareSourceDisplay(), manager.windowList[1].displayId);
  struct stat info {};
  ASSERT_EQ(ShareDescriptionPath().parent_path(), folder.Path());
  ASSERT_EQ(stat(ShareDescriptionPath().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  CefRefPtr<CefListValue> args = browser->frame->sent.at(0)->GetArgumentList();
  EXPECT_TRUE(args->GetBool(7));
}
