#include "core/groupcore/GroupspecJoin.h"

#include <cstring>

#include "core/groupcore/GroupspecText.h"
#include "rtmfp/CryptoAdapter.h"
#include "rtmfp/Sha256Context.h"

namespace {
enum : uint64_t {
    kRouting = 0x00,
    kMulticast = 0x01,
    kObjectReplication = 0x02,
    kPosting = 0x03,
    kPublishHash = 0x05,
    kPostingHash = 0x07,
    kIPMulticastAddress = 0x0a,
    kBootstrapPeer = 0x0b,
    kServerChannel = 0x0c,
    kPeerToPeerDisabled = 0x0d,
    kPublishPassword = 0x15,
    kPostingPassword = 0x17,
    kIPMulticastMemberUpdates = 0x1b,
    kStreamAnnouncement = 0x21,
    kVersion = 0x7f,
};
constexpr uint64_t kMaxVersion = 2;

// Flags, hashes and the version count only before the marker; extras and passwords anywhere.
bool applyOption(uint64_t type, const uint8_t* value, size_t length, bool beforeMarker, GroupspecJoinOptions* out) {
    switch (type) {
    case kIPMulticastAddress: {
        auto address = decodeIPMulticastAddressOption(value, length);
        if (!address) return false;
        out->multicastAddresses.push_back(*address);
        return true;
    }
    case kBootstrapPeer: out->bootstrapPeers.emplace_back(value, value + length); return true;
    case kPublishPassword: out->publishPassword.emplace(value, value + length); return true;
    case kPostingPassword: out->postingPassword.emplace(value, value + length); return true;
    default: break;
    }
    if (!beforeMarker) return true;
    switch (type) {
    case kRouting: out->routing = true; break;
    case kMulticast: out->multicast = true; break;
    case kObjectReplication: out->objectReplication = true; break;
    case kPosting: out->posting = true; break;
    case kServerChannel: out->serverChannel = true; break;
    case kPeerToPeerDisabled: out->peerToPeerDisabled = true; break;
    case kIPMulticastMemberUpdates: out->ipMulticastMemberUpdates = true; break;
    case kPublishHash:
    case kPostingHash: {
        auto hash = splitSaltedHash(value, length);
        if (!hash) return false;
        (type == kPublishHash ? out->publishHash : out->postingHash) = std::move(*hash);
        break;
    }
    case kStreamAnnouncement: out->streamAnnouncements.emplace_back(value, value + length); break;
    case kVersion: {
        const GroupspecBytes bytes(value, value + length);
        size_t pos = 0;
        uint64_t version = 0;
        if (!readGroupspecVlu(bytes, &pos, bytes.size(), &version) || version > kMaxVersion) return false;
        out->version = version;
        break;
    }
    default: break;
    }
    return true;
}
}  // namespace

std::optional<GroupspecMulticastAddress> decodeIPMulticastAddressOption(const uint8_t* value, size_t length) {
    const size_t addressBytes = length == 6 || length == 10 ? 4 : length == 18 || length == 34 ? 16 : 0;
    if (addressBytes == 0 || value == nullptr) return std::nullopt;
    const uint16_t port = static_cast<uint16_t>(value[addressBytes] << 8 | value[addressBytes + 1]);
    if (port < 1024) return std::nullopt;
    const bool hasSource = length == 2 * addressBytes + 2;
    GroupspecMulticastAddress out;
    out.hasSource = hasSource;
    auto fill = [&](sockaddr_storage* storage, const uint8_t* bytes, uint16_t hostPort) {
        if (addressBytes == 4) {
            auto* v4 = reinterpret_cast<sockaddr_in*>(storage);
            v4->sin_family = AF_INET;
            v4->sin_port = htons(hostPort);
            std::memcpy(&v4->sin_addr, bytes, 4);
        } else {
            auto* v6 = reinterpret_cast<sockaddr_in6*>(storage);
            v6->sin6_family = AF_INET6;
            v6->sin6_port = htons(hostPort);
            std::memcpy(&v6->sin6_addr, bytes, 16);
        }
    };
    fill(&out.address, value, port);
    if (hasSource) fill(&out.source, value + addressBytes + 2, 0);
    return out;
}

std::optional<GroupspecSaltedHash> splitSaltedHash(const uint8_t* value, size_t length) {
    if (value == nullptr || length < 32) return std::nullopt;
    GroupspecSaltedHash out;
    out.salt.assign(value, value + length - 32);
    std::memcpy(out.hash.data(), value + length - 32, 32);
    return out;
}

bool verifyGroupPassword(bool enabled, const GroupspecSaltedHash* hash, const GroupspecBytes* password) {
    if (!enabled) return false;
    if (hash == nullptr) return true;
    if (password == nullptr) return false;
    GroupspecBytes input = hash->salt;
    input.insert(input.end(), password->begin(), password->end());
    GroupspecDigest digest{};
    if (!sha256Digest(input.data(), input.size(), digest.data())) return false;
    return std::memcmp(digest.data(), hash->hash.data(), digest.size()) == 0;
}

std::optional<GroupspecJoinOptions> parseGroupspecForJoin(std::string_view text) {
    if (!text.starts_with(kGroupspecPrefix)) return std::nullopt;
    const std::optional<GroupspecBytes> decoded = decodeGroupspecHex(text.substr(kGroupspecPrefix.size()));
    if (!decoded) return std::nullopt;
    const GroupspecBytes& bytes = *decoded;
    GroupspecJoinOptions out;
    bool beforeMarker = true;
    out.prefixLength = kGroupspecPrefix.size() + 2 * bytes.size();
    for (size_t pos = 0; pos < bytes.size();) {
        const size_t optionStart = pos;
        uint64_t length = 0;
        if (!readGroupspecVlu(bytes, &pos, bytes.size(), &length) || length > bytes.size() - pos) return std::nullopt;
        if (length == 0) {
            if (beforeMarker) out.prefixLength = kGroupspecPrefix.size() + 2 * optionStart;
            beforeMarker = false;
            continue;
        }
        const size_t end = pos + static_cast<size_t>(length);
        uint64_t type = 0;
        if (!readGroupspecVlu(bytes, &pos, end, &type)) return std::nullopt;
        if (!applyOption(type, bytes.data() + pos, end - pos, beforeMarker, &out)) return std::nullopt;
        pos = end;
    }
    const std::string_view prefix = text.substr(0, out.prefixLength);
    if (!sha256Digest(prefix.data(), prefix.size(), out.digest1.data())) return std::nullopt;
    out.groupId = out.digest1;
    if (out.version == 2 && !sha256Digest(out.digest1.data(), out.digest1.size(), out.groupId.data())) {
        return std::nullopt;
    }
    out.groupKeyText = encodeGroupspecHex(out.groupId.data(), out.groupId.size());
    out.publishAllowed = verifyGroupPassword(out.multicast, out.publishHash ? &*out.publishHash : nullptr,
                                             out.publishPassword ? &*out.publishPassword : nullptr);
    out.postingAllowed = verifyGroupPassword(out.posting, out.postingHash ? &*out.postingHash : nullptr,
                                             out.postingPassword ? &*out.postingPassword : nullptr);
    return out;
}

std::optional<std::string> groupspecGroupName(std::string_view text, const GroupspecJoinOptions& options,
                                              CryptoAdapter* crypto) {
    if (options.prefixLength > text.size()) return std::nullopt;
    std::string name(text.substr(0, options.prefixLength));
    if (options.peerToPeerDisabled) {
        uint8_t unique[32];
        if (crypto == nullptr || !crypto->randomBytes(unique, sizeof(unique))) return std::nullopt;
        name += encodeGroupspecHex(unique, sizeof(unique));
    }
    return name;
}
