#include "mediasdk/streaming/StreamerURL.h"

#include <strings.h>

namespace mediasdk {

namespace {

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Index of the first "//" or "\\\\" (whichever comes first), npos when there is none.
size_t authorityMark(const std::string& url) {
    const size_t slashes = url.find("//");
    const size_t backslashes = url.find("\\\\");
    if (slashes == std::string::npos || (backslashes != std::string::npos && backslashes < slashes)) return backslashes;
    return slashes;
}

}  // namespace

int32_t classifyManifestUrl(const std::string& url) {
    if (startsWith(url, "http://") || startsWith(url, "HTTP://")) return kUrlHttp;
    if (startsWith(url, "https://") || startsWith(url, "HTTPS://")) return kUrlHttps;
    if (startsWith(url, "ftp://")) return kUrlFtp;
    const bool plain = url.find('%') == std::string::npos && url.find("//") == std::string::npos;
    const bool noColon = url.find(':') == std::string::npos;
    const bool driveLetter = url.size() >= 4 && url[1] == ':';
    if (plain && (noColon || driveLetter)) return kUrlLocalPath;
    return kUrlOther;
}

std::string loopbackRetryUrl(const std::string& url) {
    const size_t slashes = authorityMark(url);
    if (slashes == std::string::npos) return std::string();
    const size_t authority = slashes + 2;
    size_t end = url.find_first_of("/\\", authority);
    if (end == std::string::npos) end = url.size();
    // The host ends at a port, or at user information's end when there is some.
    size_t hostStart = authority;
    const size_t at = url.find('@', authority);
    if (at != std::string::npos && at < end) hostStart = at + 1;
    size_t hostEnd = url.find(':', hostStart);
    if (hostEnd == std::string::npos || hostEnd > end) hostEnd = end;
    static const char kLocalhost[] = "localhost";
    if (hostEnd - hostStart != sizeof(kLocalhost) - 1) return std::string();
    if (strncasecmp(url.c_str() + hostStart, kLocalhost, sizeof(kLocalhost) - 1) != 0) return std::string();
    return url.substr(0, hostStart) + "127.0.0.1" + url.substr(hostEnd);
}

std::string urlPathKey(const std::string& url) {
    const std::string beforeQuery = url.substr(0, url.find('?'));
    const bool absolute = startsWith(beforeQuery, "http:") || startsWith(beforeQuery, "https:") ||
                          beforeQuery.find(":\\") != std::string::npos || beforeQuery.find(":/") != std::string::npos;
    if (!absolute) return url;
    const size_t slashes = authorityMark(url);
    if (slashes == std::string::npos) return url;
    const size_t path = url.find_first_of("/\\", slashes + 2);
    return path == std::string::npos ? std::string() : url.substr(path);
}

}  // namespace mediasdk
