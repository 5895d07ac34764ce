// Which documents get the registered extensions. The renderer asks the filter once for each new
// document of a main frame, with the origin the engine loaded that document from, as the web
// writes origins ("http://127.0.0.1:8080", "https://host"; "null" for a document without a web
// origin of its own: about:, data:, blob:, file:). A document the filter refuses gets none of the
// extensions; frames inside a page never get them. Without a filter every main frame gets them.
#pragma once

#include <functional>
#include <string>

using CefExtensionOriginFilter = std::function<bool(const std::string& origin)>;

// On the renderer's main thread (in OnWebKitInitialized, before any page); false elsewhere, and in
// the browser process.
bool CefSetExtensionOriginFilter(CefExtensionOriginFilter filter);
