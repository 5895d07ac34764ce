#pragma once

#include "include/cef_base.h"
#include "include/cef_browser.h"
#include "include/cef_frame.h"
#include "include/cef_process_message.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

class CefRenderProcessHandler : public virtual CefBaseRefCounted {
 public:
  // On the renderer's main thread, once, before any page; extensions are registered here.
  virtual void OnWebKitInitialized() {}
  // A message from the browser process, on the renderer's main thread. Return true when handled.
  virtual bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                        cef_process_id_t source_process, CefRefPtr<CefProcessMessage> message) {
    return false;
  }
};

#pragma GCC diagnostic pop
