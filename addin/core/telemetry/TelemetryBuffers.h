#pragma once
// The two buffers between the session's coder and the connection: the output buffer gathers
// encoded records and sends them in large pieces (its length is what the peer reads and sets);
// the input buffer is a ring of received bytes from which whole messages are decoded, a message
// cut short being decoded again once the rest has arrived.

#include <cstdint>
#include <vector>

#include "core/telemetry/TelemetryAmfWriter.h"
#include "core/telemetry/TlmReader.h"

class TelemetrySink {
public:
    virtual ~TelemetrySink() = default;
    virtual void SendBytes(const uint8_t* data, uint32_t length) = 0;
};

class TelemetryDrain {
public:
    virtual ~TelemetryDrain() = default;
    // Decodes and handles the whole messages waiting in the input buffer.
    virtual void ProcessInput() = 0;
};

class TelemetryOutputBuffer : public TelemetryAmfWriter {
public:
    static constexpr uint32_t kMinLength = 256;
    static constexpr uint32_t kMaxLength = 0x100000;

    TelemetryOutputBuffer(TlmContext* context, TelemetrySink* sink, uint32_t length);
    void Write(const uint8_t* bytes, uint32_t count) override;
    void SetLength(int32_t length);
    // Sends what waits and empties the buffer.
    void SendPending();

    uint32_t capacity() const { return m_capacity; }
    uint32_t used() const { return m_used; }
    int32_t requestedLength() const { return m_requestedLength; }

private:
    TelemetrySink* m_sink;
    uint32_t m_capacity;
    uint32_t m_used = 0;
    std::vector<uint8_t> m_data;
    int32_t m_requestedLength;
};

class TelemetryInputBuffer : public TlmReader {
public:
    TelemetryInputBuffer(TlmContext* context, TelemetryDrain* drain, uint32_t length);
    uint32_t ReadBytes(uint8_t* destination, uint32_t count) override;
    uint32_t Available() const override { return m_available; }
    void Append(const uint8_t* bytes, uint32_t count);
    // One top-level object into out (a reference for the caller); values of other kinds are read
    // and dropped. False when no whole object could be read.
    bool ReadNextMessage(TlmObjectRecord*& out);

    bool broken() const { return m_broken; }
    uint32_t capacity() const { return m_capacity; }
    // The ring never grows past this; a longer message breaks the stream.
    static constexpr uint32_t kMaxCapacity = 16u << 20;

private:
    void Grow();

    uint32_t m_capacity;
    uint32_t m_readPosition = 0;
    uint32_t m_writePosition = 0;
    std::vector<uint8_t> m_data;
    uint32_t m_available = 0;
    TelemetryDrain* m_drain;
    uint32_t m_savedReadPosition = 0;
    uint32_t m_savedAvailable = 0;
    bool m_broken = false;
};
