// WebKit's context menu as the engine's menu model: the client's context-menu handler sees the
// page's menu as command ids (separators -1) and whatever it removes does not show.
#pragma once

#include <webkit2/webkit2.h>

#include "include/cef_browser.h"
#include "include/cef_context_menu_handler.h"

namespace cef_internal {

// The engine's command id of a WebKit menu action; kUnnamedMenuCommand for the actions the
// engine's ids do not name (they stay unless the handler removes them by index).
inline constexpr int kUnnamedMenuCommand = 0;
inline constexpr int kMenuSeparator = -1;
int ContextMenuCommandId(WebKitContextMenuAction action);

void TrimContextMenu(WebKitContextMenu* menu, CefContextMenuHandler& handler, CefRefPtr<CefBrowser> browser,
                     CefRefPtr<CefFrame> frame, WebKitHitTestResult* hit);

}  // namespace cef_internal
