// A small URL splitter for the schemes the layer handles: scheme://host[:port]/path?query#frag.
// Page URLs as the engine reads them (lower-cased scheme and host, default ports, the path and
// query); the RTMP library's connection URLs keep their text as written and their own rules.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace cef_internal {

struct ParsedUrl {
  std::string scheme;  // lower case
  std::string host;    // lower case, without brackets
  uint16_t port = 0;   // the scheme's default when not given
  std::string path;    // "/" when empty; query and fragment not included
  std::string query;   // without "?"
};

// nullopt for text without "scheme:", an empty host on http(s), a bad port, or a control
// character or blank in the URL.
std::optional<ParsedUrl> ParseUrl(const std::string& url);

// The origin of a document loaded from `url` as the web writes it: "scheme://host" with ":port"
// unless it is the scheme's default, for http and https; "null" for every other URL.
std::string WebOrigin(const std::string& url);

// A web URL (http, https, ws, wss) on a port that browsers never connect to (the fetch
// standard's bad ports: mail, file transfer, X11...). WebKit leaves such a load without a word.
bool IsBlockedPort(const std::string& url);

// Resolves a reference (a Location header, a script's src) against the URL of its document.
std::string ResolveUrl(const std::string& base, const std::string& reference);

}  // namespace cef_internal
