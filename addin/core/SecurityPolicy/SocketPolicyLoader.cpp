#include "core/SecurityPolicy/SocketPolicyLoader.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/PlayerTrace.h"

namespace {

// The request ends with its NUL: 23 bytes.
constexpr char kPolicyRequest[] = "<policy-file-request/>";
constexpr size_t kPolicyRequestBytes = sizeof kPolicyRequest;
constexpr int32_t kTimeoutMilliseconds = 2999;
constexpr int32_t kFailureMemoryMilliseconds = 10000;
// The clock differences are read in 31 bits with the lowest bits cleared, as the player does.
constexpr uint32_t kTimeoutMask = 0x7FFFFFF8u;
constexpr uint32_t kFailureMask = 0x7FFFFFF0u;
constexpr size_t kReadBlock = 4096;

std::string LowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    return text;
}

std::string HostPart(const std::string& host) { return host.find(':') != std::string::npos ? "[" + host + "]" : host; }

int ConnectNonBlocking(const std::string& host, int32_t port, bool numeric) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    if (numeric) hints.ai_flags = AI_NUMERICHOST;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || found == nullptr) return -1;
    int fd = socket(found->ai_family, found->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, found->ai_protocol);
    if (fd >= 0 && connect(fd, found->ai_addr, found->ai_addrlen) != 0 && errno != EINPROGRESS) {
        close(fd);
        fd = -1;
    }
    freeaddrinfo(found);
    return fd;
}

// The connected peer's address as numeric text, or empty.
std::string PeerAddress(int fd) {
    sockaddr_storage peer{};
    socklen_t size = sizeof peer;
    char text[NI_MAXHOST] = {};
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0 ||
        getnameinfo(reinterpret_cast<sockaddr*>(&peer), size, text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0)
        return {};
    return text;
}

}  // namespace

SocketPolicyLoader::~SocketPolicyLoader() {
    for (const auto& load : m_loads)
        if (load->fd >= 0) close(load->fd);
}

PolicyServerMeta* SocketPolicyLoader::ServerMeta(const std::string& host) { return &m_servers[LowerAscii(host)]; }

void SocketPolicyLoader::DropExpiredFailures() {
    const int32_t now = m_clock();
    m_loads.erase(std::remove_if(m_loads.begin(), m_loads.end(),
                                 [now](const std::unique_ptr<Load>& load) {
                                     if (load->file->state() != PolicyFile::kFailed) return false;
                                     const uint32_t age = static_cast<uint32_t>(now - load->failedAt) & kFailureMask;
                                     return age >= static_cast<uint32_t>(kFailureMemoryMilliseconds);
                                 }),
                  m_loads.end());
}

PolicyFile* SocketPolicyLoader::Find(const std::string& host, int32_t port) const {
    const std::string key = LowerAscii(host);
    for (const auto& load : m_loads)
        if (load->host == key && load->port == port) return load->file.get();
    return nullptr;
}

PolicyFile* SocketPolicyLoader::Request(const std::string& host, int32_t port, bool isExplicit,
                                        const std::string& address) {
    DropExpiredFailures();
    if (PolicyFile* existing = Find(host, port)) return existing;
    auto load = std::make_unique<Load>();
    load->host = LowerAscii(host);
    load->port = port;
    load->address = address;
    load->timed = !isExplicit;
    const std::string url = "xmlsocket://" + HostPart(load->host) + ":" + std::to_string(port);
    load->file = std::make_unique<PolicyFile>(url.c_str(), ServerMeta(load->host));
    load->file->SetMaster(port == m_masterPort);
    PolicyFile* file = load->file.get();
    m_loads.insert(m_loads.begin(), std::move(load));
    return file;
}

const SocketPolicyLoader::Load* SocketPolicyLoader::LoadOf(const PolicyFile* file) const {
    for (const auto& load : m_loads)
        if (load->file.get() == file) return load.get();
    return nullptr;
}

int32_t SocketPolicyLoader::FailureReasonOf(const PolicyFile* file) const {
    const Load* load = LoadOf(file);
    return load != nullptr ? load->failureReason : kNoReason;
}

bool SocketPolicyLoader::TimedOut(const PolicyFile* file) const {
    const Load* load = LoadOf(file);
    return load != nullptr && load->timedOut;
}

std::vector<SocketPolicyLoader::HostFile> SocketPolicyLoader::FilesOf(const std::string& host) const {
    const std::string key = LowerAscii(host);
    std::vector<HostFile> out;
    for (const auto& load : m_loads)
        if (load->host == key) out.push_back({load->file.get(), load->port, &load->address});
    return out;
}

std::vector<std::pair<std::string, std::string>> SocketPolicyLoader::TakeOpened() {
    std::vector<std::pair<std::string, std::string>> opened;
    opened.swap(m_opened);
    return opened;
}

std::string SocketPolicyLoader::HostAddress(const std::string& host) const {
    auto it = m_hostAddresses.find(LowerAscii(host));
    return it != m_hostAddresses.end() ? it->second : std::string();
}

bool SocketPolicyLoader::Pending() const {
    for (const auto& load : m_loads) {
        const int32_t state = load->file->state();
        if (state == PolicyFile::kCreated || state == PolicyFile::kLoading || state == PolicyFile::kLoadedSocket)
            return true;
    }
    return false;
}

void SocketPolicyLoader::Service() {
    // Oldest first, so that waiting loads start in the order they were asked for.
    for (auto it = m_loads.rbegin(); it != m_loads.rend(); ++it) {
        Load& load = **it;
        switch (load.file->state()) {
        case PolicyFile::kCreated:
            if (m_openLoads < kMaxOpenLoads) Start(load);
            break;
        case PolicyFile::kLoading: Poll(load); break;
        case PolicyFile::kLoadedSocket: load.file->SetState(PolicyFile::kReady); break;
        default: break;
        }
    }
}

void SocketPolicyLoader::Start(Load& load) {
    load.file->SetState(PolicyFile::kLoading);
    load.startedAt = m_clock();
    const bool pinned = !load.address.empty();
    const std::string& target = pinned ? load.address : load.host;
    load.fd = m_connector ? m_connector(target, load.port, pinned) : ConnectNonBlocking(target, load.port, pinned);
    if (load.fd < 0) {
        Finish(load, false, {});
        return;
    }
    ++m_openLoads;
}

void SocketPolicyLoader::Poll(Load& load) {
    if (load.timed) {
        const uint32_t elapsed = static_cast<uint32_t>(m_clock() - load.startedAt) & kTimeoutMask;
        if (elapsed > static_cast<uint32_t>(kTimeoutMilliseconds)) {
            load.timedOut = true;
            Finish(load, false, {});
            return;
        }
    }
    pollfd ready{load.fd, static_cast<short>(load.connected ? POLLIN : POLLOUT), 0};
    if (load.connected && load.requestSent < kPolicyRequestBytes) ready.events |= POLLOUT;
    if (poll(&ready, 1, 0) <= 0) return;
    if (!load.connected) {
        int error = 0;
        socklen_t size = sizeof error;
        if (getsockopt(load.fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0 ||
            (ready.revents & (POLLERR | POLLHUP)) != 0) {
            Finish(load, false, {});
            return;
        }
        load.connected = true;
        const std::string peer = PeerAddress(load.fd);
        if (load.address.empty()) load.address = peer;
        load.file->SetConnectedAddress(load.address.c_str());
        const std::string reached = peer.empty() ? load.address : peer;
        if (!reached.empty()) {
            std::string& known = m_hostAddresses[load.host];
            if (known != reached) {
                known = reached;
                m_servers[load.host] = PolicyServerMeta{};
            }
        }
        m_opened.emplace_back(load.host, reached);
    }
    while (load.requestSent < kPolicyRequestBytes) {
        const ssize_t sent =
            send(load.fd, kPolicyRequest + load.requestSent, kPolicyRequestBytes - load.requestSent, MSG_NOSIGNAL);
        if (sent <= 0) break;
        load.requestSent += static_cast<size_t>(sent);
    }
    char block[kReadBlock];
    for (;;) {
        const ssize_t count = recv(load.fd, block, sizeof block, 0);
        if (count > 0) {
            if (!Receive(load, block, static_cast<size_t>(count))) return;
            continue;
        }
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
        // Closed, or failed: what arrived is the document, or there is none.
        if (count == 0 && !load.data.empty())
            Finish(load, true, load.data);
        else
            Finish(load, false, {});
        return;
    }
}

bool SocketPolicyLoader::Receive(Load& load, const char* bytes, size_t count) {
    if (load.data.size() + count > load.capacity) {
        if (load.capacity + count > kMaxDocumentBytes) {
            load.failureReason = kTooLarge;
            Finish(load, false, {});
            return false;
        }
        const size_t shortfall = load.data.size() + count - load.capacity;
        load.capacity += ((shortfall + 1) / kGrowthStep + 1) * kGrowthStep;
    }
    load.data.append(bytes, count);
    const void* nul = std::memchr(bytes, 0, count);
    if (nul != nullptr) {
        Finish(load, true, std::string(load.data.c_str()));
        return false;
    }
    if (!load.checked) {
        load.checked = true;
        if (!PolicyFile::IsPolicyDocument(load.data.c_str())) {
            load.failureReason = kNotAPolicy;
            Finish(load, false, {});
            return false;
        }
    }
    return true;
}

void SocketPolicyLoader::Finish(Load& load, bool success, const std::string& document) {
    const std::string text = document;  // the document may be the load's own buffer, freed below
    if (load.fd >= 0) {
        close(load.fd);
        load.fd = -1;
        if (m_openLoads <= 0)
            ZORVEL_ASSERT_FAILED();
        else
            --m_openLoads;
    }
    load.data.clear();
    load.data.shrink_to_fit();
    PolicyFile& file = *load.file;
    if (!success) {
        if (load.timedOut || load.failureReason == kNoReason) {
            file.SetState(PolicyFile::kFailed);
            load.failedAt = m_clock();
        } else {
            file.SetState(PolicyFile::kIgnored);
        }
        return;
    }
    const bool valid = file.Parse(text.c_str());
    PolicyServerMeta& server = *ServerMeta(load.host);
    if (server.socketMetaSource == kMetaSourceUnknown) {
        server.socketMetaPolicy = kMetaPolicyAll;
        server.socketMetaSource = kMetaSourceDefault;
    }
    if (server.socketMetaPolicy == kMetaPolicyNone && file.isMaster())
        file.SetState(PolicyFile::kIgnored);
    else
        file.SetState(valid ? PolicyFile::kLoadedSocket : PolicyFile::kIgnored);
}
