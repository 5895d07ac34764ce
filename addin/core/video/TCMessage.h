// One RTMP message as the connection's chunk stream assembles it: the ZLV tag header (type byte,
// 24-bit big-endian length, timestamp of three big-endian bytes plus an extension byte for bits
// 24-31, 24-bit big-endian stream id), two flag bits and the payload. The stream queues link
// messages through next and prev; the list that holds a message owns it.
#pragma once

#include <cstddef>
#include <cstdint>

class TCMessage {
public:
    // Message kinds, the index of a stream queue's lists.
    static constexpr int kKindAudio = 0;
    static constexpr int kKindVideo = 1;
    static constexpr int kKindData = 2;
    static constexpr int kKindOther = 3;
    static constexpr int kKindCount = 4;

    static constexpr uint8_t kTypeAudio = 8;
    static constexpr uint8_t kTypeVideo = 9;
    static constexpr uint8_t kTypeData = 18;
    static constexpr uint8_t kTypeDataAmf3 = 15;
    static constexpr uint8_t kTypeCommand = 20;
    static constexpr uint8_t kTypeCommandAmf3 = 17;
    static constexpr uint8_t kTypeAggregate = 23;
    // Audio and video with the filter bit.
    static constexpr uint8_t kFilterBit = 0x20;
    static constexpr uint8_t kTypeMask = 0x3F;
    static constexpr uint8_t kFlagMask = 0x03;
    // Payloads above this size are refused.
    static constexpr uint32_t kMaxLength = 16u * 1024 * 1024;

    // A message with room for `length` payload bytes (and 4 zero bytes after them); an empty
    // payload when `length` exceeds the limit.
    explicit TCMessage(uint32_t length);
    virtual ~TCMessage();
    TCMessage(const TCMessage&) = delete;
    TCMessage& operator=(const TCMessage&) = delete;

    // A new message with the same header, a copy of the payload and the flags, links cleared.
    virtual TCMessage* Clone() const;
    virtual void Delete() { delete this; }

    // A message of `type` holding a copy of `length` bytes; null past the size limit.
    static TCMessage* Create(uint8_t type, uint32_t time, uint32_t streamId, const uint8_t* bytes, uint32_t length);

    // Sets the payload length, growing the payload when needed; false (and a trace) past 16 MB.
    bool Resize(uint32_t length);
    bool SetLength(uint32_t length) { return Resize(length); }
    void SetTimestamp(uint32_t time);
    void SetStreamId(uint32_t streamId);
    void SetType(uint8_t type) { m_header[kTypeOffset] = type & kTypeMask; }
    void SetFlags(uint8_t flags) { m_flags = flags & kFlagMask; }

    uint8_t Type() const { return m_header[kTypeOffset] & kTypeMask; }
    uint32_t Length() const;
    uint32_t Timestamp() const;
    uint32_t StreamId() const;
    uint8_t Flags() const { return m_flags; }
    uint32_t Capacity() const { return m_capacity; }
    uint8_t* Payload() { return m_payload; }
    const uint8_t* Payload() const { return m_payload; }
    // The payload byte at `index`, 0 past the end.
    uint8_t PayloadByte(uint32_t index) const { return index < Length() ? m_payload[index] : 0; }
    // 0 audio, 1 video, 3 aggregate, 2 every other type.
    int Kind() const { return KindOfType(Type()); }
    static int KindOfType(uint8_t type);
    // Whether the payloads and the headers' time and length are the same.
    bool SameContent(const TCMessage& other) const;

    TCMessage* next = nullptr;
    TCMessage* prev = nullptr;
    // For a copy made by a seek inside the buffer: the time of the message it copies.
    int32_t priorTime = -1;
    // A composition offset to put back when the message is copied into the back buffer.
    int32_t priorCompositionTime = -1;

private:
    static constexpr int kTypeOffset = 0;
    static constexpr int kLengthOffset = 1;
    static constexpr int kTimeOffset = 4;
    static constexpr int kTimeExtOffset = 7;
    static constexpr int kStreamIdOffset = 8;
    static constexpr int kHeaderSize = 11;
    static constexpr uint32_t kPayloadSlack = 4;

    uint8_t m_header[kHeaderSize] = {};
    uint8_t m_flags = 0;
    uint32_t m_capacity = 0;
    uint8_t* m_payload = nullptr;
};

// Deletes a message through its own delete; nothing for null.
inline void DeleteMessage(TCMessage* message) {
    if (message) message->Delete();
}
