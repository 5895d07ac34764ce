#include "core/rtmfp_interface/PeerAddresses.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>

namespace {
sockaddr_storage address(const char* text) {
    sockaddr_storage storage{};
    if (std::strchr(text, ':') != nullptr) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
        v6->sin6_family = AF_INET6;
        EXPECT_EQ(inet_pton(AF_INET6, text, &v6->sin6_addr), 1) << text;
    } else {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
        v4->sin_family = AF_INET;
        EXPECT_EQ(inet_pton(AF_INET, text, &v4->sin_addr), 1) << text;
    }
    return storage;
}
}  // namespace

TEST(PeerAddressesTest, UsableAddressesWithTheSocketsPortsThenTheRelayedOne) {
    const std::vector<sockaddr_storage> interfaces = {
        address("2001:db8::1"), address("127.0.0.1"),   address("10.0.0.5"),  address("::1"),
        address("fe80::1"),     address("169.254.3.4"), address("192.0.2.7"),
    };
    EXPECT_EQ(peerAddressTexts(interfaces, 4000, 6000, "203.0.113.9:50000"),
              (std::vector<std::string>{"10.0.0.5:4000", "192.0.2.7:4000", "[2001:db8::1]:6000", "203.0.113.9:50000"}));
    // A family without a socket is left out; no relay, no relayed address.
    EXPECT_EQ(peerAddressTexts(interfaces, 0, 6000, ""), std::vector<std::string>{"[2001:db8::1]:6000"});
    EXPECT_TRUE(peerAddressTexts({address("127.0.0.1")}, 4000, 6000, "").empty());
}
