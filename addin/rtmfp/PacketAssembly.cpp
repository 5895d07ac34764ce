#include "rtmfp/PacketAssembly.h"

#include <cstring>

#include "rtmfp/PacketFormat.h"

void PacketAssembly::beginPacket(uint32_t capacity, bool startup) {
    m_flags = static_cast<uint8_t>(kPacketTimestamp | (startup ? kPacketModeStartup : 0));
    m_echo = 0;
    m_length = 0;
    m_chunkOpen = false;
    m_open = true;
    m_capacity = startup ? kStartupCapacity : capacity;
    if (m_capacity > kPlaintextBytes - kHeadroom) m_capacity = kPlaintextBytes - kHeadroom;
}

bool PacketAssembly::reserve(uint32_t length) const { return m_open && length <= m_capacity - m_length; }

bool PacketAssembly::appendPacketBytes(const void* bytes, uint32_t length) {
    if ((bytes == nullptr && length != 0) || !reserve(length)) return false;
    if (length != 0) std::memcpy(m_area + kHeadroom + m_length, bytes, length);
    m_length += length;
    return true;
}

bool PacketAssembly::beginChunk(uint32_t type) {
    if (type > 0xff || !reserve(kChunkHeaderBytes)) return false;
    m_chunkStart = m_length;
    m_chunkOpen = true;
    const uint8_t header[kChunkHeaderBytes] = {static_cast<uint8_t>(type), 0, 0};
    return appendPacketBytes(header, sizeof(header));
}

uint32_t PacketAssembly::chunkPayloadLength() const {
    return m_chunkOpen ? m_length - m_chunkStart - kChunkHeaderBytes : 0;
}

void PacketAssembly::rewriteChunkLength() {
    const uint32_t payload = chunkPayloadLength();
    m_area[kHeadroom + m_chunkStart + 1] = static_cast<uint8_t>(payload >> 8);
    m_area[kHeadroom + m_chunkStart + 2] = static_cast<uint8_t>(payload);
}

bool PacketAssembly::appendChunkBytes(const void* bytes, uint32_t length) {
    // A chunk's payload length is 16 bits.
    if (!m_chunkOpen || chunkPayloadLength() + static_cast<uint64_t>(length) > 0xffff) return false;
    if (!appendPacketBytes(bytes, length)) return false;
    rewriteChunkLength();
    return true;
}

bool PacketAssembly::appendChunkVlu(uint64_t value) {
    uint8_t bytes[kVluMaxBytes];
    return appendChunkBytes(bytes, encodeVlu(value, bytes));
}

void PacketAssembly::abortChunk() {
    if (!m_chunkOpen) return;
    m_length = m_chunkStart;
    m_chunkOpen = false;
}

bool PacketAssembly::closePacket(uint32_t clockMs, const uint8_t** plaintext, uint32_t* length) {
    if (!m_open) return false;
    uint32_t start = kHeadroom;
    if ((m_flags & kPacketTimestampEcho) != 0) {
        m_area[--start] = static_cast<uint8_t>(m_echo);
        m_area[--start] = static_cast<uint8_t>(m_echo >> 8);
    }
    if ((m_flags & kPacketTimestamp) != 0) {
        const auto timestamp = static_cast<uint16_t>(clockMs >> 2);
        m_area[--start] = static_cast<uint8_t>(timestamp);
        m_area[--start] = static_cast<uint8_t>(timestamp >> 8);
    }
    m_area[--start] = m_flags;
    m_open = false;
    m_chunkOpen = false;
    if (plaintext != nullptr) *plaintext = m_area + start;
    if (length != nullptr) *length = kHeadroom - start + m_length;
    return true;
}

bool ReceivedPacket::parse(const uint8_t* body, uint32_t length) {
    m_chunks = nullptr;
    m_length = 0;
    m_offset = 0;
    if (body == nullptr || length == 0) return false;
    uint32_t at = 0;
    m_flags = body[at++];
    m_timestamp = 0;
    m_echo = 0;
    if (hasTimestamp()) {
        if (length - at < 2) return false;
        m_timestamp = static_cast<uint16_t>(body[at] << 8 | body[at + 1]);
        at += 2;
    }
    if (hasEcho()) {
        if (length - at < 2) return false;
        m_echo = static_cast<uint16_t>(body[at] << 8 | body[at + 1]);
        at += 2;
    }
    m_chunks = body + at;
    m_length = length - at;
    return true;
}

const uint8_t* ReceivedPacket::nextChunk(uint8_t* type, uint32_t* length) {
    if (m_chunks == nullptr || m_offset > m_length || m_length - m_offset < kChunkHeaderBytes) {
        if (type != nullptr) *type = 0;
        if (length != nullptr) *length = 0;
        return nullptr;
    }
    const uint8_t* chunk = m_chunks + m_offset;
    const uint32_t payload = static_cast<uint32_t>(chunk[1] << 8 | chunk[2]);
    if (type != nullptr) *type = chunk[0];
    if (length != nullptr) *length = payload;
    const uint64_t next = static_cast<uint64_t>(m_offset) + kChunkHeaderBytes + payload;
    if (next > m_length) {
        // A chunk that runs past the body ends the packet.
        m_offset = m_length;
        return nullptr;
    }
    m_offset = static_cast<uint32_t>(next);
    return chunk + kChunkHeaderBytes;
}
