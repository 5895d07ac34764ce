#pragma once

#include <string>

// The host root of a web URL: its scheme, "://" and host (up to the first "/", "?" or "#"), then
// "/". False, with a trace line, for any other kind of URL.
bool GetHostRootUrl(const std::string& url, std::string* root);
