#pragma once

#include <string>
#include <utility>
#include <vector>

namespace mediasdk {

// The request settings a player hands its streaming source, copied by value: the cookie header
// text, the six flags and the custom headers (each name with its values, in order).
struct RequestSettings {
    std::string cookieHeader;
    bool useCookieHeaderForAllRequests = false;
    bool forceNativeNetworking = false;
    bool readSetCookieHeader = false;
    bool useRedirectedUrl = false;
    bool keepAlive = false;
    bool useParentManifestQueryParameters = true;
    std::vector<std::pair<std::string, std::vector<std::string>>> customHeaders;
};

}  // namespace mediasdk
