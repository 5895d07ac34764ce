// Opens the selection dialog for a screen-camera manager (its dialog presenter): checks the
// screen-recording permission (explaining how to grant it when missing), refreshes the manager's
// lists and shows one dialog at a time. Main thread only.
#pragma once

#include "screen_dialog/ScreenShareDialogController.h"

#include "media_screen/MacScreenCameraManager.h"

#include "include/cef_browser.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The sheet that explains the missing screen-recording permission.
struct TPermissionAlert {
  std::string messageText;
  std::string informativeText;
  std::vector<std::string> buttons;
  // The button that ended the sheet, 0 for the first.
  std::function<void(size_t button)> completion;
};

class ScreenShareDialogPresenter {
 public:
  static constexpr size_t kEnableButton = 0;

  // Makes this the presenter of every manager.
  static void install();
  // The browser client's first open browser: the one whose full-screen window is left before
  // the dialog shows. Without one, the asking browser's window.
  using TFirstBrowser = std::function<CefRefPtr<CefBrowser>()>;
  static void setFirstBrowser(TFirstBrowser firstBrowser);
  static void show(MacScreenCameraManager& manager, CefRefPtr<CefBrowser> browser);

  // The program ends: the dialog and the sheet go unanswered, every modal run ends.
  static void closeForExit();

  // The open dialog and the permission sheet shown last, if any.
  static ScreenShareDialogController* openDialog();
  static std::optional<TPermissionAlert> permissionAlert();
  // Ends the permission sheet with a button.
  static void endPermissionAlert(size_t button);
  // Closes whatever is open (a new request, or the end of the process).
  static void closeAll();

  // Reads "ScreenShare" keys of quenth.cfg; tests put their own values in place.
  using TConfig = std::function<std::wstring(const std::wstring& section, const std::wstring& key)>;
  static void setConfigForTesting(TConfig config);
};
