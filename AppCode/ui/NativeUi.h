// Installs the native user interface's factories, so that the browser client gets real palettes,
// toasts and update dialogs; "Update" reports to the browser `firstBrowser` gives. With
// `onScreen` (the participant's display, the WebKitGTK engine running) their windows show on it,
// modal dialogs block, and the pages' windows follow their models.
#pragma once

#include "include/cef_browser.h"

#include <functional>

void installNativeUiFactories(std::function<CefRefPtr<CefBrowser>()> firstBrowser, bool onScreen);
