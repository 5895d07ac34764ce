// The native window that shows a browser, where the engine has one: its title and the size of
// its content area (the window system's frame comes on top of it).
#pragma once

#include "include/cef_browser.h"

// From any thread of the browser process; the window changes on the UI thread, at once when
// called there, else soon after. False when the engine has no window for `browser` (the engine
// of our own, a browser of another process, a closed browser) or the size is not positive.
bool CefSetBrowserWindowTitle(CefRefPtr<CefBrowser> browser, const CefString& title);
bool CefSetBrowserWindowContentSize(CefRefPtr<CefBrowser> browser, int width, int height);
