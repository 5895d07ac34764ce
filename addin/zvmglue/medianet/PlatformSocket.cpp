// The TCP socket under script sockets, on poll and an eventfd that wakes its I/O thread.
#include "zvmglue/medianet/PlatformSocket.h"

#include <condition_variable>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

// The process-wide notice count and its signal (a leaf lock: nothing else is taken under it).
std::mutex& NoticeSignalLock() {
    static std::mutex lock;
    return lock;
}
uint64_t& NoticeSignalCount() {
    static uint64_t count = 0;
    return count;
}
std::condition_variable& NoticeSignal() {
    static std::condition_variable signal;
    return signal;
}

// What all sockets hold to send; each changes its share under its own lock.
std::atomic<uint64_t>& QueuedOutput() {
    static std::atomic<uint64_t> bytes{0};
    return bytes;
}

constexpr size_t kReadChunk = 16384;
constexpr int kPollMs = 200;

}  // namespace

PlatformSocket::PlatformSocket() : m_thread(kThreadKind) { m_wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); }

PlatformSocket::~PlatformSocket() {
    m_thread.RequestStop();
    Wake();
    m_thread.Stop(kStopTimeoutMs);
    {
        std::lock_guard<std::mutex> lock(m_lock);
        QueuedOutput() -= m_output.size();
    }
    if (m_fd >= 0) close(m_fd);
    if (m_wake >= 0) close(m_wake);
}

bool PlatformSocket::ConnectAddress(const std::string& address, const char* host, int32_t port) {
    m_address = address;
    return Connect(host, port);
}

bool PlatformSocket::Connect(const char* host, int32_t port) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_state != kNew || m_wake < 0) return false;
        m_state = kConnecting;
    }
    m_host = host != nullptr ? host : "";
    m_port = port;
    m_thread.Start(&Entry, this, 0, "SocketIO");
    return true;
}

void PlatformSocket::Write(const uint8_t* bytes, size_t count) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_state == kClosed) return;
    m_output.insert(m_output.end(), bytes, bytes + count);
    QueuedOutput() += count;
    m_outputTotal += static_cast<uint32_t>(count);
}

void PlatformSocket::Send() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_sendRequested = true;
    }
    Wake();
}

void PlatformSocket::Close(bool notify) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_state == kClosed) return;
        bool wasConnected = m_state == kConnected;
        m_state = kClosed;
        m_closeNotify = notify;
        QueuedOutput() -= m_output.size();
        m_output.clear();
        // A socket closed while it still connects reports a failed connection.
        if (notify && !wasConnected) m_notices.push_back({kConnectResult, true, 0, 0});
        if (notify && wasConnected) m_notices.push_back({kPeerClosed, false, 0, 0});
    }
    if (notify) SignalNotice();
    Wake();
}

int32_t PlatformSocket::state() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_state;
}

bool PlatformSocket::closed() const { return state() == kClosed; }

size_t PlatformSocket::outputPending() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_output.size();
}

bool PlatformSocket::NextNotice(Notice* notice) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_notices.empty()) return false;
    *notice = m_notices.front();
    m_notices.pop_front();
    if (notice->kind == kDataArrived) m_dataNoticeQueued = false;
    return true;
}

size_t PlatformSocket::received() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_received.size();
}

size_t PlatformSocket::TakeReceived(uint8_t* out, size_t max) {
    size_t count = 0;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        count = std::min(max, m_received.size());
        std::memcpy(out, m_received.data(), count);
        m_received.erase(m_received.begin(), m_received.begin() + static_cast<long>(count));
    }
    // Room again: the thread may read on.
    if (count > 0) Wake();
    return count;
}

void PlatformSocket::Entry(void* self) { static_cast<PlatformSocket*>(self)->Run(); }

void PlatformSocket::Wake() {
    if (m_wake < 0) return;
    uint64_t one = 1;
    ssize_t written = write(m_wake, &one, sizeof one);
    (void)written;
}

void PlatformSocket::Push(const Notice& notice) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_state == kClosed) return;
        if (notice.kind == kDataArrived) {
            if (m_dataNoticeQueued) return;
            m_dataNoticeQueued = true;
        }
        m_notices.push_back(notice);
    }
    SignalNotice();
}

void PlatformSocket::SignalNotice() {
    {
        std::lock_guard<std::mutex> hold(NoticeSignalLock());
        ++NoticeSignalCount();
    }
    NoticeSignal().notify_all();
}

uint64_t PlatformSocket::QueuedOutputBytes() { return QueuedOutput().load(std::memory_order_relaxed); }

uint64_t PlatformSocket::NoticeCount() {
    std::lock_guard<std::mutex> hold(NoticeSignalLock());
    return NoticeSignalCount();
}

bool PlatformSocket::WaitForNoticeAfter(uint64_t seen, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> hold(NoticeSignalLock());
    return NoticeSignal().wait_for(hold, timeout, [seen] { return NoticeSignalCount() != seen; });
}

bool PlatformSocket::ConnectSocket() {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    if (!m_address.empty()) hints.ai_flags = AI_NUMERICHOST;
    addrinfo* found = nullptr;
    std::string service = std::to_string(m_port);
    const std::string& target = m_address.empty() ? m_host : m_address;
    if (getaddrinfo(target.c_str(), service.c_str(), &hints, &found) != 0) return false;
    bool connected = false;
    for (addrinfo* a = found; a != nullptr && !connected && !m_thread.IsStopRequested(); a = a->ai_next) {
        int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        if (connect(fd, a->ai_addr, a->ai_addrlen) != 0 && errno != EINPROGRESS) {
            close(fd);
            continue;
        }
        for (;;) {
            pollfd fds[2] = {{fd, POLLOUT, 0}, {m_wake, POLLIN, 0}};
            if (poll(fds, 2, kPollMs) < 0 && errno != EINTR) break;
            if (m_thread.IsStopRequested() || closed()) break;
            if ((fds[0].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
                int error = 0;
                socklen_t length = sizeof error;
                getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
                connected = error == 0;
                break;
            }
            if ((fds[1].revents & POLLIN) != 0) {
                uint64_t count = 0;
                ssize_t got = read(m_wake, &count, sizeof count);
                (void)got;
            }
        }
        if (connected) {
            m_fd = fd;
        } else {
            close(fd);
        }
    }
    freeaddrinfo(found);
    return connected;
}

void PlatformSocket::Run() {
    bool connected = ConnectSocket();
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_state == kClosed) return;
        m_state = connected ? kConnected : kClosed;
        m_notices.push_back({kConnectResult, !connected, 0, 0});
    }
    SignalNotice();
    if (!connected) return;
    std::vector<uint8_t> chunk(kReadChunk);
    while (!m_thread.IsStopRequested()) {
        bool wantRead = false;
        bool wantWrite = false;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (m_state == kClosed) break;
            wantRead = m_received.size() < kReceiveLimit;
            wantWrite = m_sendRequested && !m_output.empty();
        }
        short events = static_cast<short>((wantRead ? POLLIN : 0) | (wantWrite ? POLLOUT : 0));
        pollfd fds[2] = {{m_fd, events, 0}, {m_wake, POLLIN, 0}};
        if (poll(fds, 2, kPollMs) < 0 && errno != EINTR) break;
        if ((fds[1].revents & POLLIN) != 0) {
            uint64_t count = 0;
            ssize_t got = read(m_wake, &count, sizeof count);
            (void)got;
        }
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && wantRead) {
            size_t room = 0;
            {
                std::lock_guard<std::mutex> lock(m_lock);
                room = kReceiveLimit - std::min(kReceiveLimit, m_received.size());
            }
            ssize_t n = recv(m_fd, chunk.data(), std::min(room, chunk.size()), 0);
            if (n > 0) {
                {
                    std::lock_guard<std::mutex> lock(m_lock);
                    m_received.insert(m_received.end(), chunk.begin(), chunk.begin() + n);
                }
                Push({kDataArrived, false, 0, 0});
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                // The peer's orderly end is a close; a receive error (a reset) is a failed read.
                const bool failed = n < 0;
                {
                    std::lock_guard<std::mutex> lock(m_lock);
                    if (m_state != kClosed) {
                        m_state = kClosed;
                        m_notices.push_back({failed ? kDataArrived : kPeerClosed, failed, 0, 0});
                    }
                }
                SignalNotice();
                break;
            }
        }
        if ((fds[0].revents & POLLOUT) != 0 && wantWrite) {
            std::vector<uint8_t> pending;
            {
                std::lock_guard<std::mutex> lock(m_lock);
                pending = m_output;
            }
            ssize_t n = send(m_fd, pending.data(), pending.size(), MSG_NOSIGNAL);
            if (n > 0) {
                {
                    std::lock_guard<std::mutex> lock(m_lock);
                    size_t sent = std::min(static_cast<size_t>(n), m_output.size());
                    m_output.erase(m_output.begin(), m_output.begin() + static_cast<long>(sent));
                    QueuedOutput() -= sent;
                    if (m_output.empty()) m_sendRequested = false;
                    if (m_state != kClosed) {
                        m_notices.push_back(
                            {kOutputProgress, false, static_cast<uint32_t>(m_output.size()), m_outputTotal});
                    }
                }
                SignalNotice();
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                {
                    std::lock_guard<std::mutex> lock(m_lock);
                    if (m_state != kClosed) {
                        m_state = kClosed;
                        m_notices.push_back({kPeerClosed, false, 0, 0});
                    }
                }
                SignalNotice();
                break;
            }
        }
    }
}
