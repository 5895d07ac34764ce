#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "rtmfp/RtmfpSocketAddress.h"
#include "rtmfp/SortedSet.h"

namespace {
RtmfpSocketAddress* parse(const char* text, uint16_t port) {
    auto* address = new RtmfpSocketAddress();
    sockaddr_in6 v6{};
    sockaddr_in v4{};
    if (inet_pton(AF_INET, text, &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(port);
        EXPECT_TRUE(address->setSockaddr(reinterpret_cast<sockaddr*>(&v4)));
    } else {
        EXPECT_EQ(inet_pton(AF_INET6, text, &v6.sin6_addr), 1) << text;
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(port);
        EXPECT_TRUE(address->setSockaddr(reinterpret_cast<sockaddr*>(&v6)));
    }
    return address;
}

std::string text(const RtmfpSocketAddress& address, bool omitPort = false) {
    char buffer[RtmfpSocketAddress::kTextCapacity];
    const uint32_t n = address.toText(buffer, omitPort);
    EXPECT_EQ(std::strlen(buffer), n);
    return buffer;
}
}  // namespace

TEST(SocketAddressTest, TextForms) {
    struct Case {
        const char* address;
        uint16_t port;
        const char* text;
    };
    const Case cases[] = {
        {"192.0.2.1", 1935, "192.0.2.1:1935"},
        {"0.0.0.0", 0, "0.0.0.0:0"},
        {"2001:db8:0:0:1:0:0:1", 443, "[2001:db8::1:0:0:1]:443"},
        {"::ffff:192.0.2.1", 80, "[::ffff:192.0.2.1]:80"},
        {"::192.0.2.1", 80, "[::192.0.2.1]:80"},
        {"::1", 1, "[::1]:1"},
        {"::", 1, "[::]:1"},
        {"fe80::", 2, "[fe80::]:2"},
        {"1:0:2:3:4:5:6:7", 3, "[1:0:2:3:4:5:6:7]:3"},
        {"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", 65535, "[ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff]:65535"},
    };
    for (const Case& c : cases) {
        RtmfpSocketAddress* address = parse(c.address, c.port);
        EXPECT_EQ(text(*address), c.text);
        address->release();
    }
    RtmfpSocketAddress* v6 = parse("2001:db8::5", 9);
    EXPECT_EQ(text(*v6, true), "2001:db8::5");
    RtmfpSocketAddress empty;
    EXPECT_EQ(text(empty), "");
    v6->release();
}

TEST(SocketAddressTest, WireEncoding) {
    RtmfpSocketAddress* v4 = parse("192.0.2.1", 1935);
    v4->setOrigin(2);
    uint8_t out[RtmfpSocketAddress::kEncodedIPv6];
    ASSERT_EQ(v4->encode(out), 7u);
    const uint8_t expected[] = {0x02, 0xc0, 0x00, 0x02, 0x01, 0x07, 0x8f};
    EXPECT_EQ(std::memcmp(out, expected, 7), 0);
    RtmfpSocketAddress back;
    EXPECT_EQ(back.decode(out, out + 7), 7u);
    EXPECT_TRUE(back.equals(v4));
    EXPECT_EQ(back.origin(), 2);
    EXPECT_EQ(back.decode(out, out + 6), 0u);

    RtmfpSocketAddress* v6 = parse("2001:db8::1", 5000);
    v6->setOrigin(3);
    ASSERT_EQ(v6->encode(out), 19u);
    EXPECT_EQ(out[0], 0x83);
    EXPECT_EQ(back.decode(out, nullptr), 19u);
    EXPECT_TRUE(back.equals(v6));
    const uint8_t truncated[11] = {0x80};
    EXPECT_EQ(back.decode(truncated, truncated + sizeof(truncated)), 0u);
    EXPECT_EQ(back.decode(truncated, truncated), 0u);

    RtmfpSocketAddress empty;
    EXPECT_EQ(empty.encode(out), 7u);
    EXPECT_EQ(out[0] | out[1] | out[6], 0);
    v4->release();
    v6->release();
}

TEST(SocketAddressTest, FamiliesEqualityAndHashing) {
    RtmfpSocketAddress* mapped = parse("::ffff:192.0.2.1", 1935);
    EXPECT_TRUE(mapped->setFamily(AF_INET, true));
    EXPECT_EQ(text(*mapped), "192.0.2.1:1935");
    EXPECT_TRUE(mapped->setFamily(AF_INET6, true));
    EXPECT_EQ(text(*mapped), "[::ffff:192.0.2.1]:1935");
    RtmfpSocketAddress* plain = parse("2001:db8::1", 7);
    EXPECT_FALSE(plain->setFamily(AF_INET, true));
    EXPECT_EQ(text(*plain), "[2001:db8::1]:7");
    EXPECT_TRUE(plain->setFamily(AF_INET, false));
    EXPECT_EQ(text(*plain), "0.0.0.0:7");
    EXPECT_FALSE(plain->setFamily(AF_UNIX, false));

    // Scope and flow information take no part in equality or the hash.
    sockaddr_in6 raw{};
    raw.sin6_family = AF_INET6;
    raw.sin6_port = htons(1);
    raw.sin6_addr.s6_addr[15] = 1;
    RtmfpSocketAddress a, b;
    a.setSockaddr(reinterpret_cast<sockaddr*>(&raw));
    raw.sin6_scope_id = 4;
    raw.sin6_flowinfo = 9;
    b.setSockaddr(reinterpret_cast<sockaddr*>(&raw));
    EXPECT_TRUE(a.equals(&b));
    EXPECT_EQ(a.hash(), b.hash());
    b.setPort(2);
    EXPECT_FALSE(a.equals(&b));
    RtmfpSocketAddress empty, empty2;
    EXPECT_FALSE(empty.equals(&empty2));
    EXPECT_FALSE(empty.setPort(1));
    uint32_t length = 0;
    EXPECT_FALSE(empty.getSockaddr(nullptr, &length));
    EXPECT_TRUE(a.getSockaddr(nullptr, &length));
    EXPECT_EQ(length, sizeof(sockaddr_in6));
    sockaddr_in small;
    length = sizeof(small);
    EXPECT_FALSE(a.getSockaddr(&small, &length));
    mapped->release();
    plain->release();
}

TEST(SocketAddressTest, AddressKeysInASetAndListsFromSockaddrs) {
    // Many addresses keyed by hash: every one is found, equal ones replace.
    SortedSet set(addressLessByHash, addressEquals, nullptr, nullptr, true);
    for (int i = 0; i < 600; ++i) {
        RtmfpSocketAddress* address = parse(i % 2 ? "10.0.0.1" : "fd00::1", static_cast<uint16_t>(i));
        set.add(address);
        address->release();
    }
    EXPECT_EQ(set.count(), 600);
    RtmfpSocketAddress* probe = parse("10.0.0.1", 301);
    EXPECT_TRUE(set.contains(probe));
    RtmfpSocketAddress* again = parse("10.0.0.1", 301);
    set.add(again);
    EXPECT_EQ(set.count(), 600);
    EXPECT_EQ(set.find(probe), again);

    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    sockaddr unix{};
    unix.sa_family = AF_UNIX;
    const sockaddr* array[] = {reinterpret_cast<sockaddr*>(&v4), nullptr, &unix};
    RtmfpList* list = RtmfpSocketAddress::listFromSockaddrs(array, 3);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count(), 1);
    list->release();
    EXPECT_EQ(RtmfpSocketAddress::listFromSockaddrs(nullptr, 2), nullptr);
    probe->release();
    again->release();
}
