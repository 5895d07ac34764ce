#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "mediasdk/demux/isobox/ByteSource.h"

namespace mediasdk::isobox {

// Buffered, bounds-checked byte access over a ByteSource. Positions are logical: the source's
// position minus the bytes read ahead and not yet consumed.
class BoxReader {
public:
    static constexpr int32_t kRefillSize = 32768;

    virtual ~BoxReader() = default;
    virtual bool parse(ByteSource& source, const std::atomic<bool>* abort, int64_t limit, int64_t end) = 0;

    bool read(ByteSource& source, uint8_t* destination, int32_t count, int32_t* got);
    // count (1 to 8) bytes as a big-endian number; anything else, or a short read, sets *error.
    uint64_t readUInt(ByteSource& source, int32_t count, bool* error);
    bool skip(ByteSource& source, int64_t count);
    bool seek(ByteSource& source, int64_t position);
    bool tell(ByteSource& source, int64_t* position);
    void discardBuffer();
    void allowReadAhead(int64_t count) { m_readAhead += count; }
    // Scans at most `remaining` bytes ahead, one byte at a time, for a box header of `type`; on a
    // match the read position is on the header and *size holds its 32-bit size.
    bool findBox(ByteSource& source, uint32_t type, uint32_t* size, int64_t remaining);
    uint32_t readInto(ByteSource& source, int32_t count, MediaBuffer* buffer) { return source.readInto(count, buffer); }

    uint32_t lastStatus() const { return m_lastStatus; }
    int64_t readAhead() const { return m_readAhead; }
    int32_t buffered() const { return m_filled - m_position; }

protected:
    // Makes at least `want` unread bytes available when the source has them (findBox).
    bool ensureBuffered(ByteSource& source, int32_t want);

private:
    int64_t refillAllowance(ByteSource& source) const;
    bool refill(ByteSource& source, int64_t allowed);

    std::unique_ptr<uint8_t[]> m_buffer;
    int64_t m_readAhead = 0;
    int32_t m_capacity = 0;
    int32_t m_filled = 0;
    int32_t m_position = 0;
    uint32_t m_lastStatus = 0;
};

}  // namespace mediasdk::isobox
