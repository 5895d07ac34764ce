#include "core/SecurityPolicy/PolicyFile.h"

#include <arpa/inet.h>
#include <strings.h>

#include <cstring>

#include "core/XMLParser.h"
#include "core/XMLScan.h"
#include "platform/PlayerTrace.h"

namespace {

// The tokenizer mode policy documents are read in.
constexpr int kPolicyContentVersion = 6;
constexpr int32_t kFirstUnprivilegedPort = 1024;
constexpr int32_t kMaxPort = 65535;

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool EqualNoCase(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

bool EndsWithNoCase(const std::string& text, const std::string& suffix) {
    if (suffix.size() > text.size()) return false;
    return strcasecmp(text.c_str() + (text.size() - suffix.size()), suffix.c_str()) == 0;
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    return strncasecmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

// A first text token of nothing but a byte-order mark and white space is no content.
bool IsSkippableLeadingMark(const char* text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    size_t skip = 0;
    if (bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
        skip = 3;
    else if ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))
        skip = 2;
    else
        return false;
    for (const unsigned char* p = bytes + skip; *p != 0; ++p)
        if (!XMLScan::IsWhite(*p)) return false;
    return true;
}

int32_t KindOfUrl(const std::string& url) {
    struct Scheme {
        const char* prefix;
        int32_t kind;
    };
    static constexpr Scheme kSchemes[] = {
        {"http://", PolicyFile::kHttp},        {"https://", PolicyFile::kHttps},         {"ftp://", PolicyFile::kFtp},
        {"xmlsocket://", PolicyFile::kSocket}, {"tlssocket://", PolicyFile::kTlsSocket},
    };
    for (const Scheme& scheme : kSchemes)
        if (StartsWithNoCase(url, scheme.prefix)) return scheme.kind;
    return PolicyFile::kUnsupported;
}

// The port a URL names, or the scheme's default; 0 when none can be told.
int32_t PortOfUrl(const std::string& url, int32_t kind) {
    const size_t start = url.find("://");
    if (start == std::string::npos) return 0;
    size_t hostEnd = url.find_first_of("/?#", start + 3);
    if (hostEnd == std::string::npos) hostEnd = url.size();
    const std::string host = url.substr(start + 3, hostEnd - start - 3);
    const size_t close = host.rfind(']');
    const size_t colon = host.rfind(':');
    if (colon != std::string::npos && (close == std::string::npos || colon > close)) {
        int32_t port = 0;
        size_t digits = 0;
        for (size_t i = colon + 1; i < host.size(); ++i, ++digits) {
            if (!IsDigit(host[i]) || digits >= 5) return 0;
            port = port * 10 + (host[i] - '0');
        }
        return digits > 0 && port <= kMaxPort ? port : 0;
    }
    switch (kind) {
    case PolicyFile::kHttp: return 80;
    case PolicyFile::kHttps: return 443;
    case PolicyFile::kFtp: return 21;
    default: return 0;
    }
}

// Loopback and link-local peers are local interfaces without asking anyone.
bool IsLoopbackOrLinkLocal(const std::string& address) {
    in_addr v4{};
    if (inet_pton(AF_INET, address.c_str(), &v4) == 1) {
        const uint32_t host = ntohl(v4.s_addr);
        return host == 0x7F000001u || (host & 0xFFFF0000u) == 0xA9FE0000u;
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, address.c_str(), &v6) == 1) {
        static const in6_addr kLoopback = IN6ADDR_LOOPBACK_INIT;
        if (std::memcmp(&v6, &kLoopback, sizeof v6) == 0) return true;
        return v6.s6_addr[0] == 0xFE && (v6.s6_addr[1] & 0xC0) == 0x80;
    }
    return false;
}

bool IsPolicyContentType(const std::string& type) {
    return EqualNoCase(type, "text/x-cross-domain-policy") || EqualNoCase(type, "text/cross-domain-policy");
}

}  // namespace

PolicyFile::PolicyFile(const char* url, PolicyServerMeta* server) : m_server(server), m_url(url != nullptr ? url : "") {
    ZORVEL_ASSERT(server != nullptr);
    m_kind = KindOfUrl(m_url);
    m_finalUrl = m_url;
    m_finalKind = m_kind;
    m_port = PortOfUrl(m_url, m_kind);
}

void PolicyFile::SetFinalUrl(const char* url) {
    m_finalUrl = url != nullptr ? url : "";
    m_finalKind = KindOfUrl(m_finalUrl);
    if (m_finalKind == kUnsupported) m_finalKind = m_kind;
}

void PolicyFile::SetContentType(const char* type) {
    m_contentType = type != nullptr ? type : "";
    const size_t parameters = m_contentType.find(';');
    if (parameters != std::string::npos) m_contentType.resize(parameters);
    while (!m_contentType.empty() && (m_contentType.back() == ' ' || m_contentType.back() == '\t'))
        m_contentType.pop_back();
}

bool PolicyFile::Parse(const char* text) {
    m_accessRules.clear();
    m_headerRules.clear();
    m_tlsRequested = false;
    XMLParser parser{};
    parser.SetInput(const_cast<char*>(text != nullptr ? text : ""), kPolicyContentVersion, false, true, true);
    const bool valid = ParseDocument(&parser);
    parser.FreeInput();
    if (!valid) {
        m_accessRules.clear();
        m_headerRules.clear();
    }
    m_state = valid ? kReady : kIgnored;
    return valid;
}

bool PolicyFile::ParseDocument(XMLParser* parser) {
    XMLToken token;
    XMLParser::ResetToken(&token);
    bool seenRoot = false;
    bool inRoot = false;
    bool inAccess = false;
    bool inHeaders = false;
    bool siteControlSeen = false;
    bool firstToken = true;
    bool error = false;
    int code;
    while (!error && (code = parser->GetNext(&token, kStandardXMLEntities)) == XMLScan::kToken) {
        const bool first = firstToken;
        firstToken = false;
        switch (token.type) {
        case XMLScan::kText:
            if (!(first && IsSkippableLeadingMark(token.text))) error = true;
            break;
        case XMLScan::kCDATA: error = true; break;
        case XMLScan::kDeclaration:
        case XMLScan::kDoctype:
            if (seenRoot) error = true;
            break;
        case XMLScan::kElement: {
            const std::string name = token.text;
            const bool inRule = inAccess || inHeaders;
            if (!seenRoot) {
                if (name != "cross-domain-policy") {
                    error = true;
                    break;
                }
                seenRoot = true;
                inRoot = token.empty == 0;
            } else if (!inRoot) {
                error = true;  // nothing may follow the root
            } else if (name == "cross-domain-policy") {
                error = true;
            } else if (name == "/cross-domain-policy") {
                inRoot = false;
            } else if (name == "site-control") {
                if (token.empty == 0 || inRule || siteControlSeen) {
                    error = true;
                    break;
                }
                siteControlSeen = true;
                ApplySiteControl(token.GetAttribute("permitted-cross-domain-policies"));
            } else if (name == "allow-access-from" || name == "allow-http-request-headers-from") {
                if (inRule) {
                    error = true;
                    break;
                }
                const bool access = name == "allow-access-from";
                AddRule(access ? kAccessRule : kHeaderRule, token.GetAttribute("domain"), token.GetAttribute("secure"),
                        access ? nullptr : token.GetAttribute("headers"),
                        access ? token.GetAttribute("to-ports") : nullptr);
                if (token.empty == 0) (access ? inAccess : inHeaders) = true;
            } else if (name == "/allow-access-from") {
                if (!inAccess) error = true;
                inAccess = false;
            } else if (name == "/allow-http-request-headers-from") {
                if (!inHeaders) error = true;
                inHeaders = false;
            } else if (name == "tls-required" && m_kind == kSocket) {
                // The manager asks the same host again over TLS; this answer counts for nothing.
                m_tlsRequested = true;
                error = true;
            } else if (name.empty() || name[0] == '/') {
                error = true;
            } else if (token.empty == 0) {
                if (!SkipElement(parser, &token, name)) error = true;
            }
            break;
        }
        default: error = true; break;
        }
    }
    if (!error && code != XMLScan::kEnd) error = true;  // a tokenizer error
    XMLParser::ClearToken(&token);
    return !error && seenRoot && !inRoot && !inAccess && !inHeaders;
}

// Skips the content of an unknown element up to its matching end tag; false when the document
// breaks off or nests wrongly.
bool PolicyFile::SkipElement(XMLParser* parser, XMLToken* token, const std::string& name) {
    std::vector<std::string> open{name};
    while (!open.empty()) {
        if (parser->GetNext(token, kStandardXMLEntities) != XMLScan::kToken) return false;
        if (token->type == XMLScan::kText || token->type == XMLScan::kCDATA) continue;
        if (token->type != XMLScan::kElement) return false;
        const char* tag = token->text;
        if (tag[0] == '/') {
            if (open.back() != tag + 1) return false;
            open.pop_back();
        } else if (token->empty == 0) {
            open.emplace_back(tag);
        }
    }
    return true;
}

bool PolicyFile::IsPolicyDocument(const char* text) {
    if (text == nullptr) return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    if (bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
        bytes += 3;
    else if ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))
        bytes += 2;
    while (XMLScan::IsWhite(*bytes)) ++bytes;
    if (*bytes == 0) return true;  // nothing to tell by yet
    if (*bytes != '<') return false;
    XMLParser parser{};
    parser.SetInput(const_cast<char*>(reinterpret_cast<const char*>(bytes)), kPolicyContentVersion, false, true, true);
    XMLToken token;
    XMLParser::ResetToken(&token);
    bool answer = true;
    while (parser.GetNext(&token, kStandardXMLEntities) == XMLScan::kToken) {
        if (token.type == XMLScan::kText || token.type == XMLScan::kCDATA) {
            answer = false;
            break;
        }
        if (token.type == XMLScan::kElement) {
            answer = std::strcmp(token.text, "cross-domain-policy") == 0;
            break;
        }
    }
    XMLParser::ClearToken(&token);
    parser.FreeInput();
    return answer;
}

bool PolicyFile::DefaultInsecureOk() const {
    if (isSocket()) return true;
    return m_finalKind != kHttps;
}

bool PolicyFile::AddRule(int32_t kind, const char* domain, const char* secure, const char* headers,
                         const char* toPorts) {
    if (domain == nullptr) return false;
    bool insecureOk = DefaultInsecureOk();
    if (secure != nullptr && strcasecmp(secure, "default") != 0) {
        bool explicitValue;
        if (strcasecmp(secure, "true") == 0)
            explicitValue = false;
        else if (strcasecmp(secure, "false") == 0)
            explicitValue = true;
        else
            return false;
        // Plain http and ftp files cannot promise anything about secure requesters.
        if (m_finalKind != kHttp && m_finalKind != kFtp) insecureOk = explicitValue;
        if (isSocket() && !m_address.empty() && !IsLoopbackOrLinkLocal(m_address))
            PlayerTrace("WARNING: PolicyFileManager::IsLocalInterface: cannot init NetworkDetector!\n");
    }
    PolicyRule rule;
    rule.insecureOk = insecureOk;
    if (kind == kHeaderRule && !ParseHeaderList(headers, &rule.headers)) return false;
    if (isSocket() && !ParsePortList(toPorts, m_port, &rule.ports)) return false;
    if (!CanonicalDomainPattern(domain, &rule.domain)) return false;
    (kind == kHeaderRule ? m_headerRules : m_accessRules).push_back(std::move(rule));
    return true;
}

namespace {

constexpr size_t kMaxCoveredSegments = 98;

// "%2e" and "%2f" (either case) as "." and "/".
std::string DecodeDotsAndSlashes(const std::string& url) {
    std::string out;
    for (size_t i = 0; i < url.size(); ++i) {
        if (url[i] == '%' && i + 2 < url.size() && url[i + 1] == '2') {
            const char c = static_cast<char>(url[i + 2] | 0x20);
            if (c == 'e' || c == 'f') {
                out.push_back(c == 'e' ? '.' : '/');
                i += 2;
                continue;
            }
        }
        out.push_back(url[i]);
    }
    return out;
}

// The URL with an explicit default port dropped (":80" for http, ":443" for https).
std::string WithoutDefaultPort(const std::string& url) {
    const size_t start = url.find("://");
    if (start == std::string::npos) return url;
    size_t hostEnd = url.find('/', start + 3);
    if (hostEnd == std::string::npos) hostEnd = url.size();
    const std::string authority = url.substr(start + 3, hostEnd - start - 3);
    const char* port = StartsWithNoCase(url, "http://") ? ":80" : StartsWithNoCase(url, "https://") ? ":443" : nullptr;
    if (port == nullptr || authority.size() <= std::strlen(port) ||
        authority.compare(authority.size() - std::strlen(port), std::string::npos, port) != 0)
        return url;
    return url.substr(0, hostEnd - std::strlen(port)) + url.substr(hostEnd);
}

}  // namespace

std::string PolicyFile::PolicyScope(const std::string& url) {
    const std::string decoded = DecodeDotsAndSlashes(url);
    const size_t start = decoded.find("://");
    const size_t from = start == std::string::npos ? 0 : start + 3;
    size_t stop = decoded.find_first_of("?#", from);
    if (stop == std::string::npos) stop = decoded.size();
    const size_t slash = decoded.rfind('/', stop == 0 ? 0 : stop - 1);
    if (slash == std::string::npos || slash < from) return WithoutDefaultPort(decoded.substr(0, stop)) + "/";
    return WithoutDefaultPort(decoded.substr(0, slash + 1));
}

std::string PolicyFile::Scope() const {
    if (!isSocket()) return PolicyScope(m_finalUrl);
    const size_t start = m_url.find("://") + 3;
    size_t end = m_url.rfind(':');
    if (end == std::string::npos || end < start) end = m_url.size();
    return "xmlsocket://" + m_url.substr(start, end - start);
}

bool PolicyFile::Covers(const std::string& target) const {
    const std::string decoded = DecodeDotsAndSlashes(target);
    const size_t start = decoded.find("://");
    if (start == std::string::npos) return false;
    size_t pathStart = decoded.find('/', start + 3);
    size_t stop = decoded.find_first_of("?#", start + 3);
    if (stop == std::string::npos) stop = decoded.size();
    if (pathStart == std::string::npos || pathStart > stop) pathStart = stop;
    std::vector<std::string> segments;
    size_t count = 0;
    for (size_t at = pathStart; at < stop;) {
        size_t end = decoded.find('/', at + 1);
        if (end == std::string::npos || end > stop) end = stop;
        const std::string segment = decoded.substr(at + 1, end - at - 1);
        if (++count > kMaxCoveredSegments) return false;
        if (segment == "..") {
            if (segments.empty()) return false;
            segments.pop_back();
        } else if (segment != ".") {
            segments.push_back(segment);
        }
        at = end;
    }
    std::string resolved = WithoutDefaultPort(decoded.substr(0, pathStart));
    for (const std::string& segment : segments) resolved += "/" + segment;
    resolved += "/";
    std::string scope = Scope();
    if (!isSocket()) return StartsWithNoCase(resolved, scope.c_str());
    // A socket file's scope is a host: it must end where the target's host ends, or a.com's
    // policy would speak for a.company too.
    auto coversHost = [&resolved](const std::string& host) {
        return StartsWithNoCase(resolved, host.c_str()) && resolved.size() > host.size() &&
               (resolved[host.size()] == ':' || resolved[host.size()] == '/');
    };
    if (coversHost(scope)) return true;
    scope.replace(0, std::strlen("xmlsocket"), "tlssocket");
    return coversHost(scope);
}

bool PolicyFile::ParseHeaderList(const char* text, std::vector<std::string>* out) {
    out->clear();
    if (text == nullptr) return false;
    if (std::strcmp(text, "*") == 0) {
        out->emplace_back("*");
        return true;
    }
    const char* p = text;
    for (;;) {
        const char* start = p;
        while (*p > 0x20 && *p < 0x7F && *p != '*' && *p != ',' && *p != ':') ++p;
        if (p == start) return false;
        if (*p == '*') ++p;
        out->emplace_back(start, p);
        if (*p == 0) return true;
        if (*p != ',') return false;
        ++p;
    }
}

bool PolicyFile::ParsePortList(const char* text, int32_t servedPort, std::vector<PolicyPortRange>* out) {
    out->clear();
    if (text == nullptr) return false;
    if (std::strcmp(text, "*") == 0) {
        out->push_back({true, 0, 0});
        return true;
    }
    // Reads a decimal port; values past the port range saturate so that they are dropped below.
    auto readPort = [](const char*& p, int32_t* value) {
        if (!IsDigit(*p)) return false;
        int64_t number = 0;
        while (IsDigit(*p)) {
            if (number <= kMaxPort) number = number * 10 + (*p - '0');
            ++p;
        }
        *value = static_cast<int32_t>(number > kMaxPort ? kMaxPort + 1 : number);
        return true;
    };
    const char* p = text;
    for (;;) {
        PolicyPortRange range;
        if (!readPort(p, &range.from)) return false;
        range.to = range.from;
        if (*p == '-') {
            ++p;
            if (!readPort(p, &range.to)) return false;
        }
        if (*p != 0 && *p != ',') return false;
        bool keep = range.from != 0 && range.from <= kMaxPort && range.to <= kMaxPort && range.to >= range.from;
        if (keep && servedPort >= kFirstUnprivilegedPort) {
            if (range.to < kFirstUnprivilegedPort)
                keep = false;
            else if (range.from < kFirstUnprivilegedPort)
                range.from = kFirstUnprivilegedPort;
        }
        if (keep) out->push_back(range);
        if (*p == 0) break;
        ++p;
    }
    return !out->empty();
}

bool PolicyFile::IsValidHostName(const char* text) {
    const size_t length = std::strlen(text);
    if (length == 0 || text[0] == '[' || text[length - 1] == ']') return false;
    if (text[0] == '.' || text[length - 1] == '.') return false;
    bool letter = false;
    for (size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (c == ':' || (c == '.' && text[i + 1] == '.')) return false;
        if (IsAsciiLetter(c) || c == '-') letter = true;
    }
    return letter;
}

bool PolicyFile::CanonicalDomainPattern(const char* text, std::string* out) {
    if (std::strcmp(text, "*") == 0 || (text[0] == '*' && text[1] == '.' && IsValidHostName(text + 2)) ||
        IsValidHostName(text)) {
        *out = text;
        return true;
    }
    std::string literal = text;
    if (literal.size() >= 2 && literal.front() == '[' && literal.back() == ']')
        literal = literal.substr(1, literal.size() - 2);
    char canonical[INET6_ADDRSTRLEN];
    in6_addr v6{};
    if (inet_pton(AF_INET6, literal.c_str(), &v6) == 1 && inet_ntop(AF_INET6, &v6, canonical, sizeof canonical)) {
        *out = canonical;
        return true;
    }
    in_addr v4{};
    if (inet_pton(AF_INET, text, &v4) == 1 && inet_ntop(AF_INET, &v4, canonical, sizeof canonical)) {
        *out = canonical;
        return true;
    }
    return false;
}

bool PolicyFile::DomainMatches(const std::string& pattern, const char* requester) {
    if (pattern == "*") return true;
    if (std::strcmp(requester, "*") == 0) return false;  // local-with-network content: only "*" admits it
    if (pattern.size() >= 2 && pattern[0] == '*' && pattern[1] == '.') {
        const std::string suffix = pattern.substr(1);  // ".name"
        const std::string domain = requester;
        return EqualNoCase(domain, suffix.c_str() + 1) || EndsWithNoCase(domain, suffix);
    }
    return strcasecmp(pattern.c_str(), requester) == 0;
}

bool PolicyFile::HeaderMatches(const std::string& pattern, const std::string& name) {
    if (pattern == "*") return true;
    if (!pattern.empty() && pattern.back() == '*')
        return name.size() >= pattern.size() - 1 && strncasecmp(name.c_str(), pattern.c_str(), pattern.size() - 1) == 0;
    return strcasecmp(pattern.c_str(), name.c_str()) == 0;
}

bool PolicyFile::Allows(int32_t kind, const char* requesterDomain, bool requesterNotSecure,
                        const std::vector<std::string>* headers, int32_t port) const {
    if (m_state != kReady) {
        ZORVEL_ASSERT_FAILED();
        return false;
    }
    if (requesterDomain == nullptr) return false;
    if (port != 0) {
        if (!isSocket()) {
            ZORVEL_ASSERT_FAILED();
            return false;
        }
        if (port < kFirstUnprivilegedPort && m_port >= kFirstUnprivilegedPort) return false;
    }
    for (const PolicyRule& rule : kind == kHeaderRule ? m_headerRules : m_accessRules) {
        if (requesterNotSecure && !rule.insecureOk) continue;
        if (port != 0) {
            bool portAllowed = false;
            for (const PolicyPortRange& range : rule.ports) portAllowed = portAllowed || range.Contains(port);
            if (!portAllowed) continue;
        }
        if (headers != nullptr) {
            bool all = true;
            for (const std::string& name : *headers) {
                bool one = false;
                for (const std::string& pattern : rule.headers) one = one || HeaderMatches(pattern, name);
                all = all && one;
            }
            if (!all) continue;
        }
        if (DomainMatches(rule.domain, requesterDomain)) return true;
    }
    return false;
}

int32_t* PolicyFile::MetaPolicyField() { return isSocket() ? &m_server->socketMetaPolicy : &m_server->urlMetaPolicy; }

int32_t* PolicyFile::MetaSourceField() { return isSocket() ? &m_server->socketMetaSource : &m_server->urlMetaSource; }

void PolicyFile::ApplySiteControl(const char* value) {
    if (!m_isMaster || value == nullptr || m_server == nullptr) return;
    int32_t policy = MetaPolicyFromName(value, false);
    if (policy == kMetaPolicyByContentType && m_kind != kHttp && m_kind != kHttps) policy = kMetaPolicyUnknown;
    if (policy == kMetaPolicyByFtpFilename && m_kind != kFtp) policy = kMetaPolicyUnknown;
    if (policy == kMetaPolicyUnknown) return;
    int32_t* source = MetaSourceField();
    if (*source == kMetaSourceUnknown) {
        *MetaPolicyField() = policy;
        *source = kMetaSourceSiteControl;
    } else if (*source != kMetaSourceNoHeaders && *source != kMetaSourceHeader) {
        ZORVEL_ASSERT_FAILED();
    }
}

bool PolicyFile::ApplyMetaPolicyHeader(const char* value) {
    if (value == nullptr || m_server == nullptr) return false;
    bool noneThisResponse = false;
    int32_t candidate = kMetaPolicyUnknown;
    const char* p = value;
    while (*p != 0) {
        while (*p == ' ' || *p == '\t' || *p == ',') ++p;
        if (*p == 0) break;
        const char* start = p;
        while (*p != 0 && *p != ',') ++p;
        const std::string item(start, p);
        if (EqualNoCase(item, "none-this-response")) {
            noneThisResponse = true;
            continue;
        }
        const int32_t policy = MetaPolicyFromName(item.c_str(), true);
        if (policy == kMetaPolicyByFtpFilename || policy == kMetaPolicyUnknown) continue;
        if (policy > candidate) candidate = policy;
    }
    if (candidate != kMetaPolicyUnknown) {
        const bool keep = m_server->urlMetaSource == kMetaSourceHeader && m_server->urlMetaPolicy > candidate;
        if (!keep) {
            m_server->urlMetaPolicy = candidate;
            m_server->urlMetaSource = kMetaSourceHeader;
        }
    }
    return noneThisResponse;
}

// The value of a header line of that name (ASCII case ignored), or false.
static bool FindHeader(const char* headers, const char* name, std::string* value) {
    const size_t nameLength = std::strlen(name);
    for (const char* line = headers; *line != 0;) {
        const char* end = line;
        while (*end != 0 && *end != '\n') ++end;
        if (static_cast<size_t>(end - line) > nameLength && strncasecmp(line, name, nameLength) == 0 &&
            line[nameLength] == ':') {
            const char* start = line + nameLength + 1;
            while (start < end && (*start == ' ' || *start == '\t')) ++start;
            const char* stop = end;
            while (stop > start && (stop[-1] == '\r' || stop[-1] == ' ' || stop[-1] == '\t')) --stop;
            value->assign(start, stop);
            return true;
        }
        line = *end == 0 ? end : end + 1;
    }
    return false;
}

bool PolicyFile::ReceiveResponseHeaders(const char* headers) {
    if (m_kind != kHttp && m_kind != kHttps) return true;
    // Without headers nothing is known about the server's meta-policy: it stays undecided, and
    // the master-only default applies once the file is finished, never "all".
    if (headers == nullptr) return true;
    std::string type;
    const bool hasType = FindHeader(headers, "Content-Type", &type);
    SetContentType(hasType ? type.c_str() : "");
    const bool acceptable =
        hasType && (StartsWithNoCase(m_contentType, "text/") || EqualNoCase(m_contentType, "application/xml") ||
                    EqualNoCase(m_contentType, "application/xhtml+xml"));
    std::string meta;
    bool noneThisResponse = false;
    if (FindHeader(headers, "X-Permitted-Cross-Domain-Policies", &meta) ||
        FindHeader(headers, "Permitted-Cross-Domain-Policies", &meta))
        noneThisResponse = ApplyMetaPolicyHeader(meta.c_str());
    return acceptable && !noneThisResponse;
}

void PolicyFile::ApplyUrlMetaPolicy() {
    if (m_state != kReady || isSocket() || m_server == nullptr) return;
    if (m_server->urlMetaSource == kMetaSourceUnknown) {
        if (IsPolicyContentType(m_contentType)) {
            m_server->urlMetaPolicy = kMetaPolicyByContentType;
            m_server->urlMetaSource = kMetaSourceContentType;
        } else {
            m_server->urlMetaPolicy = kMetaPolicyMasterOnly;
            m_server->urlMetaSource = kMetaSourceDefault;
            if (!m_isMaster) m_state = kIgnored;
        }
        return;
    }
    bool keep = false;
    switch (m_server->urlMetaPolicy) {
    case kMetaPolicyAll: keep = true; break;
    case kMetaPolicyByContentType: keep = IsPolicyContentType(m_contentType); break;
    case kMetaPolicyByFtpFilename: {
        const size_t slash = m_finalUrl.rfind('/');
        keep = slash != std::string::npos && EqualNoCase(m_finalUrl.substr(slash), "/crossdomain.xml");
        break;
    }
    case kMetaPolicyMasterOnly: keep = m_isMaster; break;
    default: keep = false; break;
    }
    if (!keep) m_state = kIgnored;
}
