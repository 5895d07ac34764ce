#include "products/player/QuenthAddIn/LinkHandOver.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char kSocketName[] = "velnorquenthaddin.links";
constexpr int kBacklog = 8;
// How long a sender may take to send its link once connected.
constexpr long kSendSeconds = 1;

bool AddressOf(const std::string& path, sockaddr_un* address) {
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address->sun_path) return false;
    std::memcpy(address->sun_path, path.c_str(), path.size());
    return true;
}

int Connect(const std::string& path) {
    sockaddr_un address;
    if (!AddressOf(path, &address)) return -1;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    // Non-blocking: a listener that stopped taking connections is not waited for.
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) (void)fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

void SetTimeout(int fd, int option) {
    timeval limit{kSendSeconds, 0};
    (void)setsockopt(fd, SOL_SOCKET, option, &limit, sizeof limit);
}

}  // namespace

std::string LinkHandOver::SocketPath() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || runtime[0] != '/') return {};
    return std::string(runtime) + "/" + kSocketName;
}

bool LinkHandOver::Send(const std::string& path, const std::string& link) {
    if (link.empty() || link.size() > kMaxLinkBytes) return false;
    const int fd = Connect(path);
    if (fd < 0) return false;
    SetTimeout(fd, SO_SNDTIMEO);
    size_t sent = 0;
    while (sent < link.size()) {
        const ssize_t n = send(fd, link.data() + sent, link.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    close(fd);
    return sent == link.size();
}

LinkHandOver::~LinkHandOver() {
    if (m_fd < 0) return;
    close(m_fd);
    unlink(m_path.c_str());
}

bool LinkHandOver::Listen(const std::string& path) {
    sockaddr_un address;
    if (m_fd >= 0 || !AddressOf(path, &address)) return false;
    // Another add-in answers there: it takes the links.
    if (const int other = Connect(path); other >= 0) {
        close(other);
        return false;
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    (void)unlink(path.c_str());
    // The runtime folder is the user's alone; the socket is too, and senders are checked besides.
    const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (!bound || chmod(path.c_str(), 0600) != 0 || listen(fd, kBacklog) != 0) {
        close(fd);
        return false;
    }
    m_fd = fd;
    m_path = path;
    return true;
}

std::string LinkHandOver::Accept() {
    if (m_fd < 0) return {};
    const int fd = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return {};
    ucred peer{};
    socklen_t size = sizeof peer;
    std::string link;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == getuid()) {
        SetTimeout(fd, SO_RCVTIMEO);
        char buffer[1024];
        bool ended = false;
        for (;;) {
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n < 0 && errno == EINTR) continue;
            ended = n == 0;
            if (n <= 0) break;
            link.append(buffer, static_cast<size_t>(n));
            if (link.size() > kMaxLinkBytes) break;
        }
        // Only a whole link counts: one cut short by the timeout or too long is dropped.
        if (!ended) link.clear();
    }
    close(fd);
    return link;
}
