// Installs the native user interface's factories, so that the browser client gets real palettes,
// toasts and update dialogs; "Update" reports to the browser `firstBrowser` gives.
#pragma once

#include "include/cef_browser.h"

#include <functional>

void installNativeUiFactories(std::function<CefRefPtr<CefBrowser>()> firstBrowser);
