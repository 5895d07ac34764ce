// What the browser client uses of the screen-share manager: the selection dialog's inputs (allow
// and deny lists, disabled capture types, two option flags) and the capture source that reports to
// the meeting browser. The screen-share subsystem installs the dialog; until then showing it only
// records the request.
#pragma once

#include "include/cef_browser.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CQuenthApp;

class CScreenCamera {
 public:
  CScreenCamera(CQuenthApp* app, bool flagA, bool flagB) : app(app), flagA(flagA), flagB(flagB) {}
  virtual ~CScreenCamera() = default;

  CQuenthApp* app;
  bool flagA;
  bool flagB;
  // The meeting browser the capture reports to.
  CefRefPtr<CefBrowser> browser;
};

class MacScreenCameraManager {
 public:
  MacScreenCameraManager() = default;
  virtual ~MacScreenCameraManager() = default;
  MacScreenCameraManager(const MacScreenCameraManager&) = delete;
  MacScreenCameraManager& operator=(const MacScreenCameraManager&) = delete;

  void ClearApplicationWhitelist() { allowList.clear(); }
  void ClearApplicationBlacklist() { denyList.clear(); }
  // Types are only ever added.
  void AddDisabledCaptureTypes(int types) { disabledCaptureTypes |= types; }
  void ShowScreenSharingDialog(CefRefPtr<CefBrowser> browser);

  // Shows the selection dialog over the browser; installed by the screen-share subsystem.
  using DialogPresenter = std::function<void(MacScreenCameraManager&, CefRefPtr<CefBrowser>)>;
  static void setDialogPresenter(DialogPresenter presenter);

  std::unique_ptr<CScreenCamera> camera;
  bool optionFlag = false;
  // The engine-based capture path of the share dialog.
  bool useEngineCapture = false;
  std::vector<std::string> allowList;
  std::vector<std::string> denyList;
  int disabledCaptureTypes = 0;
};
