#include "core/rtmfp_interface/FlowMessage.h"

namespace flowmessage {
namespace {

uint32_t readU32(const uint8_t* bytes) {
    return (static_cast<uint32_t>(bytes[0]) << 24) | (static_cast<uint32_t>(bytes[1]) << 16) |
           (static_cast<uint32_t>(bytes[2]) << 8) | bytes[3];
}

void appendU32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// Codecs whose loss is better than their delay: Nellymoser, G.711, Speex; Sorenson H.263 and AVC.
bool lossTolerantAudio(uint8_t format) { return (format >= 4 && format <= 8) || format == 11; }
bool lossTolerantVideo(uint8_t codec) { return codec == 2 || codec == 7; }

}  // namespace

FlowClass flowClassOf(uint8_t type) {
    switch (type & 0x3F) {
    case 8:
    case 40: return kAudio;
    case 9:
    case 41: return kVideo;
    case 23: return kClass3;
    default: return kData;
    }
}

FlowParameters flowParameters(FlowClass flowClass, bool controlFlow) {
    switch (flowClass) {
    case kAudio: return {6, kBoundedBuffer};
    case kVideo: return {4, kBoundedBuffer};
    case kClass3: return {3, kBoundedBuffer};
    default: return {controlFlow ? kControlFlowPriority : 5, kUnlimitedBuffer};
    }
}

std::vector<uint8_t> encode(uint8_t type, uint32_t timestamp, const uint8_t* payload, uint32_t length) {
    std::vector<uint8_t> out;
    out.reserve(kHeaderBytes + length);
    out.push_back(type & 0x3F);
    appendU32(out, timestamp);
    if (length != 0) out.insert(out.end(), payload, payload + length);
    return out;
}

std::optional<Message> decode(const uint8_t* bytes, uint32_t length) {
    if (bytes == nullptr || length < kHeaderBytes) return std::nullopt;
    Message message;
    message.type = bytes[0] & 0x3F;
    message.timestamp = readU32(bytes + 1);
    message.payload.assign(bytes + kHeaderBytes, bytes + length);
    return message;
}

SendDeadline::Limits deliveryLimits(const Message& message, const Reliability* stream, int32_t initialLimit) {
    return deliveryLimits(message.type, message.payload.data(), static_cast<uint32_t>(message.payload.size()), stream,
                          initialLimit);
}

SendDeadline::Limits deliveryLimits(uint8_t type, const uint8_t* payload, uint32_t length, const Reliability* stream,
                                    int32_t initialLimit) {
    constexpr SendDeadline::Limits kFull{SendDeadline::kNoLimit, SendDeadline::kNoLimit};
    const SendDeadline::Limits partial{initialLimit, -1};
    const bool empty = payload == nullptr || length == 0;
    const uint8_t first = empty ? 0 : payload[0];
    switch (flowClassOf(type)) {
    case kAudio:
        if (empty || !lossTolerantAudio(first >> 4)) return kFull;
        return stream == nullptr || !stream->audioReliable ? partial : kFull;
    case kVideo:
        if (stream == nullptr || empty || !lossTolerantVideo(first & 0x0F)) return kFull;
        return stream->videoReliable ? kFull : partial;
    default: return stream != nullptr && !stream->dataReliable ? partial : kFull;
    }
}

std::vector<uint8_t> flowSync(uint32_t syncId, uint32_t flowCount) {
    std::vector<uint8_t> out = {
        4, 0, 0, 0, 0, static_cast<uint8_t>(kFlowSyncEvent >> 8), static_cast<uint8_t>(kFlowSyncEvent & 0xFF)};
    appendU32(out, syncId);
    appendU32(out, flowCount);
    return out;
}

std::optional<ControlEvent> controlEvent(const Message& message, bool* isControl) {
    *isControl = false;
    const std::vector<uint8_t>& p = message.payload;
    if (message.type != 4 || p.size() < 2 || p[0] != 0) return std::nullopt;
    const uint16_t event = static_cast<uint16_t>(p[1]);
    if (event != kFlowSyncEvent && event != kKeepaliveEvent) return std::nullopt;
    *isControl = true;
    if (p.size() < 10) return std::nullopt;
    return ControlEvent{event, readU32(p.data() + 2), readU32(p.data() + 6)};
}

uint32_t clampKeepalive(uint32_t ms) {
    return ms < kMinKeepalive ? kMinKeepalive : ms > kMaxKeepalive ? kMaxKeepalive : ms;
}

}  // namespace flowmessage
