#include "core/rtmfp_interface/PeerAddresses.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <cstring>

#include "rtmfp/RtmfpSocketAddress.h"

namespace {

bool usable(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET) {
        const uint32_t ip = ntohl(reinterpret_cast<const sockaddr_in&>(address).sin_addr.s_addr);
        return (ip >> 24) != 127 && (ip >> 16) != 0xA9FE;  // 127/8, 169.254/16
    }
    if (address.ss_family == AF_INET6) {
        const in6_addr& ip = reinterpret_cast<const sockaddr_in6&>(address).sin6_addr;
        return !IN6_IS_ADDR_LOOPBACK(&ip) && !IN6_IS_ADDR_LINKLOCAL(&ip);
    }
    return false;
}

}  // namespace

std::vector<std::string> peerAddressTexts(const std::vector<sockaddr_storage>& interfaces, uint16_t ipv4Port,
                                          uint16_t ipv6Port, const std::string& relayed) {
    std::vector<std::string> texts;
    for (const int family : {AF_INET, AF_INET6}) {
        const uint16_t port = family == AF_INET ? ipv4Port : ipv6Port;
        if (port == 0) continue;
        for (const sockaddr_storage& entry : interfaces) {
            if (entry.ss_family != family || !usable(entry)) continue;
            RtmfpSocketAddress address;
            char text[RtmfpSocketAddress::kTextCapacity];
            if (!address.setSockaddr(reinterpret_cast<const sockaddr*>(&entry)) || !address.setPort(port) ||
                address.toText(text, false) == 0) {
                continue;
            }
            texts.emplace_back(text);
        }
    }
    if (!relayed.empty()) texts.push_back(relayed);
    return texts;
}

std::vector<sockaddr_storage> interfaceAddresses() {
    std::vector<sockaddr_storage> addresses;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return addresses;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr) continue;
        const int family = entry->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6) continue;
        sockaddr_storage address{};
        std::memcpy(&address, entry->ifa_addr, family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6));
        addresses.push_back(address);
    }
    freeifaddrs(list);
    return addresses;
}
