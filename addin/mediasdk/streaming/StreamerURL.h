#pragma once

#include <cstdint>
#include <string>

namespace mediasdk {

// How a manifest URL is classified before a load.
enum ManifestUrlClass : int32_t {
    kUrlHttp = 0,
    kUrlHttps = 1,
    kUrlFtp = 2,
    kUrlLocalPath = 3,
    kUrlOther = 4,
};

int32_t classifyManifestUrl(const std::string& url);

// The URL with its host replaced when that host is exactly "localhost" (any letter case),
// keeping a port that followed it; empty when the URL names another host or has no authority.
std::string loopbackRetryUrl(const std::string& url);

// For an absolute URL (before any "?" it starts with "http:" or "https:" or holds ":\\" or
// ":/"), the text after its host part; any other URL itself. Compares URLs across hosts.
std::string urlPathKey(const std::string& url);

}  // namespace mediasdk
