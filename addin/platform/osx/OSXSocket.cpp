#include "platform/osx/OSXSocket.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/PlayerTrace.h"

OSXSocket::OSXSocket(CorePlayer* player) : AsyncTarget(player), m_thread(kThreadKind) {
    m_wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

OSXSocket::~OSXSocket() {
    StopThread();
    if (m_fd >= 0) close(m_fd);
    if (m_wake >= 0) close(m_wake);
}

bool OSXSocket::StartConnect(const std::string& address, const char* host, int32_t port, TSafeThread::Entry entry) {
    if (m_started || closed() || m_wake < 0) return false;
    m_started = true;
    m_address = address;
    m_host = host != nullptr ? host : "";
    m_port = port;
    SetIdle(false);
    m_thread.Start(entry, this, 0, "SecureSocket");
    if (!m_thread.IsRunning()) {
        SetIdle(true);
        return false;
    }
    return true;
}

void OSXSocket::StopThread() {
    Close();
    if (!m_started) return;
    // A connect or a handshake in progress wakes on the shut descriptor; a name look-up ends
    // on its own. Either way the thread is waited for, never terminated.
    while (!m_thread.Stop(kStopWaitMs)) PlayerTrace("OSXSocket: waiting for the socket thread to end\n");
}

void OSXSocket::Close() {
    m_closed.store(true, std::memory_order_release);
    {
        std::lock_guard<std::mutex> hold(m_descriptorLock);
        if (m_fd >= 0 && !m_descriptorShut) {
            shutdown(m_fd, SHUT_RDWR);
            m_descriptorShut = true;
        }
    }
    {
        std::lock_guard<std::mutex> hold(m_outputLock);
        m_output.clear();
    }
    Wake();
}

bool OSXSocket::Write(const uint8_t* bytes, size_t count) {
    if (closed()) return false;
    {
        std::lock_guard<std::mutex> hold(m_outputLock);
        m_output.insert(m_output.end(), bytes, bytes + count);
        m_outputTotal += static_cast<uint32_t>(count);
    }
    Wake();
    return true;
}

std::vector<uint8_t> OSXSocket::PeekOutput(size_t max) const {
    std::lock_guard<std::mutex> hold(m_outputLock);
    return std::vector<uint8_t>(m_output.begin(), m_output.begin() + static_cast<long>(std::min(max, m_output.size())));
}

uint32_t OSXSocket::Consumed(size_t count) {
    std::lock_guard<std::mutex> hold(m_outputLock);
    count = std::min(count, m_output.size());
    m_output.erase(m_output.begin(), m_output.begin() + static_cast<long>(count));
    return static_cast<uint32_t>(m_output.size());
}

uint32_t OSXSocket::outputTotal() const {
    std::lock_guard<std::mutex> hold(m_outputLock);
    return m_outputTotal;
}

void OSXSocket::Wake() {
    if (m_wake < 0) return;
    uint64_t one = 1;
    ssize_t written = write(m_wake, &one, sizeof one);
    (void)written;
}

bool OSXSocket::Wait(short events) {
    for (;;) {
        if (closed()) return false;
        pollfd fds[2] = {{m_fd, events, 0}, {m_wake, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if ((fds[1].revents & POLLIN) != 0) {
            uint64_t count = 0;
            ssize_t got = read(m_wake, &count, sizeof count);
            (void)got;
        }
        if (closed()) return false;
        if (fds[0].revents != 0) return true;
        // Woken by a write: the caller looks at its output again.
        if ((events & POLLOUT) == 0) return true;
    }
}

bool OSXSocket::OpenConnection() {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    if (!m_address.empty()) hints.ai_flags = AI_NUMERICHOST;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(m_port);
    const std::string& target = m_address.empty() ? m_host : m_address;
    if (getaddrinfo(target.c_str(), service.c_str(), &hints, &found) != 0) return false;
    bool connected = false;
    for (addrinfo* a = found; a != nullptr && !connected && !closed(); a = a->ai_next) {
        int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        {
            std::lock_guard<std::mutex> hold(m_descriptorLock);
            if (m_fd >= 0) close(m_fd);
            m_fd = fd;
            m_descriptorShut = false;
            if (closed()) {
                shutdown(m_fd, SHUT_RDWR);
                m_descriptorShut = true;
            }
        }
        if (connect(fd, a->ai_addr, a->ai_addrlen) != 0 && errno != EINPROGRESS) continue;
        if (!Wait(POLLOUT)) break;
        int error = 0;
        socklen_t length = sizeof error;
        connected = getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
    freeaddrinfo(found);
    return connected && !closed();
}
