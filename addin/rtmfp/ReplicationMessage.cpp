#include "rtmfp/ReplicationMessage.h"

#include "rtmfp/PacketFormat.h"

std::optional<ReplicationMessage> ReplicationMessage::parse(const uint8_t* bytes, uint32_t length) {
    if (bytes == nullptr || length == 0) return std::nullopt;
    ReplicationMessage out;
    out.type = bytes[0];
    out.body = bytes + 1;
    out.bodyLength = length - 1;
    switch (out.type) {
    case kHaveAdded:
    case kHaveRemoved:
    case kInterested:
    case kNotInterested:
    case kStopServing:
    case kServing: return out;
    case kObject:
    case kDenied:
    case kRequest: {
        const uint32_t used = decodeVlu(out.body, &out.index, bytes + length);
        if (used == 0) return std::nullopt;
        out.body += used;
        out.bodyLength -= used;
        return out;
    }
    default: return std::nullopt;  // 0x12 and 0x13 among them: ignored on receipt
    }
}
