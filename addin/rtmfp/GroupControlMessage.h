#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <optional>
#include <vector>

// The messages of a group's neighbour control flow: the signed hello that opens it and the
// membership message (which members a neighbour knows, where they are reached, how long ago they
// were seen). Readers take the whole message and read nothing past it.
namespace groupcontrol {
using Bytes = std::vector<uint8_t>;

constexpr uint8_t kHello = 0x01;
constexpr uint8_t kHelloCompletion = 0x02;
constexpr uint8_t kMembership = 0x0a;
constexpr uint8_t kKeepaliveProbe = 0x0c;
constexpr uint8_t kReceiveExact = 0x0e;
constexpr uint8_t kReceiveNearest = 0x0f;

// Addresses kept per member, the observed one included.
constexpr size_t kMaxAddresses = 8;

struct Address {
    sockaddr_storage address{};
    uint8_t origin = 0;
};

struct Hello {
    Bytes groupId;
    std::optional<Bytes> proof;
    std::optional<Bytes> addressedPeerId;
};

struct Member {
    Bytes peerId;
    uint64_t age = 0;  // seconds since it was last seen
    bool listedAddresses = false;
    std::vector<Address> addresses;  // at most kMaxAddresses, no IPv6 link-local
};

struct Membership {
    bool replyWanted = false;
    bool overloaded = false;
    bool listedAddresses = false;     // option 10 was present
    std::vector<Address> addresses;   // the sender's, after those the caller started with
    std::optional<Address> observed;  // where the sender sees us
    std::vector<Member> members;      // the entries read before any malformed one
};

// 0x01 and its options; nothing without a group ID or with an option that cannot be read.
std::optional<Hello> parseHello(const uint8_t* bytes, uint32_t length);
Bytes encodeHello(const Hello& hello);

// The content after the type byte. Nothing when an option runs past the end; a malformed member
// entry ends the entries. initialAddresses count toward the sender's limit of kMaxAddresses.
std::optional<Membership> parseMembership(const uint8_t* bytes, uint32_t length, size_t initialAddresses);
// The whole message, type byte first; IPv6 link-local addresses are left out.
std::optional<Bytes> encodeMembership(const Membership& membership);

bool isIPv6LinkLocal(const sockaddr_storage& address);

constexpr size_t kJoinProofBytes = 32;
// HMAC-SHA256 keyed with the group key over a session nonce: the joining member signs its far
// nonce, the member it joins checks against its near nonce of the same session.
bool computeJoinProof(const Bytes& groupKey, const uint8_t* nonce, uint32_t nonceLength, uint8_t* proof);
// Without a group key any proof passes; otherwise it must equal the HMAC (compared whole).
bool verifyJoinProof(const Bytes* groupKey, const uint8_t* nonce, uint32_t nonceLength, const uint8_t* proof,
                     uint32_t proofLength);
}  // namespace groupcontrol
