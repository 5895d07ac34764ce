#pragma once
// RTMP messages as they travel on RTMFP flows: one flow message per RTMP message (type, timestamp
// relative to the stream's time base, payload), the flow class a message type belongs to with its
// flow's priority and buffer, the delivery limits a message gets, and the user control events the
// connection reads itself (flow synchronisation, the server's keepalive periods).

#include <cstdint>
#include <optional>
#include <vector>

#include "rtmfp/SendDeadline.h"

namespace flowmessage {

// Flow classes: audio, video, data and commands, and type 23.
enum FlowClass : int32_t { kAudio = 0, kVideo = 1, kData = 2, kClass3 = 3, kClasses = 4 };

constexpr uint32_t kHeaderBytes = 5;  // type, 32-bit timestamp
constexpr uint32_t kBoundedBuffer = 131072;
constexpr uint32_t kUnlimitedBuffer = 0xFFFFFFFFu;
constexpr int32_t kControlFlowPriority = 7;
constexpr uint16_t kFlowSyncEvent = 0x0022;
constexpr uint16_t kKeepaliveEvent = 0x0029;
constexpr uint32_t kFlowSyncBytes = 15;
constexpr uint32_t kMinKeepalive = 5000;
constexpr uint32_t kMaxKeepalive = 300000;
constexpr int32_t kPartialLimitFloor = 1000;

// The class of an RTMP message type (its low 6 bits).
FlowClass flowClassOf(uint8_t type);

// Priority and buffer capacity of a new send flow of a class; the connection's control flow (no
// stream) is class 2 at priority 7.
struct FlowParameters {
    int32_t priority;
    uint32_t capacity;
};
FlowParameters flowParameters(FlowClass flowClass, bool controlFlow);

// One received or sent RTMP message.
struct Message {
    uint8_t type = 0;
    uint32_t timestamp = 0;
    std::vector<uint8_t> payload;
};

// The bytes of a flow message: the type's low 6 bits, the timestamp, the payload.
std::vector<uint8_t> encode(uint8_t type, uint32_t timestamp, const uint8_t* payload, uint32_t length);
// A flow message read back; none when shorter than the header.
std::optional<Message> decode(const uint8_t* bytes, uint32_t length);

// What a stream says about reliability; without a stream only the audio rule can apply.
struct Reliability {
    bool audioReliable = true;
    bool videoReliable = true;
    bool dataReliable = true;
};
// The delivery limits of a message: {-2, -2} when fully reliable, else {initial, -1}, the message
// sent within `initialLimit` ms or not at all.
SendDeadline::Limits deliveryLimits(const Message& message, const Reliability* stream, int32_t initialLimit);
SendDeadline::Limits deliveryLimits(uint8_t type, const uint8_t* payload, uint32_t length, const Reliability* stream,
                                    int32_t initialLimit);
// The initial limit of a partially reliable message on a flow with this session MRTO.
inline int32_t partialLimit(uint32_t sessionMrto) {
    return sessionMrto > static_cast<uint32_t>(kPartialLimitFloor) ? static_cast<int32_t>(sessionMrto)
                                                                   : kPartialLimitFloor;
}

// The flow synchronisation message: type 4, timestamp 0, event 0x22, sync ID, flow count.
std::vector<uint8_t> flowSync(uint32_t syncId, uint32_t flowCount);

// A user control event the connection handles itself, read from a message's payload.
struct ControlEvent {
    uint16_t event = 0;
    uint32_t first = 0;   // sync ID, or the server keepalive (ms)
    uint32_t second = 0;  // flow count, or the peer keepalive (ms)
};
// A user control message (type 4) whose payload starts with event 0x22 or 0x29 with both values;
// none for every other message, or when the values are missing. `isControl` tells whether the
// message is one of those events at all (then it is never handed on, even when short).
std::optional<ControlEvent> controlEvent(const Message& message, bool* isControl);

// A keepalive period from the server, held to 5000..300000 ms.
uint32_t clampKeepalive(uint32_t ms);

}  // namespace flowmessage
