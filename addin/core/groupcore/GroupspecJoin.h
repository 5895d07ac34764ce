#pragma once
// What joining a group reads from its groupspec: the feature flags, the version, the prefix that
// names the group (and from it the group ID, the group key text and the group's keys), the
// authorization hashes and passwords, and the extras (IP multicast addresses, bootstrap peers,
// streams to open). Every option is bounds-checked; any unreadable option fails the whole text.

#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CryptoAdapter;

using GroupspecBytes = std::vector<uint8_t>;
using GroupspecDigest = std::array<uint8_t, 32>;

// An IP multicast group (address and port of option 0x0a) and, for source-specific multicast, the
// source (same family, port 0).
struct GroupspecMulticastAddress {
    sockaddr_storage address{};
    bool hasSource = false;
    sockaddr_storage source{};
};

// An authorization hash: any salt, then a 32-byte SHA-256.
struct GroupspecSaltedHash {
    GroupspecBytes salt;
    GroupspecDigest hash{};
};

struct GroupspecJoinOptions {
    bool routing = false;
    bool multicast = false;
    bool objectReplication = false;
    bool posting = false;
    bool serverChannel = false;
    bool peerToPeerDisabled = false;
    bool ipMulticastMemberUpdates = false;
    uint64_t version = 1;
    // "G:" and the digits of every option before the marker, as the caller wrote them.
    size_t prefixLength = 2;
    std::optional<GroupspecSaltedHash> publishHash;
    std::optional<GroupspecSaltedHash> postingHash;
    std::optional<GroupspecBytes> publishPassword;
    std::optional<GroupspecBytes> postingPassword;
    std::vector<GroupspecMulticastAddress> multicastAddresses;
    std::vector<GroupspecBytes> bootstrapPeers;
    std::vector<GroupspecBytes> streamAnnouncements;
    // SHA-256 of the prefix; the group ID is its SHA-256 again for version 2, else the same.
    GroupspecDigest digest1{};
    GroupspecDigest groupId{};
    // The group ID in 64 lower-case hexadecimal digits: the registry's key of the joined group.
    std::string groupKeyText;
    bool publishAllowed = false;
    bool postingAllowed = false;
};

// Reads a groupspec for a join; nothing when it is not a groupspec or an option is unreadable (a
// length or type, an authorization hash under 32 bytes, an IP multicast address, a version that
// does not read or is above 2).
std::optional<GroupspecJoinOptions> parseGroupspecForJoin(std::string_view text);

// The name of the library group: the prefix, and when peer-to-peer is disabled 32 random bytes in
// hexadecimal so that no other member shares the group. Nothing when the random bytes fail.
std::optional<std::string> groupspecGroupName(std::string_view text, const GroupspecJoinOptions& options,
                                              CryptoAdapter* crypto);

// Whether a right guarded by an authorization hash is granted: never when the feature is off,
// always without a hash, otherwise when SHA-256 (salt, password) equals the hash.
bool verifyGroupPassword(bool enabled, const GroupspecSaltedHash* hash, const GroupspecBytes* password);

// Splits an authorization value into salt (all but the last 32 bytes) and hash; fails under 32.
std::optional<GroupspecSaltedHash> splitSaltedHash(const uint8_t* value, size_t length);

// Option 0x0a's value: 6, 10, 18 or 34 bytes (IPv4 or IPv6, port, optional source); a port below
// 1024 or any other length fails.
std::optional<GroupspecMulticastAddress> decodeIPMulticastAddressOption(const uint8_t* value, size_t length);
