#include "rtmfp/MulticastStreamMessage.h"

#include "rtmfp/PacketFormat.h"
#include "rtmfp/RtmfpBuffer.h"

std::optional<MulticastStreamMessage> MulticastStreamMessage::parse(const uint8_t* bytes, uint32_t length) {
    if (bytes == nullptr || length == 0) return std::nullopt;
    MulticastStreamMessage out;
    out.type = bytes[0];
    out.body = bytes + 1;
    out.bodyLength = length - 1;
    switch (out.type) {
    case kFragmentsMap:
    case kPushMask: return out;
    case kMapRequest:
    case kPullRequest:
        if (decodeVlu(out.body, &out.number, bytes + length) == 0) return std::nullopt;
        return out;
    default: return std::nullopt;
    }
}

std::optional<MulticastFragmentMessage> MulticastFragmentMessage::parse(const uint8_t* bytes, uint32_t length) {
    if (bytes == nullptr || length == 0) return std::nullopt;
    const uint8_t* end = bytes + length;
    MulticastFragmentMessage out;
    out.flags = bytes[0];
    const uint8_t* cursor = bytes + 1;
    uint32_t used = decodeVlu(cursor, &out.number, end);
    if (used == 0) return std::nullopt;
    cursor += used;
    if ((out.flags & kMoreFollow) != 0) {
        used = decodeVlu(cursor, &out.following, end);
        if (used == 0) return std::nullopt;
        cursor += used;
    }
    out.payload = cursor;
    out.payloadLength = static_cast<uint32_t>(end - cursor);
    return out;
}

bool MulticastFragmentMessage::append(uint8_t flags, uint64_t number, uint64_t following, const uint8_t* payload,
                                      uint32_t payloadLength, std::vector<uint8_t>* out) {
    if (payload == nullptr && payloadLength != 0) return false;
    RtmfpBuffer head;
    if (!head.append(&flags, 1) || !appendVlu(number, &head)) return false;
    if ((flags & kMoreFollow) != 0 && !appendVlu(following, &head)) return false;
    out->insert(out->end(), head.data(), head.data() + head.length());
    if (payloadLength != 0) out->insert(out->end(), payload, payload + payloadLength);
    return true;
}
