// The checks every URL passes before the player opens it for content.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "core/CorePlayer/CorePlayer.h"
#include "core/Security/SecurityContext.h"
#include "core/Security/SecurityContextTable.h"
#include "core/URLRequest.h"
#include "platform/PlayerTrace.h"

namespace {

constexpr int32_t kInternalError = 0;
constexpr int32_t kFtpDataPort = 20;
constexpr int32_t kFtpControlPort = 21;

// Ports of services that content must not reach over HTTP or FTP.
constexpr int32_t kBlockedPorts[] = {1,   7,   9,   11,  13,  15,  17,  19,  22,  23,  25,  37,   42,   43,
                                     53,  77,  79,  87,  95,  101, 102, 103, 104, 109, 110, 111,  113,  115,
                                     117, 119, 123, 135, 139, 143, 179, 389, 465, 512, 513, 514,  515,  526,
                                     530, 531, 532, 540, 556, 563, 587, 601, 636, 993, 995, 2049, 4045, 6000};

// Schemes local-with-file content may not open.
constexpr const char* kLocalRefusedSchemes[] = {"telnet:", "news:", "gopher:", "imap:",   "nntp:", "snews:",
                                                "wais:",   "pop3:", "rtsp:",   "rlogin:", "mms:",  "view-source:"};

constexpr const char* kWrapperSchemes[] = {"pcast:", "feed:", "jar:", "mhtml:", "blob:"};

char LowerChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsAsciiAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The scheme field holds letters, digits and '-' only; false when a ':' follows anything else.
bool SchemeFieldIsLegal(const char* url) {
    for (const char* p = url; *p != 0; ++p) {
        const char c = *p;
        if (c == ' ' || c == '#' || c == '/' || c == ';' || c == '=' || c == '?') return true;
        if (c == ':') {
            for (const char* q = url; q < p; ++q)
                if (!IsAsciiAlnum(*q) && *q != '-') return false;
            return true;
        }
    }
    return true;
}

bool EndsWithUrlShortcut(const std::string& path) {
    const size_t end = path.find_first_of("#?");
    const std::string name = path.substr(0, end);
    if (name.size() < 4) return false;
    const char* tail = name.c_str() + name.size() - 4;
    return StartsWithIgnoringAsciiCase(tail, ".url");
}

// The host of a URL ("scheme://host..."), lower case; the whole text when it has none.
std::string HostOf(const char* url) {
    ParsedURL parsed;
    if (parsed.Parse(url) && !parsed.host.empty()) return parsed.host;
    return "";
}

// The domain of a host: the host itself when exact, else its last two labels.
std::string DomainOf(const std::string& host, bool exact) {
    if (exact) return host;
    const size_t last = host.rfind('.');
    if (last == std::string::npos || last == 0) return host;
    const size_t before = host.rfind('.', last - 1);
    return before == std::string::npos ? host : host.substr(before + 1);
}

bool IsSocketURL(const char* url) {
    if (!StartsWithIgnoringAsciiCase(url, "xmlsocket://") && !StartsWithIgnoringAsciiCase(url, "tlssocket://"))
        return false;
    ParsedURL parsed;
    return parsed.Parse(url) && !parsed.host.empty() && parsed.port != 0;
}

}  // namespace

SecurityContextTable& CorePlayer::SecurityContexts() {
    if (m_securityContexts == nullptr) {
        PlayerHostServices* host = s_host.load();
        m_securityContexts =
            m_globals != nullptr && host != nullptr
                ? std::make_unique<SecurityContextTable>(&host->Settings(m_globals), host->TrustFlag(m_globals))
                : std::make_unique<SecurityContextTable>();
        // Content that is no script movie is read where the player's request check allows it.
        m_securityContexts->host().contentPolicy = [this](const SecurityContext* accessor,
                                                          const SecurityContext* target) {
            if (s_hooks.checkRequestNow == nullptr || target == nullptr) return SecurityContext::kAccessDeniedByPolicy;
            return s_hooks.checkRequestNow(this, accessor, target->GetURL());
        };
        // The administrator's and the user's trust files decide first which local paths are trusted.
        m_securityContexts->host().isTrustedPath = [this](const std::string& path) {
            PlayerHostServices* services = s_host.load();
            if (services == nullptr) return false;
            CoreGlobals* globals = m_globals != nullptr ? m_globals : services->ProcessGlobals();
            return globals != nullptr && services->IsTrustedPath(globals, path);
        };
        m_securityContexts->host().isAuthorMode = [this] {
            PlayerHostServices* services = s_host.load();
            if (services == nullptr) return false;
            CoreGlobals* globals = m_globals != nullptr ? m_globals : services->ProcessGlobals();
            return globals != nullptr && services->IsAuthorMode(globals);
        };
    }
    return *m_securityContexts;
}

void CorePlayer::TraceBlockedRequest(const char* url, const char* requestorUrl) {
    if (securityTrace) PlayerTrace("[security] Blocking insecure request for %s requested by %s\n", url, requestorUrl);
}

bool CorePlayer::ResolveURL(const char* url, ParsedURL* out) { return out->Parse(url); }

SecurityContext* CorePlayer::TargetContext(URLRequest* request) { return request->requestorContext; }

bool CorePlayer::IsScriptURL(const char* url) {
    if (url == nullptr) return false;
    const char* p = SkipURLSpace(url);
    for (bool stripped = true; stripped;) {
        stripped = false;
        for (const char* wrapper : kWrapperSchemes) {
            if (StartsWithIgnoringAsciiCase(p, wrapper)) {
                p = SkipURLSpace(p + std::strlen(wrapper));
                stripped = true;
            }
        }
    }
    std::string scheme;
    for (; IsAsciiAlnum(*p); ++p) scheme += LowerChar(*p);
    if (*p != ':') return false;
    const auto endsWith = [&](const char* suffix) {
        const size_t n = std::strlen(suffix);
        return scheme.size() >= n && scheme.compare(scheme.size() - n, n, suffix) == 0;
    };
    return endsWith("script") || scheme.rfind("data", 0) == 0 || scheme.rfind("fscommand", 0) == 0;
}

bool CorePlayer::SameDomain(const char* a, const char* b, bool exact) {
    const std::string hostA = HostOf(a), hostB = HostOf(b);
    return DomainOf(hostA, exact) == DomainOf(hostB, exact);
}

int32_t CorePlayer::CheckRequestURL(const char* url, SecurityContext* requestor, int32_t checkKind) {
    if (url == nullptr || requestor == nullptr) return kInternalError;
    if (!requestor->HasSecurityDomain()) {
        PlayerTrace("This is a bug! We MUST have a SecurityDomain for our SecurityContext!\n");
        return kInternalError;
    }
    // A relative URL is checked as the place beside its requestor's movie.
    std::string resolved;
    if (url[0] != 0 && !ParsedURL::HasScheme(url)) {
        resolved = ParsedURL::Resolve(url, requestor->GetURL());
        if (!resolved.empty()) url = resolved.c_str();
    }
    int32_t result;
    const int32_t sandbox = requestor->GetSandboxType();
    ParsedURL parsed;
    if (!requestor->IsSystemDomain() && GetAllowNetworking() == kNetworkingNone) {
        result = kURLNetworkingDisabled;
    } else if (!SchemeFieldIsLegal(url) && !StartsWithMountedVolume(url)) {
        PlayerTrace("Rejecting bogus url with illegal scheme field: %s\n", url);
        result = kURLBogusScheme;
    } else if (sandbox == SecurityContext::kLocalWithFile && [&] {
                   const char* p = SkipURLSpace(url);
                   for (const char* scheme : kLocalRefusedSchemes)
                       if (StartsWithIgnoringAsciiCase(p, scheme)) return true;
                   return false;
               }()) {
        result = kURLSandboxRefused;
    } else if (IsScriptURL(url) && checkKind != kCheckNavigation) {
        return kURLScriptRefused;
    } else if (!ResolveURL(url, &parsed) || sandbox == SecurityContext::kLocalTrusted) {
        return kURLAllowed;
    } else if ((parsed.kind == ParsedURL::kHttp || parsed.kind == ParsedURL::kFtp) &&
               (std::find(std::begin(kBlockedPorts), std::end(kBlockedPorts), parsed.port) != std::end(kBlockedPorts) ||
                ((parsed.port == kFtpDataPort || parsed.port == kFtpControlPort) && parsed.kind != ParsedURL::kFtp))) {
        return kURLBlockedPort;
    } else if (sandbox == SecurityContext::kLocalWithFile) {
        // A local-with-file movie reaches local files only, and no internet shortcut files; a refusal is traced below.
        result = parsed.kind == ParsedURL::kFile ? (EndsWithUrlShortcut(parsed.path) ? kURLSandboxRefused : kURLAllowed)
                                                 : kURLSandboxRefused;
    } else if (sandbox == SecurityContext::kLocalWithNetwork) {
        if (parsed.kind != ParsedURL::kFile)
            result = kURLAllowed;
        else if (checkKind == kCheckContentLoad || checkKind == 3)
            result = kURLAllowed;
        else if (checkKind == kCheckDataLoad || checkKind == kCheckNavigation)
            result = kURLFileRefused;
        else
            result = kInternalError;
    } else {
        result = parsed.kind == ParsedURL::kFile ? kURLFileRefused : kURLAllowed;
    }
    if (result >= kURLFileRefused && result <= kURLNetworkingDisabled) TraceBlockedRequest(url, requestor->GetURL());
    return result;
}

bool CorePlayer::CheckMixedContent(SecurityContext* requestor, const char* targetUrl, int32_t kind) {
    if (requestor == nullptr || targetUrl == nullptr) return false;
    const bool allowed = DataAccessVerdict(requestor, targetUrl, kind) == kAccessAllowed;
    if (!allowed) TraceBlockedRequest(targetUrl, requestor->GetURL());
    return allowed;
}

int32_t CorePlayer::DataAccessVerdict(const SecurityContext* requestor, const char* targetUrl, int32_t kind) {
    if (requestor == nullptr || targetUrl == nullptr) return kAccessRefused;
    const int32_t sandbox = requestor->GetSandboxType();
    if (requestor->IsSystemDomain() || sandbox == SecurityContext::kLocalTrusted ||
        sandbox == SecurityContext::kLocalWithFile)
        return kAccessAllowed;
    ParsedURL parsed;
    if (!ResolveURL(targetUrl, &parsed))
        return std::strchr(targetUrl, ':') == nullptr ? kAccessAllowed : kAccessRefused;
    const bool web =
        StartsWithIgnoringAsciiCase(targetUrl, "http://") || StartsWithIgnoringAsciiCase(targetUrl, "https://") ||
        StartsWithIgnoringAsciiCase(targetUrl, "ftp://") || StartsWithIgnoringAsciiCase(targetUrl, "rtmp://");
    const bool socket = !web && IsSocketURL(targetUrl);
    const bool localFile = parsed.kind == ParsedURL::kFile && sandbox == SecurityContext::kLocalWithNetwork;
    if (!web && !socket && !localFile) return kAccessRefused;
    if (sandbox != SecurityContext::kLocalWithNetwork) {
        if (!socket && SameDomain(targetUrl, requestor->GetURL(), kind != 0) &&
            (kind == 0 || !StartsWithIgnoringAsciiCase(targetUrl, "https:") ||
             StartsWithIgnoringAsciiCase(requestor->GetURL(), "https:")))
            return kAccessAllowed;
    } else if (!socket && parsed.kind == ParsedURL::kFile) {
        return kAccessAllowed;
    }
    // The target's policy files decide the rest; the player's manager reads those over HTTP(S).
    return kAccessNeedsPolicy;
}

int32_t CorePlayer::LevelNumberOfTarget(const char* target) {
    if (target == nullptr) return -1;
    const char* digits = nullptr;
    if (StartsWithIgnoringAsciiCase(target, "_level"))
        digits = target + 6;
    else if (StartsWithIgnoringAsciiCase(target, "_zorvel"))
        digits = target + 7;
    if (digits == nullptr || *digits < '0' || *digits > '9') return -1;
    int64_t level = 0;
    for (; *digits >= '0' && *digits <= '9'; ++digits) {
        level = level * 10 + (*digits - '0');
        if (level > INT32_MAX) return -1;
    }
    return *digits == 0 ? static_cast<int32_t>(level) : -1;
}

void CorePlayer::ApplyPeerAssistDecision(const SecurityContext* context, bool allowed) {
    if (context == nullptr || s_hooks.peerAssistDecided == nullptr) return;
    ParsedURL url;
    const std::string host = url.Parse(context->url.c_str()) ? url.host : std::string();
    s_hooks.peerAssistDecided(this, host.c_str(), allowed);
}
