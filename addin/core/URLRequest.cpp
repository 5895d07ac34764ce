#include "core/URLRequest.h"

#include <cctype>
#include <cstdlib>

std::string LowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool StartsWithIgnoringAsciiCase(const char* text, const char* lowerPrefix) {
    for (; *lowerPrefix != 0; ++text, ++lowerPrefix) {
        char c = *text;
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != *lowerPrefix) return false;
    }
    return true;
}

const char* SkipURLSpace(const char* text) {
    while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n') ++text;
    return text;
}

namespace {

int32_t KindOfScheme(const std::string& scheme, bool hasHost) {
    if (scheme == "http" || scheme == "https") return ParsedURL::kHttp;
    if (scheme == "ftp") return ParsedURL::kFtp;
    if (scheme == "file") return ParsedURL::kFile;
    if (scheme == "rtmp" || scheme == "rtmps" || scheme == "rtmpt" || scheme == "rtmpe" || scheme == "rtmpte")
        return ParsedURL::kRtmp;
    return hasHost ? ParsedURL::kOtherWithHost : -1;
}

}  // namespace

std::string ParsedURL::Resolve(const std::string& url, const char* base) {
    ParsedURL parsed;
    if (parsed.Parse(url.c_str())) return url;
    const std::string b = base != nullptr ? base : "";
    const size_t authority = b.find("://");
    if (b.empty() || authority == std::string::npos || url.empty()) return {};
    const size_t pathStart = b.find('/', authority + 3);
    if (url[0] == '/') return (pathStart == std::string::npos ? b : b.substr(0, pathStart)) + url;
    if (pathStart == std::string::npos) return b + "/" + url;
    const size_t query = b.find_first_of("?#", pathStart);
    const std::string path = b.substr(0, query);
    return path.substr(0, path.rfind('/') + 1) + url;
}

bool ParsedURL::HasScheme(const std::string& text) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    for (size_t i = 0; i < colon; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

bool ParsedURL::Parse(const char* text) {
    *this = ParsedURL();
    if (text == nullptr) return false;
    const std::string url(text);
    if (!HasScheme(url)) return false;
    const size_t colon = url.find(':');
    scheme = LowerAscii(url.substr(0, colon));
    size_t at = colon + 1;
    const bool hasAuthority = url.compare(at, 2, "//") == 0;
    if (hasAuthority) {
        at += 2;
        size_t end = url.find_first_of("/?#", at);
        if (end == std::string::npos) end = url.size();
        std::string authority = url.substr(at, end - at);
        const size_t userEnd = authority.rfind('@');
        if (userEnd != std::string::npos) authority.erase(0, userEnd + 1);
        size_t portAt = std::string::npos;
        if (!authority.empty() && authority[0] == '[') {
            const size_t close = authority.find(']');
            if (close == std::string::npos) return false;
            if (close + 1 < authority.size() && authority[close + 1] == ':') portAt = close + 1;
        } else {
            portAt = authority.rfind(':');
        }
        if (portAt != std::string::npos) {
            const std::string digits = authority.substr(portAt + 1);
            if (digits.size() > 5) return false;
            for (char c : digits)
                if (!std::isdigit(static_cast<unsigned char>(c))) return false;
            port = digits.empty() ? 0 : std::atoi(digits.c_str());
            if (port > 65535) return false;
            authority.erase(portAt);
        }
        host = LowerAscii(authority);
        at = end;
    }
    path = url.substr(at);
    kind = KindOfScheme(scheme, !host.empty());
    return kind >= 0;
}
