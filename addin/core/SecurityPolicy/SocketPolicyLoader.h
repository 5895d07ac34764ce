#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/SecurityPolicy/MetaPolicy.h"
#include "core/SecurityPolicy/PolicyFile.h"

// The socket policy files of one player: each is read from its host and port by sending
// "<policy-file-request/>" and a NUL, with at most two connections open at a time, a 3-second
// time-out for files that are not explicit, a 20,480-byte bound on the answer, and failed loads
// remembered for 10 seconds. Driven by the player's frame step (Service); sockets are polled
// without blocking, so nothing here runs on another thread.
class SocketPolicyLoader {
public:
    static constexpr int32_t kMaxOpenLoads = 2;
    static constexpr int32_t kMasterPort = 843;
    static constexpr size_t kMaxDocumentBytes = 20480;
    static constexpr size_t kGrowthStep = 1000;

    // Why a load failed; failures without a reason are remembered for 10 seconds only.
    enum FailureReason : int32_t { kNoReason = 0, kTooLarge = 1, kNotAPolicy = 2 };

    // Milliseconds of the player's clock.
    using Clock = std::function<int32_t()>;
    explicit SocketPolicyLoader(Clock clock) : m_clock(std::move(clock)) {}
    ~SocketPolicyLoader();
    SocketPolicyLoader(const SocketPolicyLoader&) = delete;
    SocketPolicyLoader& operator=(const SocketPolicyLoader&) = delete;

    // The file of host and port (a numeric address or a name), made to be loaded by the next
    // Service unless one exists; a failed one whose failure is 10 seconds old is dropped first.
    // With an address (numeric text) the load connects there instead of resolving the host.
    PolicyFile* Request(const std::string& host, int32_t port, bool isExplicit, const std::string& address = {});
    PolicyFile* Find(const std::string& host, int32_t port) const;
    void Service();

    // Opens a non-blocking stream socket towards a host name or a numeric address (numeric true)
    // and returns its descriptor, or -1. The default connects over TCP; a fuzzer feeds its input
    // through a local socket pair instead.
    using Connector = std::function<int(const std::string& target, int32_t port, bool numeric)>;
    void SetConnector(Connector connector) { m_connector = std::move(connector); }

    // The port of the master file (843; a test may serve it elsewhere).
    void SetMasterPort(int32_t port) { m_masterPort = port; }
    int32_t masterPort() const { return m_masterPort; }
    // A host's files, newest first.
    struct HostFile {
        PolicyFile* file;
        int32_t port;
        const std::string* address;  // the peer's numeric address once connected, else empty
    };
    std::vector<HostFile> FilesOf(const std::string& host) const;
    // The connections opened since the last call: host and the peer's numeric address.
    std::vector<std::pair<std::string, std::string>> TakeOpened();
    // Where the host's last policy connection went (numeric), or empty. A connection that reaches
    // another address forgets the host's socket meta-policy before its answer is read.
    std::string HostAddress(const std::string& host) const;
    // Some file is waiting to start, loading, or loaded and not yet ready.
    bool Pending() const;

    int32_t openLoads() const { return m_openLoads; }
    int32_t FailureReasonOf(const PolicyFile* file) const;
    bool TimedOut(const PolicyFile* file) const;
    PolicyServerMeta* ServerMeta(const std::string& host);

private:
    struct Load {
        std::unique_ptr<PolicyFile> file;
        std::string host;
        int32_t port = 0;
        bool timed = true;
        int fd = -1;
        std::string address;
        bool connected = false;
        size_t requestSent = 0;
        std::string data;
        size_t capacity = 0;
        bool checked = false;
        int32_t failureReason = kNoReason;
        bool timedOut = false;
        int32_t startedAt = 0;
        int32_t failedAt = 0;
    };

    void DropExpiredFailures();
    void Start(Load& load);
    void Poll(Load& load);
    // Returns false when the load ended.
    bool Receive(Load& load, const char* bytes, size_t count);
    void Finish(Load& load, bool success, const std::string& document);
    const Load* LoadOf(const PolicyFile* file) const;

    Clock m_clock;
    Connector m_connector;
    std::vector<std::unique_ptr<Load>> m_loads;  // newest first
    std::map<std::string, PolicyServerMeta> m_servers;
    std::map<std::string, std::string> m_hostAddresses;
    int32_t m_openLoads = 0;
    int32_t m_masterPort = kMasterPort;
    std::vector<std::pair<std::string, std::string>> m_opened;
};
