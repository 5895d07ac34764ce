#include "core/video/TCMessage.h"

#include <cstdlib>
#include <cstring>

#include "platform/PlayerTrace.h"

namespace {
uint32_t Read24(const uint8_t* bytes) { return (uint32_t(bytes[0]) << 16) | (uint32_t(bytes[1]) << 8) | bytes[2]; }
void Write24(uint8_t* bytes, uint32_t value) {
    bytes[0] = uint8_t(value >> 16);
    bytes[1] = uint8_t(value >> 8);
    bytes[2] = uint8_t(value);
}
}  // namespace

TCMessage::TCMessage(uint32_t length) {
    if (!Resize(length)) Resize(0);
}

TCMessage::~TCMessage() { std::free(m_payload); }

TCMessage* TCMessage::Create(uint8_t type, uint32_t time, uint32_t streamId, const uint8_t* bytes, uint32_t length) {
    if (length > kMaxLength) {
        PlayerTrace("ERROR: Exceeded maximum TCMessage size of 16MB.\n");
        return nullptr;
    }
    TCMessage* message = new TCMessage(length);
    message->SetType(type);
    message->SetTimestamp(time);
    message->SetStreamId(streamId);
    if (length) std::memcpy(message->m_payload, bytes, length);
    return message;
}

TCMessage* TCMessage::Clone() const {
    TCMessage* copy = new TCMessage(Length());
    std::memcpy(copy->m_header, m_header, kHeaderSize);
    copy->m_flags = m_flags;
    if (Length()) std::memcpy(copy->m_payload, m_payload, Length());
    return copy;
}

bool TCMessage::Resize(uint32_t length) {
    if (length > kMaxLength) {
        PlayerTrace("ERROR: Exceeded maximum TCMessage size of 16MB.\n");
        return false;
    }
    if (!m_payload || length > m_capacity) {
        // calloc keeps the slack after the payload zero.
        auto* grown = static_cast<uint8_t*>(std::calloc(length + kPayloadSlack, 1));
        if (!grown) return false;
        if (m_payload) std::memcpy(grown, m_payload, Length());
        std::free(m_payload);
        m_payload = grown;
        m_capacity = length;
    } else if (length < Length()) {
        std::memset(m_payload + length, 0, Length() - length);
    }
    Write24(m_header + kLengthOffset, length);
    return true;
}

void TCMessage::SetTimestamp(uint32_t time) {
    Write24(m_header + kTimeOffset, time & 0xFFFFFF);
    m_header[kTimeExtOffset] = uint8_t(time >> 24);
}

void TCMessage::SetStreamId(uint32_t streamId) { Write24(m_header + kStreamIdOffset, streamId); }

uint32_t TCMessage::Length() const { return Read24(m_header + kLengthOffset); }

uint32_t TCMessage::Timestamp() const {
    return Read24(m_header + kTimeOffset) | (uint32_t(m_header[kTimeExtOffset]) << 24);
}

uint32_t TCMessage::StreamId() const { return Read24(m_header + kStreamIdOffset); }

int TCMessage::KindOfType(uint8_t type) {
    switch (type & kTypeMask) {
    case kTypeAudio:
    case kTypeAudio | kFilterBit: return kKindAudio;
    case kTypeVideo:
    case kTypeVideo | kFilterBit: return kKindVideo;
    case kTypeAggregate: return kKindOther;
    default: return kKindData;
    }
}

bool TCMessage::SameContent(const TCMessage& other) const {
    return Timestamp() == other.Timestamp() && Length() == other.Length() &&
           (Length() == 0 || std::memcmp(m_payload, other.m_payload, Length()) == 0);
}
