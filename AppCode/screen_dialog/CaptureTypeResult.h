// The selection dialog's answer to the page's renderer: the process message "captureType".
// A share sends all eight arguments, a cancel the first seven, a missing screen-recording
// permission the first five.
#pragma once

#include "include/cef_browser.h"

#include <vector>

struct TCaptureTypeResult {
  // NsQuenth::CaptureType values; kNoShare for a cancel or no permission.
  static constexpr int kNoShare = 5;
  static constexpr int kShareArguments = 8;
  static constexpr int kCancelArguments = 7;
  static constexpr int kNoPermissionArguments = 5;

  int captureType = kNoShare;
  std::vector<int> apps;     // one flag per application of the list
  std::vector<int> windows;  // one flag per window-list entry, displays first
  bool fullScreen = false;
  int display = 0;
  bool systemAudio = false;
  bool optimizeForVideo = false;
  bool pageCapture = false;
  int argumentCount = kShareArguments;

  static TCaptureTypeResult cancelled() { return {kNoShare, {}, {}, false, 0, false, false, false, kCancelArguments}; }
  static TCaptureTypeResult noPermission() {
    return {kNoShare, {}, {}, false, 0, false, false, false, kNoPermissionArguments};
  }

  // Sends it to the renderer through the browser's main frame; nothing without one.
  void send(CefRefPtr<CefBrowser> browser) const;
};
