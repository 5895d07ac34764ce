#include "core/SecurityPolicy/PolicyFileManager.h"

#include <algorithm>
#include <cstdlib>

#include "platform/PlayerTrace.h"

namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    const std::string p(prefix);
    return text.size() >= p.size() && EqualNoCase(text.substr(0, p.size()), p);
}

bool HasHighByteBeforeQuery(const std::string& url) {
    for (char c : url) {
        if (c == '?') break;
        if (static_cast<unsigned char>(c) >= 128) return true;
    }
    return false;
}

// The authority's bounds after "://", or false.
bool Authority(const std::string& url, size_t* begin, size_t* end) {
    const size_t sep = url.find("://");
    if (sep == std::string::npos) return false;
    *begin = sep + 3;
    *end = url.find_first_of("/?#", *begin);
    if (*end == std::string::npos) *end = url.size();
    return true;
}

// The last two labels of a host name; an address or a one-label name is its own superdomain.
std::string Superdomain(const std::string& host) {
    if (host.empty() || host.find(':') != std::string::npos || host[0] == '[') return host;
    const bool numeric = host.find_first_not_of("0123456789.") == std::string::npos;
    if (numeric) return host;
    const size_t last = host.rfind('.');
    if (last == std::string::npos || last == 0) return host;
    const size_t second = host.rfind('.', last - 1);
    return second == std::string::npos ? host : host.substr(second + 1);
}

bool InSuperdomain(const std::string& host, const std::string& super) {
    if (host == super) return true;
    return host.size() > super.size() && host.compare(host.size() - super.size(), super.size(), super) == 0 &&
           host[host.size() - super.size() - 1] == '.';
}

bool IsSocketUrl(const std::string& url) {
    return StartsWithNoCase(url, "xmlsocket:") || StartsWithNoCase(url, "tlssocket:");
}

// "xmlsocket://" host ":" port with a host that is an address or a host name and a port from 1
// to 65535; the host in lower case, without brackets.
bool ParseSocketTarget(const std::string& url, std::string* host, int32_t* port) {
    if (!StartsWithNoCase(url, "xmlsocket://") && !StartsWithNoCase(url, "tlssocket://")) return false;
    const std::string authority = url.substr(12);
    const size_t colon = authority.rfind(':');
    if (colon == std::string::npos || colon + 1 >= authority.size() || colon + 6 < authority.size()) return false;
    const std::string digits = authority.substr(colon + 1);
    if (digits.find_first_not_of("0123456789") != std::string::npos) return false;
    const long value = std::strtol(digits.c_str(), nullptr, 10);
    if (value < 1 || value > 65535) return false;
    std::string name = authority.substr(0, colon);
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']') {
        // Only an address is written in brackets.
        std::string canonical;
        name = name.substr(1, name.size() - 2);
        if (PolicyFile::IsValidHostName(name.c_str()) || !PolicyFile::CanonicalDomainPattern(name.c_str(), &canonical))
            return false;
    } else if (!PolicyFile::IsValidHostName(name.c_str())) {
        std::string canonical;
        if (name == "*" || !PolicyFile::CanonicalDomainPattern(name.c_str(), &canonical)) return false;
    }
    for (char& c : name) c = Lower(c);
    *host = name;
    *port = static_cast<int32_t>(value);
    return true;
}

}  // namespace

struct PolicyFileManager::Entry {
    std::unique_ptr<PolicyFile> file;
    Domain* domain = nullptr;
    std::string url;  // as requested, canonical
    bool isExplicit = false;
    bool viaMediaEngine = false;
    int32_t failedAt = 0;
    std::vector<std::unique_ptr<SecurityCheckRequest>> waiting;
    std::vector<std::shared_ptr<Entry>> dependents;

    int32_t state() const { return file->state(); }
    bool Pending() const {
        return state() == PolicyFile::kCreated || state() == PolicyFile::kLoading ||
               state() == PolicyFile::kLoadedSocket;
    }
    bool Has(const std::string& u) const { return EqualNoCase(url, u) || EqualNoCase(file->finalUrl(), u); }
};

PolicyFileManager::PolicyFileManager(PolicyFileFetcher& fetcher, std::function<int32_t()> nowMs)
    : m_fetcher(fetcher), m_now(std::move(nowMs)), m_sockets([this] { return m_now(); }) {}

// Requests still waiting when the player goes away are dropped without completion.
PolicyFileManager::~PolicyFileManager() = default;

std::string PolicyFileManager::GetPolicyFileUrl(const std::string& url) {
    size_t begin = 0;
    size_t end = 0;
    if (!Authority(url, &begin, &end)) return url;
    const size_t slash = url.find('/', begin);
    return url.substr(0, slash == std::string::npos ? url.size() : slash) + "/crossdomain.xml";
}

std::string PolicyFileManager::CanonicalUrl(const std::string& url) {
    size_t begin = 0;
    size_t end = 0;
    if (!Authority(url, &begin, &end)) return url;
    std::string out = url;
    for (size_t i = 0; i < end; ++i) out[i] = Lower(out[i]);
    const std::string authority = out.substr(begin, end - begin);
    const std::string scheme = out.substr(0, begin - 3);
    const char* drop = scheme == "http" ? ":80" : scheme == "https" ? ":443" : nullptr;
    if (drop != nullptr) {
        const size_t n = std::char_traits<char>::length(drop);
        const bool bracketed = !authority.empty() && authority[0] == '[';
        if (authority.size() > n && authority.ends_with(drop) &&
            (!bracketed || authority[authority.size() - n - 1] == ']'))
            out.erase(end - n, n);
    }
    return out;
}

std::string PolicyFileManager::HostOfUrl(const std::string& url) {
    size_t begin = 0;
    size_t end = 0;
    if (!Authority(url, &begin, &end)) return {};
    std::string authority = url.substr(begin, end - begin);
    const size_t at = authority.rfind('@');
    if (at != std::string::npos) authority.erase(0, at + 1);
    std::string host;
    if (!authority.empty() && authority[0] == '[') {
        const size_t close = authority.find(']');
        host = close == std::string::npos ? std::string() : authority.substr(1, close - 1);
    } else {
        host = authority.substr(0, authority.find(':'));
    }
    for (char& c : host) c = Lower(c);
    return host;
}

PolicyFileManager::Domain* PolicyFileManager::DomainFor(const std::string& url) {
    const std::string host = HostOfUrl(url);
    if (host.empty()) return nullptr;
    return &m_domains[host];
}

std::shared_ptr<PolicyFileManager::Entry> PolicyFileManager::AddFile(const std::string& url, Domain* domain,
                                                                     bool isExplicit, bool viaMediaEngine) {
    auto entry = std::make_shared<Entry>();
    entry->file = std::make_unique<PolicyFile>(url.c_str(), &domain->meta);
    entry->file->SetMaster(url == GetPolicyFileUrl(url));
    entry->domain = domain;
    entry->url = url;
    entry->isExplicit = isExplicit;
    entry->viaMediaEngine = viaMediaEngine;
    m_files.insert(m_files.begin(), entry);
    return entry;
}

void PolicyFileManager::Complete(std::unique_ptr<SecurityCheckRequest> request, bool allowed) {
    if (!allowed)
        Trace("[security] Blocking insecure request for " + request->targetUrl + " requested by " +
              request->requestorUrl + "\n");
    if (request->socketCompletion) {
        // The connection goes where the policy was read from on a first attempt.
        const bool pin = allowed && !request->retry && request->addressState != 0;
        request->socketCompletion(allowed, pin ? request->address : std::string());
    } else if (request->completion) {
        request->completion(allowed);
    }
}

void PolicyFileManager::CheckRequest(std::unique_ptr<SecurityCheckRequest> request) {
    if (request == nullptr) return;
    if (request->firstCheck) {
        request->requestorUrl = CanonicalUrl(request->requestorUrl);
        request->targetUrl = CanonicalUrl(request->targetUrl);
    }
    request->firstCheck = false;
    // A request that asks for nothing is a caller's mistake.
    if (!request->needsAccess && !request->needsHeaders) ZORVEL_ASSERT_FAILED();
    if (HasHighByteBeforeQuery(request->targetUrl) || (!request->needsAccess && !request->needsHeaders) ||
        (request->needsHeaders && request->headerNames.empty())) {
        Complete(std::move(request), false);
        return;
    }
    // Failed loads are remembered for ten seconds so that repeated requests do not hammer the server.
    const int32_t now = m_now();
    std::erase_if(m_files, [&](const std::shared_ptr<Entry>& f) {
        const int32_t age = static_cast<int32_t>(static_cast<uint32_t>(now - f->failedAt) & 0x7ffffff0u);
        return f->state() == PolicyFile::kFailed && age >= kFailureCacheMs;
    });

    const std::string requesterDomain = request->localWithNetwork ? "*" : HostOfUrl(request->requestorUrl);
    const bool secure = StartsWithNoCase(request->requestorUrl, "https:");
    if (IsSocketUrl(request->targetUrl)) {
        CheckSocketRequest(std::move(request), requesterDomain, secure);
        return;
    }
    Domain* server = DomainFor(request->targetUrl);
    if (server == nullptr) {
        Complete(std::move(request), false);
        return;
    }
    const std::string master = GetPolicyFileUrl(request->targetUrl);

    bool known = false;
    bool readyConsulted = false;
    bool accessGranted = !request->needsAccess;
    bool headersGranted = !request->needsHeaders;
    std::shared_ptr<Entry> pending;
    for (const std::shared_ptr<Entry>& f : m_files) {
        if (f->Has(master)) known = true;
        if (!f->file->Covers(request->targetUrl)) continue;
        if (f->Pending()) {
            if (pending == nullptr) pending = f;
        } else if (f->state() == PolicyFile::kReady) {
            readyConsulted = true;
            if (!accessGranted)
                accessGranted = f->file->Allows(PolicyFile::kAccessRule, requesterDomain.c_str(), !secure, nullptr, 0);
            if (!headersGranted)
                headersGranted = f->file->Allows(PolicyFile::kHeaderRule, requesterDomain.c_str(), !secure,
                                                 &request->headerNames, 0);
            if (accessGranted && headersGranted) {
                Complete(std::move(request), true);
                return;
            }
        }
    }
    // A synchronous caller waits for the answer now: it never queues and never starts a load.
    if (request->isSynchronous) {
        if (pending != nullptr || !known) {
            if (request->syncResult != nullptr) *request->syncResult = kSyncUndecided;
            return;
        }
        Complete(std::move(request), false);
        return;
    }
    if (pending != nullptr) {
        pending->waiting.push_back(std::move(request));
        return;
    }
    if (known || server->meta.urlMetaPolicy == kMetaPolicyNone) {
        AskOrDeny(std::move(request), readyConsulted);
        return;
    }
    std::shared_ptr<Entry> file = AddFile(master, server, false, request->viaMediaEngine);
    file->waiting.push_back(std::move(request));
}

void PolicyFileManager::CheckSocketRequest(std::unique_ptr<SecurityCheckRequest> request,
                                           const std::string& requesterDomain, bool secure) {
    std::string host;
    int32_t port = 0;
    // A socket is never checked synchronously: nothing could wait for its policy connection.
    if (!ParseSocketTarget(request->targetUrl, &host, &port) || !request->needsAccess || request->needsHeaders ||
        request->isSynchronous) {
        if (request->isSynchronous) ZORVEL_ASSERT_FAILED();
        Complete(std::move(request), false);
        return;
    }
    const std::string hostAddress = m_sockets.HostAddress(host);
    if (request->addressState == 0 && !hostAddress.empty()) {
        request->address = hostAddress;
        request->addressState = 2;
    }
    const int32_t masterPort = m_sockets.masterPort();
    const bool masterExplicit = std::find(m_socketRequests.begin(), m_socketRequests.end(),
                                          SocketPolicyRequest{host, masterPort}) != m_socketRequests.end();
    // A master file that failed within the last ten seconds is found again and refuses at once.
    PolicyFile* master = m_sockets.Request(host, masterPort, masterExplicit, request->address);
    const int32_t masterState = master->state();
    if (masterState == PolicyFile::kCreated || masterState == PolicyFile::kLoading ||
        masterState == PolicyFile::kLoadedSocket) {
        WaitForSocketFile(master, std::move(request));
        return;
    }
    PolicyServerMeta& meta = *m_sockets.ServerMeta(host);
    // The ports script named get their files now that the master file has spoken.
    for (const auto& [requestHost, requestPort] : m_socketRequests) {
        if (requestHost != host || m_sockets.Find(host, requestPort) != nullptr) continue;
        PolicyFile* file = m_sockets.Request(host, requestPort, true, request->address);
        if (meta.socketMetaPolicy != kMetaPolicyAll) file->SetState(PolicyFile::kIgnored);
    }

    bool known = false;
    bool readyConsulted = false;
    const PolicyFile* pending = nullptr;
    for (const SocketPolicyLoader::HostFile& f : m_sockets.FilesOf(host)) {
        if (!request->address.empty() && !f.address->empty() && *f.address != request->address) continue;
        if (f.port == port) known = true;
        const int32_t state = f.file->state();
        if (state == PolicyFile::kCreated || state == PolicyFile::kLoading || state == PolicyFile::kLoadedSocket) {
            if (pending == nullptr) pending = f.file;
        } else if (state == PolicyFile::kReady) {
            readyConsulted = true;
            if (f.file->Allows(PolicyFile::kAccessRule, requesterDomain.c_str(), !secure, nullptr, port)) {
                if (request->addressState == 0 && !f.address->empty()) {
                    request->address = *f.address;
                    request->addressState = 3;
                }
                Complete(std::move(request), true);
                return;
            }
        }
    }
    if (pending != nullptr) {
        WaitForSocketFile(pending, std::move(request));
        return;
    }
    if (!known) {
        // The target port's own policy counts only while the master file lets every file count.
        if (meta.socketMetaPolicy == kMetaPolicyAll) {
            WaitForSocketFile(m_sockets.Request(host, port, false, request->address), std::move(request));
            return;
        }
        if (request->addressState == 0 || (port >= 1024 && requesterDomain == host)) {
            Complete(std::move(request), false);
            return;
        }
    }
    request->hasAddress = request->addressState != 0;
    AskOrDeny(std::move(request), readyConsulted);
}

void PolicyFileManager::WaitForSocketFile(const PolicyFile* file, std::unique_ptr<SecurityCheckRequest> request) {
    m_socketWaiting.emplace_back(file, std::move(request));
}

void PolicyFileManager::ServiceSockets() {
    m_sockets.Service();
    // A policy connection reached its peer: the requests waiting for that host go there too.
    for (const auto& [host, address] : m_sockets.TakeOpened()) {
        if (address.empty()) continue;
        for (auto& [file, request] : m_socketWaiting) {
            if (request->addressState != 0 || HostOfUrl(request->targetUrl) != host) continue;
            request->address = address;
            request->addressState = 3;
        }
    }
    std::vector<std::unique_ptr<SecurityCheckRequest>> done;
    for (auto it = m_socketWaiting.begin(); it != m_socketWaiting.end();) {
        const PolicyFile* file = it->first;
        bool present = false;
        std::string host;
        int32_t port = 0;
        if (ParseSocketTarget(it->second->targetUrl, &host, &port))
            for (const SocketPolicyLoader::HostFile& f : m_sockets.FilesOf(host)) present |= f.file == file;
        const int32_t state = present ? file->state() : PolicyFile::kFailed;
        if (state == PolicyFile::kCreated || state == PolicyFile::kLoading || state == PolicyFile::kLoadedSocket) {
            ++it;
            continue;
        }
        done.push_back(std::move(it->second));
        it = m_socketWaiting.erase(it);
    }
    for (auto& request : done) CheckRequest(std::move(request));
}

void PolicyFileManager::AskOrDeny(std::unique_ptr<SecurityCheckRequest> request, bool readyConsulted) {
    if (readyConsulted) {
        Complete(std::move(request), false);
        return;
    }
    const std::string requesterHost = HostOfUrl(request->requestorUrl);
    const std::string targetHost = HostOfUrl(request->targetUrl);
    const bool mayAsk = request->domainMatch == 2 && !request->localWithNetwork && request->hasAddress &&
                        InSuperdomain(targetHost, Superdomain(requesterHost));
    if (!mayAsk) {
        Complete(std::move(request), false);
        return;
    }
    if (m_legacyDomainMatching.has_value()) {
        Complete(std::move(request), *m_legacyDomainMatching);
        return;
    }
    Domain& domain = m_domains[Superdomain(requesterHost)];
    if (domain.askState == 2 || domain.askState == 3) {
        Complete(std::move(request), domain.askState == 3);
        return;
    }
    // With no one to put the question to, a queued request would wait for ever.
    if (!m_askUser && domain.askState == 0) {
        Complete(std::move(request), false);
        return;
    }
    domain.waiting.push_back(std::move(request));
    if (domain.askState == 0) {
        domain.askState = 1;
        // A secure target asked for by content that is not: the user sees both schemes.
        // The request now waits in the domain's list: its URLs are read there.
        const SecurityCheckRequest& asked = *domain.waiting.back();
        std::string requesterText = requesterHost, targetText = targetHost;
        if (StartsWithNoCase(asked.targetUrl, "https:") && !StartsWithNoCase(asked.requestorUrl, "https:")) {
            targetText = "https:" + targetHost;
            const size_t colon = asked.requestorUrl.find(':');
            if (colon != std::string::npos) requesterText = asked.requestorUrl.substr(0, colon + 1) + requesterHost;
        }
        if (m_askUser) m_askUser(requesterText, targetText);
    }
}

void PolicyFileManager::ReleaseWaitingRequests(const std::string& requestorDomain, bool allowed) {
    auto it = m_domains.find(requestorDomain);
    if (it == m_domains.end()) return;
    it->second.askState = allowed ? 3 : 2;
    std::vector<std::unique_ptr<SecurityCheckRequest>> waiting;
    waiting.swap(it->second.waiting);
    for (auto& r : waiting) Complete(std::move(r), allowed);
}

size_t PolicyFileManager::QueuedForDomain(const std::string& requestorDomain) const {
    auto it = m_domains.find(requestorDomain);
    return it == m_domains.end() ? 0 : it->second.waiting.size();
}

void PolicyFileManager::LoadPolicyFile(const std::string& text) {
    std::string host;
    int32_t port = 0;
    if (ParseSocketTarget(text, &host, &port)) {
        // Read when a socket request to the host is decided; one request a host.
        for (const auto& [requestHost, requestPort] : m_socketRequests)
            if (requestHost == host) return;
        m_socketRequests.insert(m_socketRequests.begin(), SocketPolicyRequest{host, port});
        return;
    }
    const std::string url = CanonicalUrl(text);
    for (const std::shared_ptr<Entry>& f : m_files)
        if (f->Has(url)) return;
    if (!StartsWithNoCase(url, "http://") && !StartsWithNoCase(url, "https://") && !StartsWithNoCase(url, "ftp://"))
        return;
    Domain* domain = DomainFor(url);
    if (domain == nullptr) return;
    AddFile(url, domain, true);
}

void PolicyFileManager::Service() {
    // A fetcher may answer at once; the answer may add files, so walk a copy.
    const std::vector<std::shared_ptr<Entry>> files = m_files;
    for (const std::shared_ptr<Entry>& f : files) {
        if (f->state() != PolicyFile::kCreated) continue;
        f->file->SetState(PolicyFile::kLoading);
        if (!f->viaMediaEngine) {
            m_fetcher.Fetch(f->url);
        } else if (m_mediaEngineFetcher != nullptr) {
            m_mediaEngineFetcher->Fetch(f->url);
        } else {
            Trace("[security] No media engine loads the policy file " + f->url + "\n");
            ReceiveUrlPolicyFile(f->url, f->url, false, "", nullptr);
        }
    }
    ServiceSockets();
}

void PolicyFileManager::ReceiveUrlPolicyFile(const std::string& requestedUrl, const std::string& finalUrl, bool success,
                                             const char* text, const char* headers) {
    const std::string u = CanonicalUrl(requestedUrl);
    const std::string v = CanonicalUrl(finalUrl.empty() ? requestedUrl : finalUrl);
    std::shared_ptr<Entry> file;
    for (const std::shared_ptr<Entry>& f : m_files)
        if (EqualNoCase(f->url, u)) {
            file = f;
            break;
        }
    if (file == nullptr) {
        Trace("Warning: No policy file found in ReceiveUrlPolicyFile\n");
        return;
    }
    if (file->state() != PolicyFile::kLoading) {
        Trace("ReceiveUrlPolicyFile: pOrigUrl " + u + " found but in state " + std::to_string(file->state()) +
              " rather than 1\n");
        // A late answer for a file already decided changes nothing.
        return;
    }
    const bool wasMaster = file->file->isMaster();
    if (!success) {
        file->file->SetState(PolicyFile::kFailed);
        file->failedAt = m_now();
        Finish(file);
        return;
    }
    file->file->SetFinalUrl(v.c_str());
    file->file->SetMaster(v == GetPolicyFileUrl(v));
    const bool nonAscii = HasHighByteBeforeQuery(v);
    const bool sameDomain = HostOfUrl(v) == HostOfUrl(u);
    bool duplicate = false;
    for (const std::shared_ptr<Entry>& f : m_files)
        if (f != file && f->state() != PolicyFile::kDuplicate && (f->Has(u) || f->Has(v))) duplicate = true;
    const bool acceptable = file->file->ReceiveResponseHeaders(headers);

    if (nonAscii || !sameDomain) {
        file->file->SetState(PolicyFile::kIgnored);
    } else if (duplicate) {
        file->file->SetState(PolicyFile::kDuplicate);
    } else if (!acceptable) {
        file->file->SetState(PolicyFile::kIgnored);
    } else if (file->file->Parse(text) && file->domain->meta.urlMetaSource == kMetaSourceUnknown && !wasMaster &&
               !file->file->isMaster()) {
        // The server's meta-policy is still unknown: its master file decides whether this one counts.
        const std::string masterUrl = GetPolicyFileUrl(v);
        std::shared_ptr<Entry> master;
        for (const std::shared_ptr<Entry>& f : m_files)
            if (f->domain == file->domain && f->file->isMaster() && f->state() != PolicyFile::kDuplicate) {
                master = f;
                break;
            }
        if (master == nullptr) master = AddFile(masterUrl, file->domain, false, file->viaMediaEngine);
        if (master->Pending()) {
            file->file->SetState(PolicyFile::kLoading);
            master->dependents.push_back(file);
            return;
        }
    }
    Finish(file);
}

void PolicyFileManager::Finish(const std::shared_ptr<Entry>& file) {
    if (file->state() == PolicyFile::kReady) file->file->ApplyUrlMetaPolicy();
    std::vector<std::unique_ptr<SecurityCheckRequest>> waiting;
    waiting.swap(file->waiting);
    std::vector<std::shared_ptr<Entry>> dependents;
    dependents.swap(file->dependents);
    // Dependents first: the requests released below may already count on them.
    for (const std::shared_ptr<Entry>& d : dependents) {
        d->file->SetState(PolicyFile::kReady);
        d->file->ApplyUrlMetaPolicy();
    }
    for (auto& r : waiting) CheckRequest(std::move(r));
    for (const std::shared_ptr<Entry>& d : dependents) {
        std::vector<std::unique_ptr<SecurityCheckRequest>> more;
        more.swap(d->waiting);
        for (auto& r : more) CheckRequest(std::move(r));
    }
}

std::vector<std::pair<std::string, int32_t>> PolicyFileManager::Files() const {
    std::vector<std::pair<std::string, int32_t>> out;
    for (const std::shared_ptr<Entry>& f : m_files) out.emplace_back(f->url, f->state());
    return out;
}
