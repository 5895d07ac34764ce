#include "core/telemetry/TelemetryBuffers.h"

#include <algorithm>
#include <cstring>

#include "core/telemetry/TlmRefs.h"

TelemetryOutputBuffer::TelemetryOutputBuffer(TlmContext* context, TelemetrySink* sink, uint32_t length)
    : TelemetryAmfWriter(&context->writerRefs()), m_sink(sink), m_capacity(length), m_data(length),
      m_requestedLength(static_cast<int32_t>(length)) {}

void TelemetryOutputBuffer::SendPending() {
    if (m_used == 0) return;
    uint32_t used = m_used;
    m_used = 0;
    m_sink->SendBytes(m_data.data(), used);
}

void TelemetryOutputBuffer::Write(const uint8_t* bytes, uint32_t count) {
    if (m_capacity - m_used >= count) {
        std::memcpy(m_data.data() + m_used, bytes, count);
        m_used += count;
        return;
    }
    SendPending();
    if (count > m_capacity) {
        m_sink->SendBytes(bytes, count);
        return;
    }
    std::memcpy(m_data.data(), bytes, count);
    m_used = count;
}

void TelemetryOutputBuffer::SetLength(int32_t length) {
    m_requestedLength = length;
    uint32_t n = length < static_cast<int32_t>(kMinLength)    ? kMinLength
                 : static_cast<uint32_t>(length) > kMaxLength ? kMaxLength
                                                              : static_cast<uint32_t>(length);
    if (n == m_capacity) return;
    if (n < m_capacity && m_used != 0 && m_used >= n) SendPending();
    std::vector<uint8_t> data(n);
    if (m_used > 0) std::memcpy(data.data(), m_data.data(), m_used);
    m_data = std::move(data);
    m_capacity = n;
}

TelemetryInputBuffer::TelemetryInputBuffer(TlmContext* context, TelemetryDrain* drain, uint32_t length)
    : TlmReader(context), m_capacity(length), m_data(length), m_drain(drain) {}

uint32_t TelemetryInputBuffer::ReadBytes(uint8_t* destination, uint32_t count) {
    if (count > m_available) return 0;
    uint32_t first = std::min(count, m_capacity - m_readPosition);
    std::memcpy(destination, m_data.data() + m_readPosition, first);
    if (count > first) std::memcpy(destination + first, m_data.data(), count - first);
    m_readPosition = (m_readPosition + count) % m_capacity;
    m_available -= count;
    return count;
}

void TelemetryInputBuffer::Append(const uint8_t* bytes, uint32_t count) {
    while (count > 0 && !m_broken) {
        uint32_t free = m_capacity - m_available;
        uint32_t n = std::min(free, count);
        uint32_t first = std::min(n, m_capacity - m_writePosition);
        std::memcpy(m_data.data() + m_writePosition, bytes, first);
        if (n > first) std::memcpy(m_data.data(), bytes + first, n - first);
        m_writePosition = (m_writePosition + n) % m_capacity;
        m_available += n;
        bytes += n;
        count -= n;
        if (count == 0) return;
        if (m_drain != nullptr) m_drain->ProcessInput();
        if (m_available == m_capacity) {
            m_broken = true;
            return;
        }
    }
}

void TelemetryInputBuffer::Grow() {
    if (m_capacity >= kMaxCapacity) {
        m_broken = true;
        return;
    }
    std::vector<uint8_t> data(2ull * m_capacity);
    uint32_t moved = m_available;
    ReadBytes(data.data(), moved);
    m_data = std::move(data);
    m_capacity *= 2;
    m_readPosition = 0;
    m_writePosition = moved;
    m_available = moved;
    m_savedReadPosition = 0;
    m_savedAvailable = moved;
}

bool TelemetryInputBuffer::ReadNextMessage(TlmObjectRecord*& out) {
    out = nullptr;
    TlmReaderRefs& refs = context()->readerRefs();
    refs.Mark();
    m_savedReadPosition = m_readPosition;
    m_savedAvailable = m_available;
    bool committed = false;
    bool gotObject = false;
    while (!gotObject && !m_broken && m_available > 0) {
        uint8_t marker = PeekMarker();
        bool ok = false;
        if (errorCode() == kNoError) {
            if (marker == kTlmObject) {
                TlmObjectRecord* object = nullptr;
                ok = ReadObject(object);
                if (ok && object != nullptr) {
                    out = object;
                    gotObject = true;
                }
            } else {
                ok = SkipValue();
            }
        }
        if (errorCode() == kBadData || errorCode() == kOutOfMemory) m_broken = true;
        if (ok) {
            refs.Mark();
            m_savedReadPosition = m_readPosition;
            m_savedAvailable = m_available;
            committed = true;
            refs.ClearObjects();
        } else {
            refs.Rollback();
            m_readPosition = m_savedReadPosition;
            m_available = m_savedAvailable;
            ForgetPeek();
            refs.ClearObjects();
            break;
        }
    }
    if (!committed && !m_broken && m_available == m_capacity) Grow();
    if (!m_broken) ClearError();
    return gotObject;
}
