#include "rtmfp/PostingMessage.h"

#include "rtmfp/Sha256Context.h"

bool PostingMessage::messageId(const uint8_t* bytes, uint32_t length, Id* id) {
    if (bytes == nullptr && length != 0) return false;
    uint8_t digest[Sha256Context::kDigestBytes];
    if (!sha256Digest(bytes, length, digest)) return false;
    id->assign(digest, digest + kIdBytes);
    return true;
}

std::optional<PostingMessage> PostingMessage::parse(const uint8_t* bytes, uint32_t length) {
    if (bytes == nullptr || length == 0) return std::nullopt;
    PostingMessage out;
    out.type = bytes[0];
    switch (out.type) {
    case kAnnounce:
        for (uint32_t at = 1; length - at >= kIdBytes; at += kIdBytes)
            out.ids.emplace_back(bytes + at, bytes + at + kIdBytes);
        return out;
    case kRequest:
    case kNotAvailableNow:
    case kNotAvailable: out.ids.emplace_back(bytes + 1, bytes + length); return out;
    default: return std::nullopt;
    }
}

std::vector<uint8_t> PostingMessage::encode(uint8_t type, const std::vector<Id>& ids) {
    std::vector<uint8_t> out = {type};
    for (const Id& id : ids) out.insert(out.end(), id.begin(), id.end());
    return out;
}
