// Downloads a page starts, put to the client's download handler before WebKit writes anything:
// the handler names the file or asks for the participant's choice; a download it does not go on
// with is cancelled.
#pragma once

#include <functional>

#include <webkit2/webkit2.h>

#include "include/cef_browser.h"

namespace cef_internal {

// `find` gives the browser of a view (null for a view that is not a browser's any more).
void WatchDownloads(WebKitWebContext* context, std::function<CefRefPtr<CefBrowser>(WebKitWebView*)> find);

}  // namespace cef_internal
