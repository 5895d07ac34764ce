#include "mediasdk/net/NetworkChangeMonitor.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace mediasdk {

namespace {
constexpr uint32_t kPlaceholderAddress = 0x0A404040;  // 10.64.64.64
}  // namespace

int32_t countUsableIPv4Addresses() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return 0;
    int32_t count = 0;
    for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
        if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET) continue;
        const uint32_t address = ntohl(reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr);
        if ((address >> 24) == 127 || address == kPlaceholderAddress) continue;
        ++count;
    }
    freeifaddrs(list);
    return count;
}

NetworkChangeMonitor::NetworkChangeMonitor() {
    m_socket = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (m_socket < 0) return;
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
    if (bind(m_socket, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 || pipe2(m_wake, O_CLOEXEC) != 0) {
        close(m_socket);
        m_socket = -1;
        return;
    }
    m_thread = std::thread([this] { run(); });
}

NetworkChangeMonitor::~NetworkChangeMonitor() {
    if (m_thread.joinable()) {
        const char stop = 1;
        while (write(m_wake[1], &stop, 1) < 0 && errno == EINTR) {
        }
        m_thread.join();
    }
    for (int fd : {m_socket, m_wake[0], m_wake[1]})
        if (fd >= 0) close(fd);
}

bool NetworkChangeMonitor::setCallback(Callback callback, void* context) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_callback = callback;
    m_context = context;
    if (std::this_thread::get_id() != m_thread.get_id()) m_delivered.wait(lock, [this] { return !m_delivering; });
    return true;
}

void NetworkChangeMonitor::run() {
    pthread_setname_np(pthread_self(), "NetChangeMon");
    alignas(nlmsghdr) char buffer[8192];
    while (true) {
        pollfd fds[2] = {{m_socket, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents != 0) return;
        if ((fds[0].revents & POLLIN) == 0) continue;
        const ssize_t got = recv(m_socket, buffer, sizeof buffer, 0);
        if (got < 0 && errno != ENOBUFS) continue;  // ENOBUFS: messages were lost, probe anyway
        bool changed = got < 0;
        uint32_t remaining = got > 0 ? uint32_t(got) : 0;
        for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, remaining); h = NLMSG_NEXT(h, remaining))
            changed |= h->nlmsg_type == RTM_NEWADDR || h->nlmsg_type == RTM_DELADDR;
        if (!changed) continue;
        const bool usable = countUsableIPv4Addresses() > 0;
        Callback callback;
        void* context;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            callback = m_callback;
            context = m_context;
            m_delivering = callback != nullptr;
        }
        if (callback == nullptr) continue;
        callback(context, usable);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_delivering = false;
        }
        m_delivered.notify_all();
    }
}

}  // namespace mediasdk
