#pragma once

#include "include/cef_base.h"
#include "include/cef_command_line.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

class CefBrowserProcessHandler : public virtual CefBaseRefCounted {
 public:
  // On the UI thread, once, when the message loop starts.
  virtual void OnContextInitialized() {}
  // Before a renderer is started; switches appended here reach its command line.
  virtual void OnBeforeChildProcessLaunch(CefRefPtr<CefCommandLine> command_line) {}
  // Return true when the relaunch was handled by the application.
  virtual bool OnAlreadyRunningAppRelaunch(CefRefPtr<CefCommandLine> command_line, const CefString& current_directory) {
    return false;
  }
};

#pragma GCC diagnostic pop
