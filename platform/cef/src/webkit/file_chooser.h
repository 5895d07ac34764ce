// A page's request for files (an <input type=file>), put to the client's dialog handler before
// WebKit shows a chooser of its own: the handler answers later through its callback, once, with
// paths or a cancel.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "include/cef_browser.h"
#include "include/cef_dialog_handler.h"

namespace cef_internal {

// What the page accepts, in the engine's three parallel lists: each filter (".png", "image/gif")
// with its extensions (".png"; none known for a MIME type) and its description (none given by
// pages).
struct AcceptedFiles {
  std::vector<CefString> filters;
  std::vector<CefString> extensions;
  std::vector<CefString> descriptions;
};
AcceptedFiles AcceptedFilesOf(WebKitFileChooserRequest* request);

// TRUE when the request is handled: answered by the client, or cancelled where nobody could
// answer WebKit's own chooser (the engine's private display). FALSE leaves it to WebKit.
gboolean RunFileChooser(WebKitFileChooserRequest* request, CefDialogHandler* handler, CefRefPtr<CefBrowser> browser);

}  // namespace cef_internal
