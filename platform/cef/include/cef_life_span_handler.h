#pragma once

#include "include/cef_base.h"

class CefBrowser;
class CefClient;
class CefFrame;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

class CefLifeSpanHandler : public virtual CefBaseRefCounted {
 public:
  // Return true to cancel the pop-up window. (This layer opens no pop-ups and never asks.)
  virtual bool OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString& target_url,
                             const CefString& target_frame_name, cef_window_open_disposition_t target_disposition,
                             bool user_gesture, CefWindowInfo& windowInfo, CefRefPtr<CefClient>& client,
                             CefBrowserSettings& settings, bool* no_javascript_access) {
    return false;
  }
  virtual void OnAfterCreated(CefRefPtr<CefBrowser> browser) {}
  // The first step of a close. The answer is not used: without a window the close goes on.
  virtual bool DoClose(CefRefPtr<CefBrowser> browser) { return false; }
  virtual void OnBeforeClose(CefRefPtr<CefBrowser> browser) {}
};

#pragma GCC diagnostic pop
