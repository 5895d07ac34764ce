#include "rtmfp/GroupControlMessage.h"

#include <netinet/in.h>

#include <cstring>

#include "rtmfp/PacketFormat.h"
#include "rtmfp/RtmfpBuffer.h"
#include "rtmfp/RtmfpSocketAddress.h"
#include "rtmfp/Sha256Context.h"

namespace groupcontrol {
namespace {
enum : uint64_t {
    kHelloGroupId = 0,
    kHelloProof = 1,
    kHelloPeerId = 3,
    kMembershipReply = 0,
    kMembershipAddresses = 10,
    kMembershipObserved = 13,
    kMembershipOverloaded = 15,
};

bool decodeAddress(const uint8_t** cursor, const uint8_t* end, Address* out) {
    RtmfpSocketAddress address;
    const uint32_t used = address.decode(*cursor, end);
    if (used == 0) return false;
    uint32_t length = sizeof(out->address);
    if (!address.getSockaddr(&out->address, &length)) return false;
    out->origin = address.origin();
    *cursor += used;
    return true;
}

// Addresses of an option 10 value, up to the limit; the rest are read and dropped.
bool readAddresses(const uint8_t* value, uint32_t length, std::vector<Address>* out, size_t limit) {
    const uint8_t* cursor = value;
    const uint8_t* end = value + length;
    while (cursor < end) {
        Address address;
        if (!decodeAddress(&cursor, end, &address)) return false;
        if (!isIPv6LinkLocal(address.address) && out->size() < limit) out->push_back(address);
    }
    return true;
}

bool appendAddresses(const std::vector<Address>& addresses, RtmfpBuffer* out) {
    uint8_t value[kMaxAddresses * RtmfpSocketAddress::kEncodedIPv6];
    uint32_t length = 0;
    for (const Address& a : addresses) {
        if (isIPv6LinkLocal(a.address)) continue;
        if (length + RtmfpSocketAddress::kEncodedIPv6 > sizeof(value)) return false;
        RtmfpSocketAddress address;
        if (!address.setSockaddr(reinterpret_cast<const sockaddr*>(&a.address))) return false;
        address.setOrigin(a.origin);
        length += address.encode(value + length);
    }
    return appendOption(kMembershipAddresses, value, length, out);
}

// An option list that must end with its marker (an entry cut short is malformed).
bool readTerminatedOptions(const uint8_t* bytes, const uint8_t* end, OptionVisit visit, void* context, uint32_t* used) {
    if (!parseOptionList(bytes, end, visit, context, used) || *used == 0) return false;
    // parseOptionList stops after the marker or at the end; only the marker leaves a zero length
    // as the last VLU read, so walk again to see which.
    const uint8_t* cursor = bytes;
    while (cursor < bytes + *used) {
        uint32_t length = 0;
        cursor += decodeVluLength(cursor, &length, end);
        if (length == 0) return true;
        cursor += length;
    }
    return false;
}

bool appendMarker(RtmfpBuffer* out) { return appendVlu(0, out); }

Bytes bytesOf(const RtmfpBuffer& buffer) { return Bytes(buffer.data(), buffer.data() + buffer.length()); }
}  // namespace

bool isIPv6LinkLocal(const sockaddr_storage& address) {
    if (address.ss_family != AF_INET6) return false;
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    return v6.sin6_addr.s6_addr[0] == 0xfe && (v6.sin6_addr.s6_addr[1] & 0xc0) == 0x80;
}

bool computeJoinProof(const Bytes& groupKey, const uint8_t* nonce, uint32_t nonceLength, uint8_t* proof) {
    if (nonce == nullptr && nonceLength != 0) return false;
    return hmacSha256Digest(groupKey.data(), groupKey.size(), nonce, nonceLength, proof);
}

bool verifyJoinProof(const Bytes* groupKey, const uint8_t* nonce, uint32_t nonceLength, const uint8_t* proof,
                     uint32_t proofLength) {
    if (groupKey == nullptr) return true;
    uint8_t expected[kJoinProofBytes];
    if (proof == nullptr || proofLength != kJoinProofBytes ||
        !computeJoinProof(*groupKey, nonce, nonceLength, expected))
        return false;
    uint8_t difference = 0;
    for (size_t i = 0; i < kJoinProofBytes; ++i) difference |= static_cast<uint8_t>(expected[i] ^ proof[i]);
    return difference == 0;
}

std::optional<Hello> parseHello(const uint8_t* bytes, uint32_t length) {
    if (bytes == nullptr || length < 2 || bytes[0] != kHello) return std::nullopt;
    Hello hello;
    bool hasGroup = false;
    struct Context {
        Hello* hello;
        bool* hasGroup;
    } context{&hello, &hasGroup};
    auto visit = [](uint64_t type, const uint8_t* value, uint32_t size, void* raw) {
        auto* c = static_cast<Context*>(raw);
        if (type == kHelloGroupId) {
            c->hello->groupId.assign(value, value + size);
            *c->hasGroup = true;
        } else if (type == kHelloProof) {
            c->hello->proof.emplace(value, value + size);
        } else if (type == kHelloPeerId) {
            c->hello->addressedPeerId.emplace(value, value + size);
        }
        return true;
    };
    if (!parseOptionList(bytes + 1, bytes + length, visit, &context, nullptr) || !hasGroup) return std::nullopt;
    return hello;
}

Bytes encodeHello(const Hello& hello) {
    RtmfpBuffer out;
    const uint8_t type = kHello;
    out.append(&type, 1);
    appendOption(kHelloGroupId, hello.groupId.data(), static_cast<uint32_t>(hello.groupId.size()), &out);
    if (hello.proof) appendOption(kHelloProof, hello.proof->data(), static_cast<uint32_t>(hello.proof->size()), &out);
    if (hello.addressedPeerId) {
        appendOption(kHelloPeerId, hello.addressedPeerId->data(), static_cast<uint32_t>(hello.addressedPeerId->size()),
                     &out);
    }
    return bytesOf(out);
}

std::optional<Membership> parseMembership(const uint8_t* bytes, uint32_t length, size_t initialAddresses) {
    if (bytes == nullptr && length != 0) return std::nullopt;
    Membership out;
    struct Context {
        Membership* out;
        size_t limit;
    } context{&out, kMaxAddresses > initialAddresses ? kMaxAddresses - initialAddresses : 0};
    auto visit = [](uint64_t type, const uint8_t* value, uint32_t size, void* raw) {
        auto* c = static_cast<Context*>(raw);
        switch (type) {
        case kMembershipReply: c->out->replyWanted = true; return true;
        case kMembershipAddresses:
            c->out->listedAddresses = true;
            return readAddresses(value, size, &c->out->addresses, c->limit);
        case kMembershipObserved: {
            Address observed;
            const uint8_t* cursor = value;
            if (!decodeAddress(&cursor, value + size, &observed)) return false;
            c->out->observed = observed;
            return true;
        }
        case kMembershipOverloaded: c->out->overloaded = true; return true;
        default: return true;
        }
    };
    const uint8_t* end = bytes + length;
    uint32_t used = 0;
    if (length == 0) return out;
    if (!parseOptionList(bytes, end, visit, &context, &used)) return std::nullopt;
    for (const uint8_t* cursor = bytes + used; cursor < end;) {
        Member member;
        uint32_t idLength = 0;
        uint32_t n = decodeVluLength(cursor, &idLength, end);
        if (n == 0) break;
        cursor += n;
        member.peerId.assign(cursor, cursor + idLength);
        cursor += idLength;
        n = decodeVlu(cursor, &member.age, end);
        if (n == 0) break;
        cursor += n;
        struct EntryContext {
            Member* member;
        } entry{&member};
        auto visitEntry = [](uint64_t type, const uint8_t* value, uint32_t size, void* raw) {
            auto* e = static_cast<EntryContext*>(raw);
            if (type != kMembershipAddresses) return true;
            e->member->listedAddresses = true;
            return readAddresses(value, size, &e->member->addresses, kMaxAddresses);
        };
        uint32_t entryUsed = 0;
        if (!readTerminatedOptions(cursor, end, visitEntry, &entry, &entryUsed)) break;
        cursor += entryUsed;
        out.members.push_back(std::move(member));
    }
    return out;
}

std::optional<Bytes> encodeMembership(const Membership& membership) {
    RtmfpBuffer out;
    const uint8_t type = kMembership;
    bool ok = out.append(&type, 1);
    if (membership.replyWanted) ok = ok && appendOption(kMembershipReply, nullptr, 0, &out);
    if (membership.overloaded) ok = ok && appendOption(kMembershipOverloaded, nullptr, 0, &out);
    if (membership.observed) {
        RtmfpSocketAddress address;
        uint8_t value[RtmfpSocketAddress::kEncodedIPv6];
        ok = ok && address.setSockaddr(reinterpret_cast<const sockaddr*>(&membership.observed->address));
        address.setOrigin(membership.observed->origin);
        ok = ok && appendOption(kMembershipObserved, value, address.encode(value), &out);
    }
    ok = ok && appendAddresses(membership.addresses, &out) && appendMarker(&out);
    for (const Member& member : membership.members) {
        ok = ok && appendVlu(member.peerId.size(), &out) &&
             out.append(member.peerId.data(), static_cast<uint32_t>(member.peerId.size())) &&
             appendVlu(member.age, &out) && appendAddresses(member.addresses, &out) && appendMarker(&out);
    }
    if (!ok) return std::nullopt;
    return bytesOf(out);
}
}  // namespace groupcontrol
