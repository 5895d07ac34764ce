// The application object and the process entry points of the engine.
#pragma once

#include "include/cef_base.h"
#include "include/cef_browser_process_handler.h"
#include "include/cef_command_line.h"
#include "include/cef_render_process_handler.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

class CefSchemeRegistrar {
 public:
  virtual ~CefSchemeRegistrar() = default;
};

class CefResourceBundleHandler : public virtual CefBaseRefCounted {};

class CefApp : public virtual CefBaseRefCounted {
 public:
  // process_type is empty in the browser process and "renderer" in a renderer.
  virtual void OnBeforeCommandLineProcessing(const CefString& process_type, CefRefPtr<CefCommandLine> command_line) {}
  virtual void OnRegisterCustomSchemes(CefRawPtr<CefSchemeRegistrar> registrar) {}
  virtual CefRefPtr<CefResourceBundleHandler> GetResourceBundleHandler() { return nullptr; }
  virtual CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() { return nullptr; }
  virtual CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() { return nullptr; }
};

#pragma GCC diagnostic pop

// Runs a sub-process to its end and returns its exit code, or -1 at once in the browser process
// (no "type" switch). A renderer ("--type=renderer") runs until its browser process goes away or
// its last browser closes; other types end at once with 0.
int CefExecuteProcess(const CefMainArgs& args, CefRefPtr<CefApp> application, void* windows_sandbox_info);

// Browser process: sets up the UI thread's queue on the calling thread. OnContextInitialized
// runs as the first task of CefRunMessageLoop. False when called twice or in a sub-process.
bool CefInitialize(const CefMainArgs& args, const CefSettings& settings, CefRefPtr<CefApp> application,
                   void* windows_sandbox_info);
// Runs the UI thread's tasks until CefQuitMessageLoop.
void CefRunMessageLoop();
// Any thread.
void CefQuitMessageLoop();
// Runs the tasks that are due, without waiting.
void CefDoMessageLoopWork();
// Closes what is left (browsers, renderers), ends the layer's threads.
void CefShutdown();
