// The browser process's start: the loopback page server, engine initialisation, the message loop
// and shutdown. Without a display (DISPLAY and WAYLAND_DISPLAY unset) nobody can use the meeting
// window (the engine draws it on a private X server of its own), so the process closes its browsers once the first page has loaded and ends. SIGINT and
// SIGTERM close the browsers too, so that every start ends through the same clean shutdown.
#pragma once

#include "include/cef_app.h"

class CQuenthApp;

class CBrowserProcess {
 public:
  static int run(CefRefPtr<CQuenthApp> app, const CefMainArgs& mainArgs, CefRefPtr<CefCommandLine> commandLine);
  // The start page's files: <bundle>/Contents/Resources/www.
  static std::string pageRoot();
  // The renderer's half, the web process extension module inside the bundle.
  static std::string webExtensionPath();
  static bool hasDisplay();
};
