// The engine on WebKitGTK in the browser process: GTK on the UI thread (the thread of
// CefInitialize), one web context for every browser, and the web process extension that carries
// the renderer's half (CefSettings::browser_subprocess_path names that module).
#pragma once

#include "include/cef_app.h"
#include "include/cef_browser.h"

namespace cef_internal {

// The backend CefInitialize starts: the engine of our own (the default) or WebKit. Set before
// CefInitialize.
void UseWebKitEngine(bool use);
bool WebKitEngineSelected();

bool WebKitInitialize(const CefMainArgs& args, const CefSettings& settings, CefRefPtr<CefApp> application);
// False when the WebKit engine does not run (the call is then not for it).
bool WebKitRunMessageLoop();
bool WebKitQuitMessageLoop();
bool WebKitDoMessageLoopWork();
bool WebKitShutdown();
// Whether the WebKit engine took the call; `created` is CreateBrowser's answer.
bool WebKitCreateBrowser(const CefWindowInfo& window_info, CefRefPtr<CefClient> client, const CefString& url,
                         bool& created);

}  // namespace cef_internal
