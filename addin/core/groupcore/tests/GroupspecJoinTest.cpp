#include "core/groupcore/GroupspecJoin.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <string>

#include "core/groupcore/Groupspec.h"
#include "rtmfp/CryptoAdapter.h"

namespace {

std::string Hex(const uint8_t* bytes, size_t length) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < length; ++i) out += std::string{kDigits[bytes[i] >> 4], kDigits[bytes[i] & 15]};
    return out;
}

std::string Hex(const std::string& bytes) { return Hex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()); }

// One option: its length and type as one byte each (enough for these tests), then the value.
std::string Option(unsigned type, const std::string& valueHex = "") {
    const size_t length = 1 + valueHex.size() / 2;
    EXPECT_LE(length, 0xFFu) << "a longer option needs more than one length byte";
    EXPECT_LE(type, 0xFFu);
    char head[5];
    snprintf(head, sizeof(head), "%02x%02x", unsigned(length & 0xFF), type & 0xFF);
    return head + valueHex;
}

GroupspecDigest Sha256(const std::string& bytes) {
    GroupspecDigest out{};
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out.data());
    return out;
}

std::string Salted(const std::string& salt, const std::string& password) {
    const GroupspecDigest digest = Sha256(salt + password);
    return Hex(salt) + Hex(digest.data(), digest.size());
}

const std::string kName = Option(0x0e, "61");  // the name "a"
const std::string kMarker = "00";

}  // namespace

TEST(GroupspecJoin, GroupIdKeyTextAndPrefix) {
    // "G:" alone names the group whose ID is SHA-256 of those two characters.
    const auto bare = parseGroupspecForJoin("G:");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->groupId, Sha256("G:"));
    EXPECT_EQ(bare->groupKeyText, Hex(bare->groupId.data(), 32));
    EXPECT_EQ(bare->prefixLength, 2u);

    const std::string prefix = "G:" + Option(0x00) + Option(0x01) + kName;
    const auto plain = parseGroupspecForJoin(prefix + kMarker + Option(0x0b, "aabb"));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->prefixLength, prefix.size());
    EXPECT_EQ(plain->digest1, Sha256(prefix));
    EXPECT_EQ(plain->groupId, plain->digest1);
    EXPECT_TRUE(plain->routing && plain->multicast);
    EXPECT_FALSE(plain->posting || plain->objectReplication || plain->peerToPeerDisabled);

    // What follows the marker does not change the group.
    const auto extras = parseGroupspecForJoin(prefix + kMarker + Option(0x0b, "ccdd") + Option(0x15, Hex("pw")) +
                                              Option(0x0a, "e00000fe7530"));
    ASSERT_TRUE(extras);
    EXPECT_EQ(extras->groupKeyText, plain->groupKeyText);
    ASSERT_EQ(extras->bootstrapPeers.size(), 1u);
    EXPECT_EQ(extras->bootstrapPeers[0], (GroupspecBytes{0xcc, 0xdd}));

    // The ID hashes the characters: upper-case digits name another group.
    std::string upper = prefix;
    for (char& c : upper) c = static_cast<char>(toupper(c));
    const auto shouted = parseGroupspecForJoin("G" + upper.substr(1));
    ASSERT_TRUE(shouted);
    EXPECT_NE(shouted->groupKeyText, plain->groupKeyText);

    // Version 2 hashes twice; the keys stay on the first digest.
    const auto v2 = parseGroupspecForJoin("G:" + Option(0x7f, "02") + kName + kMarker);
    ASSERT_TRUE(v2);
    EXPECT_EQ(v2->version, 2u);
    EXPECT_EQ(v2->groupId, Sha256(std::string(v2->digest1.begin(), v2->digest1.end())));
}

TEST(GroupspecJoin, OptionsThatFailOrAreIgnored) {
    struct Case {
        const char* what;
        std::string text;
        bool parses;
    };
    const std::string hash32(64, 'a');
    const Case cases[] = {
        {"version 3", "G:" + Option(0x7f, "03") + kName, false},
        {"version unreadable", "G:" + Option(0x7f, "81"), false},
        {"version after the marker is ignored", "G:" + kName + kMarker + Option(0x7f, "03"), true},
        {"hash of 31 bytes", "G:" + Option(0x05, std::string(62, 'a')), false},
        {"hash of 32 bytes", "G:" + Option(0x05, hash32), true},
        {"posting hash of 31 bytes", "G:" + Option(0x07, std::string(62, 'a')), false},
        {"multicast address, port 1024",
         "G:" + kMarker +
             Option(0x0a, "e0000001"
                          "0400"),
         true},
        {"multicast address, port 1023",
         "G:" + kMarker +
             Option(0x0a, "e0000001"
                          "03ff"),
         false},
        {"multicast address of 7 bytes",
         "G:" + kMarker +
             Option(0x0a, "e0000001"
                          "753000"),
         false},
        {"length past the end", "G:05", false},
        {"type past its option", "G:0181", false},
        {"odd digits", "G:0", false},
        {"unknown types skipped", "G:" + Option(0x0e, "ff") + Option(0x44, "00") + Option(0x06), true},
    };
    for (const Case& c : cases) EXPECT_EQ(parseGroupspecForJoin(c.text).has_value(), c.parses) << c.what;

    // Flags and peer-to-peer after the marker do nothing, for the join as for the quick test.
    const std::string late = "G:" + kName + kMarker + Option(0x0d) + Option(0x03);
    const auto join = parseGroupspecForJoin(late);
    ASSERT_TRUE(join);
    EXPECT_FALSE(join->peerToPeerDisabled || join->posting);
    EXPECT_EQ(checkGroupspec(late), kGroupspecValid);
}

TEST(GroupspecJoin, MulticastAddressesBySize) {
    struct Case {
        std::string value;
        int family;
        bool hasSource;
    };
    const std::string v6 = "ff0e0000000000000000000000000001";
    const Case cases[] = {
        {"e00000fe"
         "7530",
         AF_INET, false},
        {"e00000fe"
         "7530"
         "c0000201",
         AF_INET, true},
        {v6 + "7530", AF_INET6, false},
        {v6 + "7530" + "20010db8000000000000000000000001", AF_INET6, true},
    };
    for (const Case& c : cases) {
        const auto join = parseGroupspecForJoin("G:" + kMarker + Option(0x0a, c.value));
        ASSERT_TRUE(join) << c.value;
        ASSERT_EQ(join->multicastAddresses.size(), 1u);
        const GroupspecMulticastAddress& address = join->multicastAddresses[0];
        EXPECT_EQ(address.address.ss_family, c.family);
        EXPECT_EQ(address.hasSource, c.hasSource);
        const uint16_t port = c.family == AF_INET ? reinterpret_cast<const sockaddr_in&>(address.address).sin_port
                                                  : reinterpret_cast<const sockaddr_in6&>(address.address).sin6_port;
        EXPECT_EQ(ntohs(port), 30000);
        if (c.hasSource) {
            EXPECT_EQ(address.source.ss_family, c.family);
            const uint16_t sourcePort = c.family == AF_INET
                                            ? reinterpret_cast<const sockaddr_in&>(address.source).sin_port
                                            : reinterpret_cast<const sockaddr_in6&>(address.source).sin6_port;
            EXPECT_EQ(sourcePort, 0);
        }
    }
}

TEST(GroupspecJoin, PasswordsGrantPublishingAndPosting) {
    struct Case {
        const char* what;
        std::string options;
        bool publish;
        bool post;
    };
    const std::string salt = "12345678";
    const Case cases[] = {
        {"features off", "", false, false},
        {"features on, no hashes", Option(0x01) + Option(0x03), true, true},
        {"hash, no password", Option(0x01) + Option(0x05, Salted(salt, "secret")), false, false},
        {"hash, right password",
         Option(0x01) + Option(0x05, Salted(salt, "secret")) + kMarker + Option(0x15, Hex("secret")), true, false},
        {"hash, wrong password",
         Option(0x01) + Option(0x05, Salted(salt, "secret")) + kMarker + Option(0x15, Hex("secreT")), false, false},
        {"empty salt", Option(0x03) + Option(0x07, Salted("", "post")) + kMarker + Option(0x17, Hex("post")), false,
         true},
        {"password for a feature that is off",
         Option(0x05, Salted(salt, "secret")) + kMarker + Option(0x15, Hex("secret")), false, false},
    };
    for (const Case& c : cases) {
        const auto join = parseGroupspecForJoin("G:" + c.options);
        ASSERT_TRUE(join) << c.what;
        EXPECT_EQ(join->publishAllowed, c.publish) << c.what;
        EXPECT_EQ(join->postingAllowed, c.post) << c.what;
    }
    // A 40-byte authorization value: 8 bytes of salt, then the hash.
    const std::string value(40, 'x');
    const auto split = splitSaltedHash(reinterpret_cast<const uint8_t*>(value.data()), value.size());
    ASSERT_TRUE(split);
    EXPECT_EQ(split->salt.size(), 8u);
    EXPECT_FALSE(splitSaltedHash(reinterpret_cast<const uint8_t*>(value.data()), 31));
}

TEST(GroupspecJoin, GroupNameIsUniqueWithPeerToPeerDisabled) {
    CryptoAdapter* crypto = CryptoAdapter::create(nullptr, nullptr);
    ASSERT_NE(crypto, nullptr);
    const std::string open = "G:" + kName + kMarker;
    const auto openJoin = parseGroupspecForJoin(open);
    ASSERT_TRUE(openJoin);
    EXPECT_EQ(groupspecGroupName(open, *openJoin, crypto), "G:" + kName);

    const std::string closed = "G:" + Option(0x0d) + kName + kMarker;
    const auto closedJoin = parseGroupspecForJoin(closed);
    ASSERT_TRUE(closedJoin);
    EXPECT_EQ(checkGroupspec(closed), kGroupspecPeerToPeerDisabled);
    const auto first = groupspecGroupName(closed, *closedJoin, crypto);
    const auto second = groupspecGroupName(closed, *closedJoin, crypto);
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    const std::string prefix = closed.substr(0, closedJoin->prefixLength);
    EXPECT_EQ(first->substr(0, prefix.size()), prefix);
    EXPECT_EQ(first->size(), prefix.size() + 64);
    // The registry's key stays the one of the prefix, shared by every member.
    EXPECT_EQ(closedJoin->groupKeyText, parseGroupspecForJoin(closed)->groupKeyText);
    crypto->release();
}
