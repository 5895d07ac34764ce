#include "mediasdk/demux/isobox/BoxReader.h"

#include "mediasdk/demux/isobox/BoxWindowStream.h"

#include <algorithm>
#include <cstring>

namespace mediasdk::isobox {

namespace {
constexpr int32_t kScratchSize = 512;
constexpr int64_t kLargestForwardSkip = 0x7FFFFFFE;
}  // namespace

int64_t BoxReader::refillAllowance(ByteSource& source) const {
    int64_t allowed = std::min<int64_t>(m_readAhead, kRefillSize);
    // Inside a box window the allowance may still cover bytes of an enclosing box; a refill
    // never crosses the end of the window it reads through.
    if (allowed > 0 && source.isWindow()) {
        auto& window = static_cast<BoxWindowStream&>(source);
        int64_t at = 0;
        if (window.inner().tell(&at)) allowed = std::min(allowed, window.end() - at);
    }
    return allowed;
}

bool BoxReader::refill(ByteSource& source, int64_t allowed) {
    const int32_t want = int32_t(allowed);
    if (m_capacity < want) {
        m_buffer = std::make_unique<uint8_t[]>(size_t(want));
        m_capacity = want;
    }
    int32_t got = 0;
    m_lastStatus = source.read(m_buffer.get(), want, &got);
    if (m_lastStatus != kReadOk || got <= 0 || got > want) {
        m_filled = m_position = 0;
        return false;
    }
    m_filled = got;
    m_position = 0;
    m_readAhead -= got;
    return true;
}

bool BoxReader::read(ByteSource& source, uint8_t* destination, int32_t count, int32_t* got) {
    *got = 0;
    while (*got < count) {
        if (m_position >= m_filled) {
            const int64_t allowed = refillAllowance(source);
            if (allowed <= 0) {
                int32_t n = 0;
                m_filled = m_position = 0;
                m_lastStatus = source.read(destination + *got, count - *got, &n);
                if (n > 0 && n <= count - *got) *got += n;
                return m_lastStatus == kReadOk;
            }
            if (!refill(source, allowed)) return false;
        }
        const int32_t n = std::min(m_filled - m_position, count - *got);
        std::memcpy(destination + *got, m_buffer.get() + m_position, size_t(n));
        m_position += n;
        *got += n;
    }
    return true;
}

uint64_t BoxReader::readUInt(ByteSource& source, int32_t count, bool* error) {
    if (count < 1 || count > 8) {
        *error = true;
        return 0;
    }
    uint8_t bytes[8];
    int32_t got = 0;
    if (!read(source, bytes, count, &got) || got != count) {
        *error = true;
        return 0;
    }
    uint64_t value = 0;
    for (int32_t i = 0; i < count; ++i) value = (value << 8) | bytes[i];
    return value;
}

bool BoxReader::skip(ByteSource& source, int64_t count) {
    if (count <= 0) return count == 0;
    const int32_t fromBuffer = int32_t(std::min<int64_t>(m_filled - m_position, count));
    m_position += fromBuffer;
    count -= fromBuffer;
    if (count == 0) return true;
    // What lies beyond the buffer is no longer ahead of the reader: the allowance shrinks with
    // it, so that a later refill never fetches bytes of the next box.
    m_readAhead = std::max<int64_t>(0, m_readAhead - count);
    m_filled = m_position = 0;
    uint8_t scratch[kScratchSize];
    if (count > kScratchSize && source.seek(count, kSeekRelative)) return true;
    while (count > 0) {
        const int32_t piece = int32_t(std::min<int64_t>(count, kScratchSize));
        int32_t got = 0;
        m_lastStatus = source.read(scratch, piece, &got);
        if (m_lastStatus != kReadOk || got <= 0) return false;
        count -= got;
    }
    return true;
}

bool BoxReader::tell(ByteSource& source, int64_t* position) {
    int64_t at = 0;
    if (!source.tell(&at)) return false;
    *position = at - (m_filled - m_position);
    return true;
}

bool BoxReader::seek(ByteSource& source, int64_t position) {
    int64_t here = 0;
    if (tell(source, &here)) {
        if (position == here) {
            m_readAhead = 0;
            return true;
        }
        if (position > here && position - here <= kLargestForwardSkip) return skip(source, position - here);
        if (position < here && here - position <= m_position) {
            m_position -= int32_t(here - position);
            m_readAhead = 0;
            return true;
        }
    }
    discardBuffer();
    return source.seek(position, kSeekAbsolute);
}

void BoxReader::discardBuffer() {
    m_filled = m_position = 0;
    m_readAhead = 0;
}

bool BoxReader::ensureBuffered(ByteSource& source, int32_t want) {
    if (m_filled - m_position >= want) return true;
    // Keep the unread bytes, then append straight from the source: never past what the caller
    // allows (want), so nothing beyond the scanned range is fetched.
    const int32_t unread = m_filled - m_position;
    if (m_capacity < want) {
        auto grown = std::make_unique<uint8_t[]>(size_t(want));
        if (unread > 0) std::memcpy(grown.get(), m_buffer.get() + m_position, size_t(unread));
        m_buffer = std::move(grown);
        m_capacity = want;
    } else if (unread > 0 && m_position > 0) {
        std::memmove(m_buffer.get(), m_buffer.get() + m_position, size_t(unread));
    }
    m_filled = unread;
    m_position = 0;
    while (m_filled < want) {
        int32_t got = 0;
        m_lastStatus = source.read(m_buffer.get() + m_filled, want - m_filled, &got);
        if (m_lastStatus != kReadOk || got <= 0) return false;
        m_filled += got;
        m_readAhead = std::max<int64_t>(0, m_readAhead - got);
    }
    return true;
}

bool BoxReader::findBox(ByteSource& source, uint32_t type, uint32_t* size, int64_t remaining) {
    while (remaining > 7) {
        if (!ensureBuffered(source, 8)) return false;
        const uint8_t* p = m_buffer.get() + m_position;
        const uint32_t at4 = (uint32_t(p[4]) << 24) | (uint32_t(p[5]) << 16) | (uint32_t(p[6]) << 8) | p[7];
        if (at4 == type) {
            *size = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
            return true;
        }
        ++m_position;
        --remaining;
    }
    return false;
}

}  // namespace mediasdk::isobox
