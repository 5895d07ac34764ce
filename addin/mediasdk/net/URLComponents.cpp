#include "mediasdk/net/URLComponents.h"

#include <string>

#include "mediasdk/net/URLText.h"

namespace mediasdk {

using namespace urltext;

namespace {

struct SchemeRow {
    const char* name;
    uint32_t id;
    bool secure;
    uint32_t port;
};

const SchemeRow kSchemes[] = {
    {"https", kSchemeHTTP, true, 443},
    {"http", kSchemeHTTP, false, 80},
    {"file", kSchemeFile, false, 0},
    {"app-storage", kSchemeAppStorage, false, 0},
    {"app", kSchemeApp, false, 0},
    {"ad", kSchemeAd, false, 0},
    {"udp", kSchemeUDP, false, 0},
    {"tcp", kSchemeTCP, false, 0},
    {"rtmps", kSchemeRTMPS, false, 443},
    {"rtmpe", kSchemeRTMPE, false, 1935},
    {"rtmpte", kSchemeRTMPTE, false, 80},
    {"rtmpt", kSchemeRTMPT, false, 80},
    {"rtmp", kSchemeRTMP, false, 1935},
    {"rtmfp", kSchemeRTMFP, false, 1935},
    {"javascript", kSchemeJavascript, false, 0},
    {"jar", kSchemeJar, false, 0},
    {"mailto", kSchemeMailto, false, 0},
};

const char* const kCanonicalNames[] = {"",      "",           "udp", "tcp",  "http",  "file",  "app",   "app-storage",
                                       "ad",    "javascript", "jar", "rtmp", "rtmpt", "rtmps", "rtmpe", "rtmpte",
                                       "rtmfp", "mailto"};

constexpr size_t kLongHost = 2048;

uint8_t foldLatin1(uint8_t b) { return (b >= 'A' && b <= 'Z') ? uint8_t(b + 32) : b; }

const SchemeRow* lookUpScheme(const std::string& text) {
    for (const SchemeRow& row : kSchemes) {
        const size_t n = std::char_traits<char>::length(row.name);
        if (text.size() < n) continue;
        bool match = true;
        for (size_t i = 0; i < n && match; ++i) match = foldLatin1(uint8_t(text[i])) == uint8_t(row.name[i]);
        if (match) return &row;
    }
    return nullptr;
}

bool isAuthorityScheme(uint32_t id) {
    switch (id) {
    case kSchemeHTTP:
    case kSchemeFile:
    case kSchemeApp:
    case kSchemeAppStorage:
    case kSchemeRTMP:
    case kSchemeRTMPT:
    case kSchemeRTMPS:
    case kSchemeRTMPE:
    case kSchemeRTMPTE:
    case kSchemeRTMFP: return true;
    default: return false;
    }
}

uint32_t writtenDefaultPort(uint32_t id, bool secure) {
    switch (id) {
    case kSchemeHTTP: return secure ? 443 : 80;
    case kSchemeRTMPS: return 443;
    case kSchemeRTMPT:
    case kSchemeRTMPTE: return 80;
    case kSchemeRTMP:
    case kSchemeRTMPE:
    case kSchemeRTMFP: return 1935;
    default: return 0;
    }
}

std::string trimmed(const std::string& s) {
    size_t a = 0, b = s.size();
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (a < b && space(s[a])) ++a;
    while (b > a && space(s[b - 1])) --b;
    return s.substr(a, b - a);
}

std::string toStd(const kernel::UTF8String& s) { return std::string(s.c_str(), s.length()); }
kernel::UTF8String toKernel(const std::string& s) { return kernel::UTF8String(s.size(), s.data()); }

}  // namespace

class URLParser {
public:
    static void parse(URLComponents& r, const std::string& given);

private:
    static std::string prepare(const std::string& given);
    static bool parseAbsolute(URLComponents& r, const std::string& p);
};

std::string URLParser::prepare(const std::string& given) {
    std::string text = trimmed(given);
    const SchemeRow* scheme = lookUpScheme(text);
    if (text.find('\\') != std::string::npos && !(scheme && scheme->id == kSchemeJavascript)) {
        const size_t stop = text.find_first_of("?#");
        const size_t head = stop == std::string::npos ? text.size() : stop;
        std::string rebuilt;
        for (size_t i = 0; i < head; ++i) {
            const uint8_t b = uint8_t(text[i]);
            appendLatin1(rebuilt, b == '\\' ? uint8_t('/') : b);
        }
        appendValidUTF8(rebuilt, text.data() + head, text.size() - head);
        text = trimmed(rebuilt);
        scheme = lookUpScheme(text);
    }
    bool high = false;
    for (char c : text) high |= uint8_t(c) >= 0x80;
    // mailto addresses are kept as they are; their non-ASCII bytes are escaped with the path.
    if (!high || (scheme && scheme->id == kSchemeMailto)) return text;
    const size_t colon = text.find(':');
    if (colon == std::string::npos || text.compare(colon + 1, 2, "//") != 0) return text;
    const size_t after = colon + 3;
    auto endFrom = [&](size_t from) {
        size_t i = from;
        while (i < text.size() && text[i] != ':' && !is(uint8_t(text[i]), kURLSegmentEnd)) ++i;
        return i;
    };
    size_t start = after;
    size_t end = endFrom(after);
    const size_t at = text.find('@', after);
    if (at != std::string::npos && at < end) {
        start = at + 1;
        end = endFrom(start);
    } else if (at != std::string::npos) {
        // The "@" may follow a password: the host starts after it when it ends the user part.
        size_t seg = after;
        while (seg < text.size() && !is(uint8_t(text[seg]), kURLSegmentEnd)) ++seg;
        if (at < seg) {
            start = at + 1;
            end = endFrom(start);
        }
    }
    const std::string candidate = text.substr(start, end - start);
    bool ascii = true;
    for (char c : candidate) ascii &= uint8_t(c) < 0x80;
    std::string out;
    appendValidUTF8(out, text.data(), start);
    if (candidate.size() > kLongHost || ascii) out += candidate;
    appendValidUTF8(out, text.data() + end, text.size() - end);
    return out;
}

void URLParser::parse(URLComponents& r, const std::string& given) {
    const std::string prepared = prepare(given);
    if (!parseAbsolute(r, prepared)) {
        const kernel::UTF8String keep = r.m_givenText;
        r = URLComponents();
        r.m_givenText = keep;
    }
}

bool URLParser::parseAbsolute(URLComponents& r, const std::string& p) {
    const size_t n = p.size();
    auto at = [&](size_t i) -> uint8_t { return i < n ? uint8_t(p[i]) : 0; };
    const SchemeRow* scheme = lookUpScheme(p);
    if (n == 0 || scheme == nullptr) return false;
    const size_t c = std::char_traits<char>::length(scheme->name);
    if (at(c) != ':') return false;
    const uint32_t id = scheme->id;

    bool hierarchical = false;
    bool hasAuthority = true;
    size_t a = c + 1;
    if (at(c + 1) == '/' && at(c + 2) == '/') {
        hierarchical = true;
        a = c + 3;
    } else {
        hierarchical = at(c + 1) == '/';
        if (id == kSchemeHTTP) {
            a = hierarchical ? c + 2 : c + 1;
        } else {
            hasAuthority = false;
            a = c + 1;
        }
    }

    size_t userEnd = a, passStart = a, passEnd = a, hostStart = a, hostEnd = a, portStart = a, portEnd = a;
    bool hasUserInfo = false, hasPortText = false;
    if (hasAuthority) {
        size_t i = a, firstColon = std::string::npos;
        while (i < n && is(at(i), kURLUserChar)) {
            if (at(i) == ':' && firstColon == std::string::npos) firstColon = i;
            ++i;
        }
        if (at(i) == '@') {
            hasUserInfo = true;
            userEnd = firstColon != std::string::npos ? firstColon : i;
            passStart = firstColon != std::string::npos ? firstColon + 1 : i;
            passEnd = i;
            hostStart = i + 1;
        } else if (at(i) == '[' || is(at(i), kURLSegmentEnd)) {
            hostStart = a;
        } else {
            return false;
        }
        size_t h = hostStart;
        if (at(h) == '[') {
            ++h;
            while (h < n && is(at(h), kURLBracketHostChar)) ++h;
            if (at(h) != ']') return false;
            hostEnd = h + 1;
        } else {
            while (h < n && is(at(h), kURLHostChar)) ++h;
            hostEnd = h;
        }
        portStart = portEnd = hostEnd;
        if (at(hostEnd) == ':') {
            hasPortText = true;
            portStart = hostEnd + 1;
            portEnd = portStart;
            while (portEnd < n && at(portEnd) >= '0' && at(portEnd) <= '9') ++portEnd;
        }
        if (!is(at(portEnd), kURLSegmentEnd)) return false;
        if (!hasUserInfo) userEnd = passStart = passEnd = a;
    }
    size_t pathStart = hasAuthority ? portEnd : c + 1;
    if (hasAuthority && portEnd == a && !isAuthorityScheme(id)) {
        hasAuthority = false;
        pathStart = c + 1;
    }

    std::string user = hasAuthority ? p.substr(a, userEnd - a) : "";
    std::string password = hasAuthority ? p.substr(passStart, passEnd - passStart) : "";
    std::string host = hasAuthority ? p.substr(hostStart, hostEnd - hostStart) : "";
    std::string portText = hasAuthority ? p.substr(portStart, portEnd - portStart) : "";
    const bool localhost = hasAuthority && p.compare(a, portEnd - a, "localhost") == 0 && portEnd - a == 9;

    size_t pathEnd = pathStart;
    while (pathEnd < n && p[pathEnd] != '?' && p[pathEnd] != '#') ++pathEnd;
    std::string path = p.substr(pathStart, pathEnd - pathStart);
    std::string query, fragment;
    bool hasFragment = false;
    size_t queryEnd = pathEnd;
    if (at(pathEnd) == '?') {
        while (queryEnd < n && p[queryEnd] != '#') ++queryEnd;
        query = p.substr(pathEnd, queryEnd - pathEnd);
    }
    if (queryEnd < n && p[queryEnd] == '#') {
        hasFragment = true;
        fragment = p.substr(queryEnd + 1);
    }

    if ((id == kSchemeApp || id == kSchemeAppStorage) && hasAuthority && portEnd > a) {
        if (!localhost) path = p.substr(a - 1, portEnd - (a - 1)) + path;
        user.clear();
        password.clear();
        host.clear();
        portText.clear();
        hasPortText = false;
        hierarchical = true;
    }
    bool driveLetter = false;
    if (id == kSchemeFile && hasAuthority && host.size() == 1 && hasPortText && portText.empty()) {
        driveLetter = true;
        path = host + ":" + path;
        host.clear();
        hasPortText = false;
    }
    (void)hasPortText;

    std::string out = kCanonicalNames[id];
    if (scheme->secure) out += 's';
    r.m_endOfScheme = int64_t(out.size());
    out += ':';
    const bool hostIsLocal = localhost && host == "localhost";
    bool writeAuthority;
    if (id == kSchemeFile) {
        out += "//";
        writeAuthority = !(path.empty() && (host.empty() || hostIsLocal));
    } else {
        writeAuthority = !(user.empty() && password.empty() && host.empty() && portText.empty());
        if (writeAuthority) out += "//";
    }
    r.m_port = scheme->port;
    r.m_secure = scheme->secure;
    r.m_scheme = id;
    if (writeAuthority) {
        r.m_startOfUser = int64_t(out.size());
        appendValidUTF8(out, user.data(), user.size());
        r.m_endOfUser = int64_t(out.size());
        if (!password.empty()) {
            out += ':';
            appendValidUTF8(out, password.data(), password.size());
        }
        r.m_endOfPassword = int64_t(out.size());
        if (!user.empty() || !password.empty()) out += '@';
        const bool skipHost = id == kSchemeFile && hostIsLocal && user.empty() && password.empty() && portText.empty();
        if (!skipHost) {
            if (id == kSchemeHTTP || id == kSchemeFile) {
                for (char ch : host) out += char(foldLatin1(uint8_t(ch)));
            } else {
                appendValidUTF8(out, host.data(), host.size());
            }
        }
        r.m_endOfHost = int64_t(out.size());
        if (!portText.empty()) {
            uint32_t value = 0;
            for (char d : portText) value = value * 10 + uint32_t(d - '0');
            r.m_port = value;
            const uint32_t def = writtenDefaultPort(id, scheme->secure);
            if (def == 0 || value != def) {
                out += ':';
                out += portText;
            }
        }
        r.m_endOfPort = int64_t(out.size());
    } else {
        const int64_t here = int64_t(out.size());
        r.m_startOfUser = r.m_endOfUser = r.m_endOfPassword = r.m_endOfHost = r.m_endOfPort = here;
    }
    if ((path.empty() && isAuthorityScheme(id)) || driveLetter) out += '/';
    if (!hierarchical) {
        escapeFragment(out, path);
    } else {
        const std::string cleaned = !path.empty() && path[0] == '/' ? removeDotSegments(path) : path;
        escapePath(out, cleaned);
    }
    r.m_endOfPath = int64_t(out.size());
    escapePath(out, query);
    r.m_endOfQuery = int64_t(out.size());
    if (hasFragment) {
        out += '#';
        escapeFragment(out, fragment);
    }
    r.m_endOfFragment = int64_t(out.size());
    if (id == kSchemeApp || id == kSchemeAppStorage) {
        const size_t slash = out.find('/', size_t(r.m_endOfScheme));
        const int64_t moved = slash == std::string::npos ? int64_t(out.size()) : int64_t(slash) + 1;
        r.m_startOfUser = r.m_endOfUser = r.m_endOfPassword = r.m_endOfHost = r.m_endOfPort = moved;
    }
    r.m_text = toKernel(out);
    r.m_valid = true;
    return true;
}

URLHandle URLComponents::create(const kernel::UTF8String& text) {
    auto* record = new URLComponents();
    record->m_givenText = text;
    URLParser::parse(*record, toStd(text));
    return URLHandle(record);
}

URLComponents* URLComponents::copy(const URLComponents& record) {
    auto* fresh = new URLComponents();
    fresh->assign(record);
    return fresh;
}

void URLComponents::assign(const URLComponents& other) {
    if (this == &other) return;
    *this = other;
}

URLHandle URLComponents::cloneHandle(const URLHandle& handle) {
    if (!handle) return URLHandle();
    return URLHandle(copy(*handle.get()));
}

kernel::UTF8String URLComponents::host() const {
    if (!m_valid) return kernel::UTF8String();
    const int64_t start = m_endOfPassword + (m_endOfPassword != m_startOfUser ? 1 : 0);
    if (m_endOfHost <= start) return kernel::UTF8String();
    return decodeEscapes(kernel::UTF8String(uint64_t(m_endOfHost - start), m_text.c_str() + start));
}

kernel::UTF8String URLComponents::decodeEscapes(const kernel::UTF8String& text) {
    const std::string s = toStd(text);
    const size_t n = s.size();
    auto hex = [](char ch) -> int {
        if (ch >= '0' && ch <= '9') return ch - '0';
        if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
        if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
        return -1;
    };
    auto escapeAt = [&](size_t i) { return i + 2 < n && s[i] == '%' && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0; };
    std::string out;
    size_t i = 0;
    while (i < n) {
        if (s[i] != '%' || !escapeAt(i)) {
            out += s[i++];
            continue;
        }
        // A run of escapes with at most two bytes of 0x40-0x7F between two of them.
        size_t j = i, runEnd = i;
        while (true) {
            if (escapeAt(j)) {
                j += 3;
                runEnd = j;
                continue;
            }
            size_t k = j, between = 0;
            while (k < n && between < 2 && uint8_t(s[k]) >= 0x40 && uint8_t(s[k]) <= 0x7F) {
                ++k;
                ++between;
            }
            if (between > 0 && escapeAt(k)) {
                j = k;
                continue;
            }
            break;
        }
        std::string decoded;
        for (size_t k = i; k < runEnd;) {
            if (escapeAt(k)) {
                const uint8_t value = uint8_t(hex(s[k + 1]) * 16 + hex(s[k + 2]));
                if (value != 0) appendLatin1(decoded, value);
                k += 3;
            } else {
                decoded += s[k++];
            }
        }
        out += decoded.empty() ? s.substr(i, runEnd - i) : decoded;
        i = runEnd;
    }
    return toKernel(out);
}

}  // namespace mediasdk
