#include "core/Security/SecurityUrl.h"

#include <arpa/inet.h>

#include <cstring>

#include "core/URLRequest.h"

namespace {

constexpr const char* kLookThroughSchemes[] = {"pcast:", "feed:", "jar:", "mhtml:"};
constexpr const char* kMatchedSchemes[] = {"http://", "https://", "ftp://", "rtmp://"};

const char* Text(const char* text) { return text != nullptr ? text : ""; }

// The canonical text of an IP literal host ("[::1]" -> "::1"), or the host unchanged.
std::string CanonicalHost(const std::string& host) {
    std::string canonical;
    return CanonicalIpLiteral(host, false, &canonical) ? canonical : host;
}

bool IsIpLiteral(const std::string& host) {
    unsigned char address[sizeof(struct in6_addr)] = {};
    return inet_pton(AF_INET6, host.c_str(), address) == 1 || inet_pton(AF_INET, host.c_str(), address) == 1;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The text after any wrapper schemes that domain lookup looks through.
const char* SkipWrapperSchemes(const char* p) {
    for (bool stripped = true; stripped;) {
        stripped = false;
        p = SkipURLSpace(p);
        for (const char* wrapper : kLookThroughSchemes) {
            if (StartsWithIgnoringAsciiCase(p, wrapper)) {
                p += std::strlen(wrapper);
                stripped = true;
            }
        }
    }
    return p;
}

}  // namespace

bool UrlTextHasScheme(const std::string& text) {
    bool inBrackets = false;
    for (char c : text) {
        if (c == '[')
            inBrackets = true;
        else if (c == ']')
            inBrackets = false;
        else if (c == ':' && !inBrackets)
            return true;
    }
    return false;
}

bool CanonicalIpLiteral(const std::string& host, bool bracketV6, std::string* out) {
    const bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
    const std::string bare = bracketed ? host.substr(1, host.size() - 2) : host;
    unsigned char address[sizeof(struct in6_addr)] = {};
    char text[INET6_ADDRSTRLEN] = {};
    if (inet_pton(AF_INET6, bare.c_str(), address) == 1 && inet_ntop(AF_INET6, address, text, sizeof text)) {
        *out = bracketV6 ? "[" + std::string(text) + "]" : text;
        return true;
    }
    if (!bracketed && inet_pton(AF_INET, bare.c_str(), address) == 1 &&
        inet_ntop(AF_INET, address, text, sizeof text)) {
        *out = text;
        return true;
    }
    return false;
}

bool UrlStartsWithHttps(const char* text) { return StartsWithIgnoringAsciiCase(SkipURLSpace(Text(text)), "https:"); }

bool IsSecureUrlForDomains(const char* text) {
    const char* p = Text(text);
    bool sawBlob = false;
    for (;;) {
        p = SkipWrapperSchemes(p);
        if (!StartsWithIgnoringAsciiCase(p, "blob:")) break;
        p += std::strlen("blob:");
        sawBlob = true;
    }
    return StartsWithIgnoringAsciiCase(p, "https:") || (sawBlob && StartsWithIgnoringAsciiCase(p, "https%3a"));
}

bool IsFileUrlText(const char* text) {
    ParsedURL parsed;
    return parsed.Parse(SkipURLSpace(Text(text))) && parsed.kind == ParsedURL::kFile;
}

std::string FileUrlPath(const char* text) {
    ParsedURL parsed;
    if (!parsed.Parse(SkipURLSpace(Text(text))) || parsed.kind != ParsedURL::kFile) return "";
    const std::string& raw = parsed.path;
    const size_t end = raw.find_first_of("?#");
    std::string path;
    for (size_t i = 0; i < raw.size() && i < end; ++i) {
        if (raw[i] != '%') {
            path += raw[i];
            continue;
        }
        if (i + 2 >= raw.size()) return "";
        const int high = HexValue(raw[i + 1]), low = HexValue(raw[i + 2]);
        if (high < 0 || low < 0 || (high == 0 && low == 0)) return "";
        path += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return path;
}

std::string UrlDomainText(const char* text, bool exact) {
    ParsedURL parsed;
    if (!parsed.Parse(SkipURLSpace(Text(text))) || parsed.host.empty()) return "";
    const std::string host = CanonicalHost(parsed.host);
    if (exact || IsIpLiteral(host)) return host;
    size_t significant = host.size();
    while (significant > 0 && host[significant - 1] == '.') --significant;
    size_t dots = 0;
    for (size_t i = 0; i < significant; ++i) dots += host[i] == '.' ? 1 : 0;
    if (dots < 2) return host;
    return host.substr(host.find('.') + 1);
}

bool UrlMatchesDomainUrl(const char* text, const char* domainUrl, bool exact) {
    const char* p = SkipWrapperSchemes(Text(text));
    bool accepted = false;
    for (const char* scheme : kMatchedSchemes) accepted = accepted || StartsWithIgnoringAsciiCase(p, scheme);
    if (!accepted) {
        ParsedURL parsed;
        accepted = parsed.Parse(p) && parsed.kind == ParsedURL::kOtherWithHost;
    }
    if (!accepted) return false;
    const std::string mine = UrlDomainText(p, exact),
                      theirs = UrlDomainText(SkipWrapperSchemes(Text(domainUrl)), exact);
    return !mine.empty() && LowerAscii(mine) == LowerAscii(theirs);
}
