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

bool IsAddress(const std::string& host) {
    in_addr v4{};
    in6_addr v6{};
    std::string bare = host;
    if (bare.size() > 2 && bare.front() == '[' && bare.back() == ']') bare = bare.substr(1, bare.size() - 2);
    return inet_pton(AF_INET, bare.c_str(), &v4) == 1 || inet_pton(AF_INET6, bare.c_str(), &v6) == 1;
}

// Sandbox pairs whose messages never pass: local files and the network or another local kind.
bool CrossesLocalFiles(int32_t sender, int32_t receiver) {
    return (sender == kLocalWithFile && receiver == kLocalWithNetwork) ||
           (sender == kLocalWithNetwork && receiver == kLocalWithFile) ||
           (sender == kLocalWithFile && receiver == kRemote) || (sender == kRemote && receiver == kLocalWithFile);
}

}  // namespace

bool LcBeginsWithHttps(const std::string& url) {
    size_t start = 0;
    while (start < url.size() && (url[start] == ' ' || url[start] == '\t' || url[start] == '\r' || url[start] == '\n'))
        ++start;
    return strncasecmp(url.c_str() + start, "https:", 6) == 0;
}

bool LcIsReservedMethodName(const std::string& name) {
    static const char* const kReserved[] = {"connect", "send", "close", "domain", "allowDomain", "allowInsecureDomain",
                                            "onStatus"};
    for (const char* reserved : kReserved)
        if (strcasecmp(reserved, name.c_str()) == 0) return true;
    return false;
}

std::string LcLocalPathOf(const std::string& url) {
    ParsedURL parsed;
    if (!parsed.Parse(url.c_str()) || parsed.kind != ParsedURL::kFile) return {};
    return parsed.path;
}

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

namespace {

struct SenderFacts {
    bool notLocal;  // the sender is not a local file
    bool exact;     // domains compare whole
    bool insecure;  // a plain sender to an https receiver
};

// What both engines' checks read first: a sender of superdomain rules is reduced to its
// superdomain, and the error's sender text.
SenderFacts ReadSender(LcMessageHeader* h, const LcReceiver& r, LcSenderVerdict* verdict) {
    SenderFacts facts{};
    facts.notLocal = h->domain != "localhost";
    facts.exact = h->exactDomain || r.usesExactDomain;
    if (!facts.exact && facts.notLocal && h->version >= 7) h->domain = LcDomainString("http://" + h->domain, false);
    verdict->senderText = !h->senderLocalPath.empty() ? h->senderLocalPath : h->domain;
    facts.insecure = facts.exact && LcBeginsWithHttps(r.url) && !h->secure && (facts.notLocal || r.dwzVersion > 7);
    return facts;
}

}  // namespace

LcSenderVerdict CheckZvmSender(LcMessageHeader h, const LcReceiver& r) {
    LcSenderVerdict verdict;
    const SenderFacts facts = ReadSender(&h, r, &verdict);
    const bool notLocal = facts.notLocal, exact = facts.exact, insecure = facts.insecure;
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
    if (CrossesLocalFiles(s, r.sandbox)) return verdict;
    for (const LcAllowEntry& entry : r.allowList) {
        if (insecure && !entry.insecureOk) continue;
        if (entry.isWildcard || (s == kRemote && strcasecmp(entry.host.c_str(), h.domain.c_str()) == 0)) {
            verdict.accepted = true;
            return verdict;
        }
    }
    return verdict;
}

LcSenderVerdict CheckLegacySender(LcMessageHeader h, const LcReceiver& r, const LcLegacyAsk& ask,
                                  LcSecurityNotice* notice) {
    LcSenderVerdict verdict;
    const SenderFacts facts = ReadSender(&h, r, &verdict);
    const bool notLocal = facts.notLocal, exact = facts.exact, insecure = facts.insecure;
    const char* method = insecure && r.usesExactDomain ? "allowInsecureDomain" : "allowDomain";
    if (const std::optional<bool> answer = ask(method, h.domain)) {
        const bool crosses = h.version >= kFirstVersionWithSandbox && CrossesLocalFiles(h.senderSandbox, r.sandbox);
        verdict.accepted = *answer && !crosses;
        if (*answer && crosses && notice != nullptr) {
            if (h.senderSandbox == kLocalWithFile && r.sandbox == kRemote) {
                ParsedURL parsed;
                const bool parsedOk = parsed.Parse(r.url.c_str());
                *notice = {true,  h.senderLocalPath,  parsedOk && !parsed.host.empty() ? parsed.host : r.url,
                           false, h.senderDwzVersion, r.dwzVersion};
            } else if (h.senderSandbox == kRemote && r.sandbox == kLocalWithFile) {
                *notice = {true, r.url, h.domain, false, r.dwzVersion, h.senderDwzVersion};
            }
        }
        return verdict;
    }
    // The object has no such method: the default rule.
    bool answer = h.version < kFirstVersionWithSandbox;
    if (notLocal && h.version <= 7) {
        h.senderSandbox = kRemote;
        answer = false;
    }
    if (answer || insecure) {
        verdict.accepted = answer;
        return verdict;
    }
    if (h.version == 6 && exact) return verdict;
    if (h.version >= kFirstVersionWithSandbox && h.senderSandbox == kLocalTrusted) {
        verdict.accepted = true;
        return verdict;
    }
    if (h.senderSandbox != r.sandbox) return verdict;
    verdict.accepted =
        h.senderSandbox != kRemote || strcasecmp(LcDomainString(r.url, exact).c_str(), h.domain.c_str()) == 0;
    return verdict;
}
