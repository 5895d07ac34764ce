#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/SecurityPolicy/PolicyFile.h"
#include "core/SecurityPolicy/SocketPolicyLoader.h"

// A socket policy file script asked for by name: its host (lower case) and port.
struct SocketPolicyRequest {
    std::string host;
    int32_t port = 0;
    bool operator==(const SocketPolicyRequest&) const = default;
};

// One request the sandbox rules could not decide: the manager completes it exactly once (allowed
// or denied), at once or when the policy file it waits for is done.
struct SecurityCheckRequest {
    std::string requestorUrl;  // canonical URL of the requester
    std::string targetUrl;     // canonical target URL
    bool localWithNetwork = false;
    // 0 by superdomain; 1 by exact domain; 2 as 1, and a refused request inside the requester's
    // superdomain may still be put to the user.
    int32_t domainMatch = 1;
    bool needsAccess = true;
    bool needsHeaders = false;
    std::vector<std::string> headerNames;
    bool hasAddress = false;  // a resolved address travels with the request (sockets)
    bool isSynchronous = false;
    int32_t* syncResult = nullptr;  // 3 is written here when a synchronous request is undecided
    std::function<void(bool allowed)> completion;
    bool firstCheck = true;
    // Socket targets ("xmlsocket://host:port"): the address the request carries (numeric text:
    // 0 none, 2 the server's known address, 3 the address its policy connection reached), and
    // whether this is the attempt by name after a pinned connection failed.
    int32_t addressState = 0;
    std::string address;
    bool retry = false;
    // The request comes from a load that runs through the media engine: its policy files are
    // loaded by the media engine's HTTP client too.
    bool viaMediaEngine = false;
    // Socket targets answer here when it is set: allowed, and the address to connect to (empty:
    // connect by host name).
    std::function<void(bool allowed, const std::string& address)> socketCompletion;
};

// Starts URL policy-file loads; the loader answers with PolicyFileManager::ReceiveUrlPolicyFile,
// at once or later, on the manager's thread.
class PolicyFileFetcher {
public:
    virtual ~PolicyFileFetcher() = default;
    virtual void Fetch(const std::string& url) = 0;
};

// The player's URL policy files and the gating of the requests that need them. Everything runs on
// the player's thread; completions are called after the manager's own bookkeeping is done, so a
// completion may make new requests.
class PolicyFileManager {
public:
    static constexpr int32_t kSyncUndecided = 3;
    static constexpr int32_t kFailureCacheMs = 10000;

    // The user's question for a request that only the user may allow: requester's and target's
    // texts. The answer comes back through ReleaseWaitingRequests.
    using AskUser = std::function<void(const std::string& requestor, const std::string& target)>;

    PolicyFileManager(PolicyFileFetcher& fetcher, std::function<int32_t()> nowMs);
    ~PolicyFileManager();
    PolicyFileManager(const PolicyFileManager&) = delete;
    PolicyFileManager& operator=(const PolicyFileManager&) = delete;

    void CheckRequest(std::unique_ptr<SecurityCheckRequest> request);
    // Script's explicit load of a policy file at a URL (http, https or ftp), or a socket policy
    // ("xmlsocket://host:port"), read when a socket request to that host is decided.
    void LoadPolicyFile(const std::string& url);
    // Once per frame: starts the loads of new files, steps the socket policy loads and decides
    // again the requests of the socket files that are done.
    void Service();
    bool SocketLoadsPending() const { return m_sockets.Pending(); }
    // The port master socket policy files are read from (843).
    void SetSocketMasterPort(int32_t port) { m_sockets.SetMasterPort(port); }
    SocketPolicyLoader& socketLoader() { return m_sockets; }
    // The end of a policy file's load; `headers` null when the load gave none (ftp).
    void ReceiveUrlPolicyFile(const std::string& requestedUrl, const std::string& finalUrl, bool success,
                              const char* text, const char* headers);
    // Who loads the files of the media engine's requests; without one they fail.
    void SetMediaEngineFetcher(PolicyFileFetcher* fetcher) { m_mediaEngineFetcher = fetcher; }

    // The per-domain queue of requests that wait for the user's answer.
    void SetAskUser(AskUser ask) { m_askUser = std::move(ask); }
    void SetLegacyDomainMatching(std::optional<bool> value) { m_legacyDomainMatching = value; }
    void ReleaseWaitingRequests(const std::string& requestorDomain, bool allowed);
    size_t QueuedForDomain(const std::string& requestorDomain) const;

    // "scheme://authority/crossdomain.xml" for a URL; the URL unchanged when it has no "://".
    static std::string GetPolicyFileUrl(const std::string& url);
    // http without ":80", https without ":443", scheme and host in lower case.
    static std::string CanonicalUrl(const std::string& url);
    // The host of a URL in lower case, or empty.
    static std::string HostOfUrl(const std::string& url);

    // For tests and traces: the files by URL, newest first, and their states.
    std::vector<std::pair<std::string, int32_t>> Files() const;
    // Trace lines go to the sink once one is set (a player's trace); until then they are kept.
    using TraceSink = std::function<void(const std::string& line)>;
    void SetTraceSink(TraceSink sink) { m_traceSink = std::move(sink); }
    const std::vector<std::string>& traces() const { return m_traces; }

private:
    struct Entry;
    struct Domain {
        PolicyServerMeta meta;
        int32_t askState = 0;  // 0 not asked, 1 asked, 2 refused, 3 allowed
        std::vector<std::unique_ptr<SecurityCheckRequest>> waiting;
    };

    Domain* DomainFor(const std::string& url);
    std::shared_ptr<Entry> AddFile(const std::string& url, Domain* domain, bool isExplicit,
                                   bool viaMediaEngine = false);
    void Complete(std::unique_ptr<SecurityCheckRequest> request, bool allowed);
    void AskOrDeny(std::unique_ptr<SecurityCheckRequest> request, bool readyConsulted);
    void Finish(const std::shared_ptr<Entry>& file);
    void CheckSocketRequest(std::unique_ptr<SecurityCheckRequest> request, const std::string& requesterDomain,
                            bool secure);
    void WaitForSocketFile(const PolicyFile* file, std::unique_ptr<SecurityCheckRequest> request);
    void ServiceSockets();
    void Trace(std::string line) {
        if (m_traceSink)
            m_traceSink(line);
        else
            m_traces.push_back(std::move(line));
    }

    PolicyFileFetcher& m_fetcher;
    PolicyFileFetcher* m_mediaEngineFetcher = nullptr;
    std::function<int32_t()> m_now;
    AskUser m_askUser;
    std::optional<bool> m_legacyDomainMatching;
    std::map<std::string, Domain> m_domains;      // by exact host; addresses stay put
    std::vector<std::shared_ptr<Entry>> m_files;  // newest first
    SocketPolicyLoader m_sockets;
    // Script's socket policy requests, newest first.
    std::vector<SocketPolicyRequest> m_socketRequests;
    // Requests waiting for a socket file, by the file.
    std::vector<std::pair<const PolicyFile*, std::unique_ptr<SecurityCheckRequest>>> m_socketWaiting;
    TraceSink m_traceSink;
    std::vector<std::string> m_traces;
};
