#pragma once

#include "include/cef_base.h"

class CefBrowser;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

class CefDisplayHandler : public virtual CefBaseRefCounted {
 public:
  virtual void OnFullscreenModeChange(CefRefPtr<CefBrowser> browser, bool fullscreen) {}
  // Return true to keep the message from the engine's own console output.
  virtual bool OnConsoleMessage(CefRefPtr<CefBrowser> browser, cef_log_severity_t level, const CefString& message,
                                const CefString& source, int line) {
    return false;
  }
};

#pragma GCC diagnostic pop
