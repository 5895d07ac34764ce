// Everything that can be chosen for a screen share: the displays and windows and the running
// applications, filtered by the page's allow and deny lists, and the capture types the dialog
// must not offer. Owns the capture engine. Used from one thread (the browser's user-interface
// thread, or the renderer thread of the extension handler).
#pragma once

#include "media_screen/DesktopWindowInfo.h"
#include "media_screen/MacScreenCamera.h"

#include "include/cef_browser.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class MacScreenCameraManager {
 public:
  // Capture-type bits of the dialog.
  static constexpr int kDisableDesktop = 1;
  static constexpr int kDisableApplications = 2;
  static constexpr int kDisableWindows = 4;
  // Windows with this exact title are never offered.
  static constexpr const char* kExcludedWindowTitle = "Microsoft Word";

  MacScreenCameraManager() = default;
  virtual ~MacScreenCameraManager();
  MacScreenCameraManager(const MacScreenCameraManager&) = delete;
  MacScreenCameraManager& operator=(const MacScreenCameraManager&) = delete;

  // Rebuilds the window list (windows only) and the application list.
  void RefreshWindowAndAppLists();
  // Puts one entry per active display in front of the window list; the number of displays goes to
  // `count`. Null (and a count of 1) without a display.
  DesktopWindowInfo* GetTopmostWindowList(long* count);
  void ClearDesktopWindowInfoList() { windowList.clear(); }
  void ClearApplicationInfoList() { applicationList.clear(); }
  // The page's names, converted as text (an unconvertible character becomes U+FFFD, the name
  // stays in the list).
  void SetApplicationWhitelist(const std::vector<std::wstring>& names);
  void SetApplicationBlacklist(const std::vector<std::wstring>& names);
  void ClearApplicationWhitelist() { allowList.clear(); }
  void ClearApplicationBlacklist() { denyList.clear(); }
  // Types are only ever added.
  void AddDisabledCaptureTypes(int types) { disabledCaptureTypes |= types; }

  // Applies a dialog result (flags per list entry, in list order); false without an engine.
  bool SetScreenShareSource(int captureType, const std::vector<int>& windows, const std::vector<int>& apps, int display,
                            bool writeFile);
  void ScreenDialogResult(int, int captureType, const std::vector<int>& apps, const std::vector<int>& windows,
                          bool fullScreen, int display);
  // The description of the share for the browser engine's own capture, as "vqss.json" holds it.
  std::string vqssJson() const;
  // Whether an allow or deny list entry names the application (letter case ignored).
  static bool NameMatches(const std::string& listName, const std::string& applicationName);

  // Shows the selection dialog over the browser; the dialog's code installs the presenter.
  void ShowScreenSharingDialog(CefRefPtr<CefBrowser> browser);
  using DialogPresenter = std::function<void(MacScreenCameraManager&, CefRefPtr<CefBrowser>)>;
  static void setDialogPresenter(DialogPresenter presenter);

  // The engine, owned.
  std::unique_ptr<CScreenCamera> camera;
  // The dialog flags: system audio can be shared; the video options (request argument 3); the
  // page capture (request argument 4), which also allows "vqss.json" to be written.
  bool systemAudioFlag = false;
  bool optionFlag = false;
  bool useEngineCapture = false;
  bool fullScreen = false;
  DesktopWindowList windowList;
  ApplicationList applicationList;
  // UTF-8 names; empty lists restrict nothing.
  std::vector<std::string> allowList;
  std::vector<std::string> denyList;
  int disabledCaptureTypes = 0;
};
