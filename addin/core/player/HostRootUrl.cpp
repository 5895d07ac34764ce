#include "core/player/HostRootUrl.h"

#include <cctype>
#include <strings.h>

#include "platform/PlayerTrace.h"

bool GetHostRootUrl(const std::string& url, std::string* root) {
    root->clear();
    size_t i = 0;
    while (i < url.size() && std::isalnum(static_cast<unsigned char>(url[i]))) ++i;
    const std::string scheme = url.substr(0, i);
    const bool web = strcasecmp(scheme.c_str(), "http") == 0 || strcasecmp(scheme.c_str(), "https") == 0;
    const size_t host = i + 3;
    size_t end = host;
    while (end < url.size() && url[end] != '/' && url[end] != '?' && url[end] != '#') ++end;
    if (!web || url.compare(i, 3, "://") != 0 || end == host) {
        PlayerTrace("GetHostRootUrl: only http and https URLs have a host root (expected for redirects only)\n");
        return false;
    }
    *root = url.substr(0, end) + "/";
    return true;
}
