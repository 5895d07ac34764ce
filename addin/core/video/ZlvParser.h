// The parser of the ZLV byte stream that script appends to a stream: the 9-byte file header, then
// tags (an 11-byte header, the payload, a 4-byte previous-tag size) as messages. Bytes arrive in
// pieces of any size; what a piece leaves unfinished waits in the append buffer or in the
// partial message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class NetStream;
class TCMessage;

// The unconsumed bytes of earlier appends followed by the new ones, with the count of bytes
// consumed since the last reset.
class AppendBuffer {
public:
    void Append(const uint8_t* bytes, uint32_t length);
    uint32_t Available() const { return uint32_t(m_bytes.size() - m_read); }
    const uint8_t* Data() const { return m_bytes.data() + m_read; }
    void Consume(uint32_t count);
    // Drops the consumed bytes (the unconsumed ones move to the front).
    void Compact();
    void Clear();
    uint64_t consumed = 0;

private:
    std::vector<uint8_t> m_bytes;
    size_t m_read = 0;
};

// A seek point found while parsing: the tag's time and the byte position of its header.
class ZlvSeekPointSink {
public:
    virtual ~ZlvSeekPointSink() = default;
    virtual void OnSeekPoint(uint32_t timeMs, uint64_t position) = 0;
};

class ZlvParser {
public:
    static constexpr uint32_t kHeaderSize = 9;
    static constexpr uint32_t kTagHeaderSize = 11;
    static constexpr uint32_t kPreviousTagSize = 4;

    ZlvParser(AppendBuffer* buffer, ZlvSeekPointSink* sink) : m_buffer(buffer), m_sink(sink) {}
    virtual ~ZlvParser();
    ZlvParser(const ZlvParser&) = delete;
    ZlvParser& operator=(const ZlvParser&) = delete;

    // haveEnough: 9 bytes were there to look at; isHeader: they start a ZLV file (then consumed).
    virtual void ParseHeader(bool& haveEnough, bool& isHeader);
    // The next complete tag as a message (the caller owns it), or null while bytes are missing.
    virtual TCMessage* ReadTag();
    virtual void Reset();

    bool hasVideo = false;
    bool sawVideo = false;

private:
    AppendBuffer* m_buffer;
    ZlvSeekPointSink* m_sink;
    // Bytes still to skip before the next tag header; skipped as they arrive.
    uint64_t m_skip = 0;
    TCMessage* m_partial = nullptr;
    uint64_t m_tagStart = 0;
    uint32_t m_payloadRead = 0;
};
