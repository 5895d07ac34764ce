// The screen-share selection dialog: three tabs (Desktop, Applications, Windows) with a grid of
// items each, the sharing options, and the choice sent to the page's renderer as "captureType".
// Runs on the main thread. The lists belong to the manager that opened the dialog.
#pragma once

#include "screen_dialog/CaptureTypeResult.h"
#include "screen_dialog/SharePopUpButton.h"
#include "screen_dialog/ShareGridView.h"
#include "screen_dialog/ShareTabView.h"

#include "media_screen/DesktopWindowInfo.h"

#include "appkit/NSButton.h"
#include "appkit/NSMainQueue.h"
#include "appkit/NSTextView.h"
#include "desktop/Desktop.h"
#include "include/cef_browser.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What the dialog is opened with: the manager's lists and flags, and the configuration.
struct TShareDialogModel {
  DesktopWindowList* windowList = nullptr;  // displays first; not owned
  ApplicationList* applicationList = nullptr;  // not owned
  int numMonitors = 1;
  int disabledCaptureTypes = 0;
  bool hasAllowOrDenyList = false;
  bool systemAudioAvailable = false;
  bool videoOptions = false;
  bool pageCapture = false;
  bool fullScreen = false;
  // "ScreenShare" keys "useCEFSS" and "useCEFSSoptionsOnly" of quenth.cfg are "true".
  bool useCefSS = false;
  bool useCefSSOptionsOnly = false;
  // Applies the choice to the manager's engine and writes the capture description, when the
  // browser engine captures (useCefSS and page capture).
  std::function<void(int type, const std::vector<int>& windows, const std::vector<int>& apps, int display)> applyChoice;
};

class ScreenShareDialogController {
 public:
  // Capture types as the tabs give them.
  static constexpr int kDesktop = 0;
  static constexpr int kWindows = 1;
  static constexpr int kApplications = 2;
  // Disabled-type bits.
  static constexpr int kDisableDesktop = 1;
  static constexpr int kDisableApplications = 2;
  static constexpr int kDisableWindows = 4;
  static constexpr int kAllTypesDisabled = kDisableDesktop | kDisableApplications | kDisableWindows;
  static constexpr long kWindowLevel = 4;
  static constexpr int64_t kModalDelayMs = 600;
  // Displays of the Desktop tab that get a thumbnail.
  static constexpr size_t kMaxDisplayThumbnails = 5;
  // A window is shown on the first display when more than this share of it lies there.
  static constexpr double kFirstDisplayShare = 0.3;
  static constexpr const char* kScreenRecordingSettingsUrl =
      "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture";
  static constexpr const char* kAccessibilitySettingsUrl =
      "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";

  ScreenShareDialogController();
  ~ScreenShareDialogController();
  ScreenShareDialogController(const ScreenShareDialogController&) = delete;
  ScreenShareDialogController& operator=(const ScreenShareDialogController&) = delete;

  void doDialog(TShareDialogModel model, int screenType);
  void initializeDialog();
  void windowDidLoad();
  void desktopSelected();
  void applicationsSelected();
  void windowsSelected();
  void clearAllSelections();
  void cleanUp();
  bool guessWindowID(DesktopWindowInfo* entry);
  // The grid's selection changed ("selectionIndexes").
  void observeSelectionIndexes();
  bool shouldSelectTabViewItem(const std::string& identifier);
  void share();
  void cancel();
  void launchAccessibility();
  int selectedType() const { return mSelectedType; }

  NSWindow* window() { return &window_; }
  bool optionsOnlyMode() const;

  // The page that asked; set before doDialog, which centres the dialog over the page's window.
  CefRefPtr<CefBrowser> browser;
  // Told once the window has closed (by Share, Cancel or Enable).
  std::function<void()> onClose;

  NSButton mShare{NSRect{}};
  NSButton mCancel{NSRect{}};
  NSButton mEnable{NSRect{}};
  NSButton mCheckFullScreen{NSRect{}};
  NSButton mShareSystemAudio{NSRect{}};
  NSButton mOptimizeforVideo{NSRect{}};
  NSTextView mWhileSharingText{NSRect{}};
  ShareTabView mTabView{NSRect{}};
  ShareGridView mCollectionView{NSRect{}};
  NSView mListView{NSRect{}};
  NSTextView mAccessibilityText{NSRect{}};
  NSTextView mWhitelistText{NSRect{}};
  SharePopUpButton mMonitorForWindowSharing{NSRect{}};
  NSTextView mMonitorForWindowSharingText{NSRect{}};

  std::vector<int> mSelectedWindows;
  std::vector<int> mSelectedApps;
  int mNumDisplaysSelected = 0;
  int mNumAppsSelected = 0;
  int mNumWindowsSelected = 0;

 private:
  void layOut();
  void placeOverMeeting();
  void showWhitelistText(const std::string& instruction);
  void showAccessibilityMissing();
  void showDisplayPopUpForWindows(bool show);
  void close(const TCaptureTypeResult& result);
  std::optional<desktop::Rect> windowRect(const DesktopWindowInfo& entry);
  std::shared_ptr<const NSImage> windowImage(desktop::WindowNumber window);
  size_t numWindowEntries() const { return mWindowList != nullptr ? mWindowList->size() : 0; }
  size_t numApps() const { return mApplicationList != nullptr ? mApplicationList->size() : 0; }

  NSWindow window_;
  NSView content_{NSRect{}};
  std::shared_ptr<desktop::IDesktop> desktop_;
  TShareDialogModel model_;
  DesktopWindowList* mWindowList = nullptr;
  ApplicationList* mApplicationList = nullptr;
  int mNumMonitors = 1;
  int mSelectedType = kDesktop;
  int mDisabledCaptureTypes = 0;
  bool mAccessibility = false;
  bool mbWhitelist = false;
  bool observing_ = false;
  bool closed_ = false;
  NSMainQueue::TimerId modalStart_ = 0;
};
