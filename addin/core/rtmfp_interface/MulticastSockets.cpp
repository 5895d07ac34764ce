// The connection's IP multicast sockets: one per multicast group a groupspec names, bound to the
// group's port and joined to the group (source-specific first when a source is named). Only the
// network thread opens, reads and closes them, so the list needs no lock.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "core/rtmfp_interface/RtmfpConnection.h"

namespace {
// The largest datagram a group reads: 8184 bytes of ciphertext and the tag. A longer one is read
// whole into nothing (MSG_TRUNC) and refused by its length.
constexpr size_t kMulticastBuffer = 8192 + 16;

bool joinMulticastGroup(int fd, const sockaddr_storage& group, const sockaddr_storage* source) {
    if (group.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(group);
        if (source != nullptr) {
            ip_mreq_source request{};
            request.imr_multiaddr = in.sin_addr;
            request.imr_interface.s_addr = htonl(INADDR_ANY);
            request.imr_sourceaddr = reinterpret_cast<const sockaddr_in*>(source)->sin_addr;
            if (setsockopt(fd, IPPROTO_IP, IP_ADD_SOURCE_MEMBERSHIP, &request, sizeof(request)) == 0) return true;
        }
        ip_mreq request{};
        request.imr_multiaddr = in.sin_addr;
        request.imr_interface.s_addr = htonl(INADDR_ANY);
        return setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof(request)) == 0;
    }
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(group);
    if (source != nullptr) {
        group_source_req request{};
        request.gsr_interface = 0;
        std::memcpy(&request.gsr_group, &group, sizeof(sockaddr_in6));
        std::memcpy(&request.gsr_source, source, sizeof(sockaddr_in6));
        if (setsockopt(fd, IPPROTO_IPV6, MCAST_JOIN_SOURCE_GROUP, &request, sizeof(request)) == 0) return true;
    }
    ipv6_mreq request{};
    request.ipv6mr_multiaddr = in6.sin6_addr;
    request.ipv6mr_interface = 0;
    return setsockopt(fd, IPPROTO_IPV6, IPV6_JOIN_GROUP, &request, sizeof(request)) == 0;
}
}  // namespace

int32_t RtmfpConnection::MulticastSocketHost::openMulticastSocket(GroupRegistry*, const sockaddr_storage& group,
                                                                  const sockaddr_storage* source, int32_t socketId) {
    const int family = group.ss_family;
    if ((family != AF_INET && family != AF_INET6) || (source != nullptr && source->ss_family != family)) return -1;
    const int fd = socket(family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int on = 1;
    sockaddr_storage bound{};
    socklen_t length = 0;
    if (family == AF_INET) {
        auto* in = reinterpret_cast<sockaddr_in*>(&bound);
        in->sin_family = AF_INET;
        in->sin_addr.s_addr = htonl(INADDR_ANY);
        in->sin_port = reinterpret_cast<const sockaddr_in&>(group).sin_port;
        length = sizeof(sockaddr_in);
    } else {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&bound);
        in6->sin6_family = AF_INET6;
        in6->sin6_addr = in6addr_any;
        in6->sin6_port = reinterpret_cast<const sockaddr_in6&>(group).sin6_port;
        length = sizeof(sockaddr_in6);
        (void)setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof(on));
    }
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0 ||
        setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof(on)) != 0 ||
        bind(fd, reinterpret_cast<const sockaddr*>(&bound), length) != 0 || !joinMulticastGroup(fd, group, source) ||
        fd >= FD_SETSIZE) {
        close(fd);
        return -1;
    }
    Entry entry;
    entry.fd = fd;
    entry.id = m_nextId++;
    entry.socketId = socketId;
    m_entries.push_back(entry);
    return entry.id;
}

void RtmfpConnection::MulticastSocketHost::closeMulticastSocket(GroupRegistry*, int32_t handle) {
    for (auto at = m_entries.begin(); at != m_entries.end(); ++at) {
        if (at->id != handle) continue;
        close(at->fd);
        m_entries.erase(at);
        return;
    }
}

void RtmfpConnection::MulticastSocketHost::sendDatagram(GroupRegistry*, const uint8_t* bytes, uint32_t length,
                                                        const sockaddr_storage& to) {
    // From the connection's own socket of the family, so that the address members learn is the
    // one its sessions answer on.
    const int fd = to.ss_family == AF_INET    ? m_connection->m_ipv4Socket
                   : to.ss_family == AF_INET6 ? m_connection->m_ipv6Socket
                                              : -1;
    if (fd < 0) return;
    const socklen_t toLength = to.ss_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    (void)sendto(fd, bytes, length, 0, reinterpret_cast<const sockaddr*>(&to), toLength);
}

void RtmfpConnection::MulticastSocketHost::watch(fd_set* set, int* highest) const {
    for (const Entry& entry : m_entries) {
        FD_SET(entry.fd, set);
        *highest = std::max(*highest, entry.fd);
    }
}

void RtmfpConnection::MulticastSocketHost::receiveReady(const fd_set& ready) {
    // A group may close sockets while it reads a datagram: go by ids over a copy.
    const std::vector<Entry> entries = m_entries;
    for (const Entry& entry : entries) {
        bool open = false;
        for (const Entry& current : m_entries) open = open || (current.id == entry.id && current.fd == entry.fd);
        if (!open || !FD_ISSET(entry.fd, &ready)) continue;
        uint8_t buffer[kMulticastBuffer];
        sockaddr_storage from{};
        socklen_t fromLength = sizeof(from);
        const ssize_t got =
            recvfrom(entry.fd, buffer, sizeof(buffer), MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &fromLength);
        GroupRegistry* registry = m_connection->m_groupRegistry;
        if (got < 0 || static_cast<size_t>(got) > sizeof(buffer) || registry == nullptr) continue;
        registry->onMulticastDatagram(buffer, static_cast<uint32_t>(got), from, entry.socketId);
    }
}

void RtmfpConnection::MulticastSocketHost::closeAll() {
    for (const Entry& entry : m_entries) close(entry.fd);
    m_entries.clear();
}
