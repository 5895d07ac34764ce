#pragma once

#include "rtmfp/RtmfpObject.h"

// The packet under assembly and the packet being read: one of each per instance, reused for
// every packet, no allocation. Chunks are written after 8 bytes of headroom, so that the flags,
// timestamp and echo go in front of them when the packet closes.
class PacketAssembly {
public:
    static constexpr uint32_t kPlaintextBytes = 8192;
    static constexpr uint32_t kHeadroom = 8;
    static constexpr uint32_t kStartupCapacity = 5000;

    void beginPacket(uint32_t capacity, bool startup);
    bool isOpen() const { return m_open; }
    bool appendPacketBytes(const void* bytes, uint32_t length);
    bool beginChunk(uint32_t type);
    bool appendChunkBytes(const void* bytes, uint32_t length);
    bool appendChunkVlu(uint64_t value);
    uint32_t chunkPayloadLength() const;
    void abortChunk();
    uint32_t chunkAreaLength() const { return m_length; }

    uint8_t flags() const { return m_flags; }
    void setFlags(uint8_t flags) { m_flags = flags; }
    void setEcho(uint16_t echo) { m_echo = echo; }

    // Puts echo, timestamp (clock / 4, low 16 bits) and flags in front of the chunks and closes
    // the packet; the plaintext to protect is then at *plaintext. False with no open packet.
    bool closePacket(uint32_t clockMs, const uint8_t** plaintext, uint32_t* length);

private:
    bool reserve(uint32_t length) const;
    void rewriteChunkLength();

    uint8_t m_area[kPlaintextBytes];
    uint32_t m_length = 0;  // bytes of chunks after the headroom
    uint32_t m_capacity = 0;
    uint32_t m_chunkStart = 0;
    bool m_chunkOpen = false;
    bool m_open = false;
    uint8_t m_flags = 0;
    uint16_t m_echo = 0;
};

// A received plaintext body: its header, then its chunks one by one.
class ReceivedPacket {
public:
    // False for an empty body or one whose flags announce fields it does not hold.
    bool parse(const uint8_t* body, uint32_t length);
    // The next chunk's payload, or null at the end: type 0 for a clean end (fewer than 3 bytes
    // left), the chunk's type when its length runs past the body (padding reads as type 0xFF).
    const uint8_t* nextChunk(uint8_t* type, uint32_t* length);

    uint8_t flags() const { return m_flags; }
    bool hasTimestamp() const { return (m_flags & 0x08) != 0; }
    bool hasEcho() const { return (m_flags & 0x04) != 0; }
    uint16_t timestamp() const { return m_timestamp; }
    uint16_t echo() const { return m_echo; }

private:
    const uint8_t* m_chunks = nullptr;
    uint32_t m_length = 0;
    uint32_t m_offset = 0;
    uint8_t m_flags = 0;
    uint16_t m_timestamp = 0;
    uint16_t m_echo = 0;
};
