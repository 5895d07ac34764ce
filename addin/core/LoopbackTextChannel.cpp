#include "core/LoopbackTextChannel.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

constexpr char kHost[] = "localhost";
constexpr size_t kReceiveChunk = 4096;
constexpr int kMillisPerSecond = 1000;
constexpr int kMicrosPerMilli = 1000;

void SetTimeouts(int fd, int timeoutMs) {
    timeval tv{};
    tv.tv_sec = timeoutMs / kMillisPerSecond;
    tv.tv_usec = (timeoutMs % kMillisPerSecond) * kMicrosPerMilli;
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

}  // namespace

LoopbackTextChannel::~LoopbackTextChannel() { Close(); }

void LoopbackTextChannel::Close() {
    if (m_socket >= 0) ::close(m_socket);
    m_socket = -1;
    m_pending.clear();
    m_pendingAt = 0;
}

bool LoopbackTextChannel::Open(int port) {
    if (port < kMinPort || port > kMaxPort) return false;
    Close();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* addresses = nullptr;
    const std::string service = std::to_string(port);
    if (getaddrinfo(kHost, service.c_str(), &hints, &addresses) != 0) return false;
    // localhost may name ::1 before 127.0.0.1: the first address that accepts is taken.
    for (const addrinfo* a = addresses; a != nullptr && m_socket < 0; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        SetTimeouts(fd, m_timeoutMs);
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0)
            m_socket = fd;
        else
            ::close(fd);
    }
    freeaddrinfo(addresses);
    return m_socket >= 0;
}

bool LoopbackTextChannel::NextByte(char* byte) {
    if (m_pendingAt == m_pending.size()) {
        m_pending.resize(kReceiveChunk);
        m_pendingAt = 0;
        ssize_t got;
        do {
            got = ::recv(m_socket, m_pending.data(), m_pending.size(), 0);
        } while (got < 0 && errno == EINTR);
        m_pending.resize(got > 0 ? static_cast<size_t>(got) : 0);
        if (got <= 0) return false;
    }
    *byte = m_pending[m_pendingAt++];
    return true;
}

bool LoopbackTextChannel::Exchange(const char* text, ZorvelString* reply) {
    if (text == nullptr || reply == nullptr || m_socket < 0) return false;
    const size_t length = std::strlen(text) + 1;
    for (size_t sent = 0; sent < length;) {
        // A peer that went away is a failed exchange, not a SIGPIPE.
        const ssize_t n = ::send(m_socket, text + sent, length - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    *reply = "";
    std::string received;
    char byte = 0;
    bool ok = false;
    while (NextByte(&byte)) {
        if (byte == 0) {
            ok = true;
            break;
        }
        if (received.size() == kMaxReplyBytes) break;
        received += byte;
    }
    *reply = received.c_str();
    return ok;
}
