#include "core/telemetry/TelemetryTransport.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "core/telemetry/PlayerTelemetry.h"
#include "core/telemetry/TelemetrySession.h"
#include "platform/PlayerTrace.h"

// One connection attempt and, once connected, the connection.
class TelemetrySocket {
public:
    enum class State { kConnecting, kConnected, kClosed };

    TelemetrySocket(TelemetryTransport* transport) : m_transport(transport) {}
    ~TelemetrySocket() {
        Cancel();
        if (m_fd >= 0) ::close(m_fd);
        TelemetryTransport::QueuedBytesCounter() -= m_queue.size() - m_sent;
    }

    bool StartConnect(const std::string& host, int32_t port) {
        if (::pipe2(m_cancel, O_CLOEXEC | O_NONBLOCK) != 0) return false;
        m_thread = std::thread([this, host, port] { ConnectMain(host, port); });
        return true;
    }

    void Detach() {
        m_transport = nullptr;
        m_state = State::kClosed;
    }

    // Appends to the queue; false when the queue is full.
    bool Queue(const uint8_t* data, uint32_t length) {
        if (m_state == State::kClosed) return true;  // dropped
        if (m_queue.size() - m_sent + length > TelemetryTransport::kMaxQueuedBytes) return false;
        m_queue.insert(m_queue.end(), data, data + length);
        TelemetryTransport::QueuedBytesCounter() += length;
        return true;
    }

    // Writes what the socket takes without blocking; errors wait for the next step.
    void Transmit() {
        if (m_state != State::kConnected || m_failed) return;
        auto t0 = std::chrono::steady_clock::now();
        while (m_sent < m_queue.size()) {
            ssize_t n = ::send(m_fd, m_queue.data() + m_sent, m_queue.size() - m_sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                m_sent += static_cast<size_t>(n);
                TelemetryTransport::QueuedBytesCounter() -= static_cast<uint64_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            m_failed = true;
            break;
        }
        if (m_sent == m_queue.size()) {
            m_queue.clear();
            m_sent = 0;
        } else if (m_sent > (64u << 10)) {
            m_queue.erase(m_queue.begin(), m_queue.begin() + static_cast<std::ptrdiff_t>(m_sent));
            m_sent = 0;
        }
        auto t1 = std::chrono::steady_clock::now();
        txTimeUs += static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(t1 - t0).count());
    }

    void MarkFailed() { m_failed = true; }

    // The periodic step: the connect result, received bytes, a lost connection.
    void Step() {
        if (m_state == State::kConnecting) {
            int result = 0;
            {
                std::lock_guard<std::mutex> lock(m_resultMutex);
                result = m_result;
            }
            if (result == 0) return;
            if (m_thread.joinable()) m_thread.join();
            if (result > 0) {
                m_state = State::kConnected;
                if (m_transport != nullptr) m_transport->OnConnectResult(true);
                if (m_transport == nullptr) return;
            } else {
                m_state = State::kClosed;
                if (m_transport != nullptr) m_transport->OnConnectResult(false);
                return;
            }
        }
        if (m_state != State::kConnected) return;
        Transmit();
        uint8_t buffer[4096];
        while (!m_failed && m_transport != nullptr) {
            ssize_t n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                TelemetryTransportListener* listener = m_transport->listener();
                if (listener != nullptr) listener->OnDataReceived(buffer, static_cast<uint32_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            m_failed = true;  // closed by the peer, or an error
        }
        if (m_failed && m_transport != nullptr) {
            m_state = State::kClosed;
            m_transport->OnConnectionLost();
        }
    }

    State state() const { return m_state; }
    size_t queueCapacity() const { return m_queue.capacity(); }
    uint64_t txTimeUs = 0;

private:
    void Cancel() {
        if (m_cancel[1] >= 0) {
            char c = 1;
            (void)!::write(m_cancel[1], &c, 1);
        }
        if (m_thread.joinable()) m_thread.join();
        for (int& fd : m_cancel) {
            if (fd >= 0) ::close(fd);
            fd = -1;
        }
    }

    void Finish(int fd, bool ok) {
        std::lock_guard<std::mutex> lock(m_resultMutex);
        m_fd = fd;
        m_result = ok ? 1 : -1;
    }

    void ConnectMain(std::string host, int32_t port) {
        pthread_setname_np(pthread_self(), "TelemetryConn");
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* list = nullptr;
        char service[16];
        std::snprintf(service, sizeof service, "%d", port);
        if (::getaddrinfo(host.c_str(), service, &hints, &list) != 0 || list == nullptr) {
            Finish(-1, false);
            return;
        }
        auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(TelemetryTransport::kConnectTimeoutMs);
        int connected = -1;
        for (addrinfo* ai = list; ai != nullptr && connected < 0; ai = ai->ai_next) {
            int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
            if (fd < 0) continue;
            int one = 1;
            // Records are small and flushed on a schedule of their own: no delay on top.
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            if (::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) {
                connected = fd;
                break;
            }
            if (errno != EINPROGRESS) {
                ::close(fd);
                continue;
            }
            for (;;) {
                auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
                if (left.count() <= 0) break;
                pollfd fds[2] = {{fd, POLLOUT, 0}, {m_cancel[0], POLLIN, 0}};
                int r = ::poll(fds, 2, static_cast<int>(left.count()));
                if (r < 0 && errno == EINTR) continue;
                if (r <= 0 || (fds[1].revents & POLLIN) != 0) break;
                int error = 0;
                socklen_t size = sizeof error;
                if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0) connected = fd;
                break;
            }
            if (connected < 0) ::close(fd);
        }
        ::freeaddrinfo(list);
        Finish(connected, connected >= 0);
    }

    TelemetryTransport* m_transport;
    State m_state = State::kConnecting;
    bool m_failed = false;
    int m_fd = -1;
    int m_cancel[2] = {-1, -1};
    std::thread m_thread;
    std::mutex m_resultMutex;
    int m_result = 0;  // guarded by m_resultMutex: 0 pending, 1 connected, -1 failed
    std::vector<uint8_t> m_queue;
    size_t m_sent = 0;
};

TelemetryTransport::TelemetryTransport(const char* host, int32_t port)
    : m_host(host != nullptr ? host : ""), m_port(port) {}

std::atomic<uint64_t>& TelemetryTransport::QueuedBytesCounter() {
    static std::atomic<uint64_t> bytes{0};
    return bytes;
}

uint64_t TelemetryTransport::QueuedBytes() { return QueuedBytesCounter().load(std::memory_order_relaxed); }

TelemetryTransport::~TelemetryTransport() {
    m_socket.reset();
    m_retired.clear();
}

bool TelemetryTransport::Connect() {
    Close();
    m_socket = std::make_unique<TelemetrySocket>(this);
    PlayerTrace("PlayerTelemetry::Connect(\"%s:%d\")\n", m_host.c_str(), m_port);
    if (!m_socket->StartConnect(m_host, m_port)) {
        Close();
        return false;
    }
    return true;
}

void TelemetryTransport::Close() {
    if (m_socket) {
        m_socket->Detach();
        m_retired.push_back(std::move(m_socket));
    }
    m_connected = false;
}

void TelemetryTransport::Send(const uint8_t* data, uint32_t length) {
    if (!m_socket) {
        PlayerTrace("Assert failed: TelemetryTransport::Send without a socket\n");
        return;
    }
    if (!m_socket->Queue(data, length)) {
        m_socket->MarkFailed();
        return;
    }
    m_socket->Transmit();
}

void TelemetryTransport::Pump() {
    if (m_socket) m_socket->Transmit();
}

uint64_t TelemetryTransport::GetMemory() const {
    if (m_socket) return m_host.size() + m_socket->queueCapacity() + 1192;
    return m_host.size() + 64;
}

uint64_t TelemetryTransport::TakeTxTime() {
    if (!m_socket) return 0;
    uint64_t t = m_socket->txTimeUs;
    m_socket->txTimeUs = 0;
    return t;
}

void TelemetryTransport::Poll() {
    // Sockets closed during an earlier step are no longer running any callback.
    m_retired.clear();
    if (m_socket) {
        TelemetrySocket* socket = m_socket.get();
        socket->Step();
    }
}

void TelemetryTransport::Tick() {
    Poll();
    if (m_playerTelemetry != nullptr) {
        m_playerTelemetry->Update();
        m_playerTelemetry->session()->Tick();
    }
}

void TelemetryTransport::OnConnectResult(bool ok) {
    if (!ok) {
        OnConnectionLost();
        return;
    }
    m_connected = true;
    if (m_listener != nullptr) m_listener->OnConnected();
}

void TelemetryTransport::OnConnectionLost() {
    if (m_playerTelemetry != nullptr) m_playerTelemetry->OnConnectionLost();
    m_connected = false;
    if (m_socket && m_listener != nullptr) m_listener->OnDisconnected();
}
