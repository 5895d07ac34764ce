#include "core/localconnection/LcSenderCheck.h"

#include <arpa/inet.h>
#include <strings.h>

#include "core/URLRequest.h"

namespace {

constexpr int32_t kRemote = 0;
constexpr int32_t kLocalWithFile = 1;
constexpr int32_t kLocalWithNetwork = 2;
constexpr int32_t kLocalTrusted = 3;
constexpr int32_t kFirstVersionWithSandbox = 8;

bool BeginsWithHttps(const std::string& url) {
    size_t start = 0;
    while (start < url.size() && (url[start] == ' ' || url[start] == '\t' || url[start] == '\r' || url[start] == '\n'))
        ++start;
    return strncasecmp(url.c_str() + start, "https:", 6) == 0;
}

bool IsAddress(const std::string& host) {
    in_addr v4{};
    in6_addr v6{};
    std::string bare = host;
    if (bare.size() > 2 && bare.front() == '[' && bare.back() == ']') bare = bare.substr(1, bare.size() - 2);
    return inet_pton(AF_INET, bare.c_str(), &v4) == 1 || inet_pton(AF_INET6, bare.c_str(), &v6) == 1;
}

}  // namespace

std::string LcDomainString(const std::string& url, bool exact) {
    ParsedURL parsed;
    if (!parsed.Parse(url.c_str())) return {};
    if (parsed.scheme == "file") return "localhost";
    std::string host = parsed.host;
    if (host.empty()) return {};
    if (exact || IsAddress(host)) return host;
    const size_t last = host.rfind('.');
    if (last == std::string::npos || last == 0) return host;
    const size_t before = host.rfind('.', last - 1);
    return before == std::string::npos ? host : host.substr(before + 1);
}

LcSenderVerdict CheckZvmSender(LcMessageHeader h, const LcReceiver& r) {
    LcSenderVerdict verdict;
    const bool notLocal = h.domain != "localhost";
    const bool exact = h.exactDomain || r.usesExactDomain;
    if (!exact && notLocal && h.version >= 7) h.domain = LcDomainString("http://" + h.domain, false);
    verdict.senderText = !h.senderLocalPath.empty() ? h.senderLocalPath : h.domain;
    const bool insecure = exact && BeginsWithHttps(r.url) && !h.secure && (notLocal || r.dwzVersion > 7);
    if (notLocal && h.version <= 7) {
        h.senderSandbox = kRemote;
    } else if (h.version < kFirstVersionWithSandbox) {
        verdict.accepted = true;  // a local sender of an old header
        return verdict;
    }
    if (!((h.version == 6 && exact) || insecure)) {
        if (h.version >= kFirstVersionWithSandbox && h.senderSandbox == kLocalTrusted) {
            verdict.accepted = true;
            return verdict;
        }
        if (h.senderSandbox == r.sandbox) {
            if (r.sandbox != kRemote || strcasecmp(LcDomainString(r.url, exact).c_str(), h.domain.c_str()) == 0) {
                verdict.accepted = true;
                return verdict;
            }
        }
    }
    const int32_t s = h.senderSandbox;
    const bool crossesLocalFiles = (s == kLocalWithFile && r.sandbox == kLocalWithNetwork) ||
                                   (s == kLocalWithNetwork && r.sandbox == kLocalWithFile) ||
                                   (s == kLocalWithFile && r.sandbox == kRemote) ||
                                   (s == kRemote && r.sandbox == kLocalWithFile);
    if (crossesLocalFiles) return verdict;
    for (const LcAllowEntry& entry : r.allowList) {
        if (insecure && !entry.insecureOk) continue;
        if (entry.isWildcard || (s == kRemote && strcasecmp(entry.host.c_str(), h.domain.c_str()) == 0)) {
            verdict.accepted = true;
            return verdict;
        }
    }
    return verdict;
}
