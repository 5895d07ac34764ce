#pragma once

#include <cstdint>

#include "core/filestream/MediaDataSource.h"

// Big-endian field reads through a box view. A short read gives 0 and is remembered, so that
// the parser ends the box's call after the handler.
class MP4Fields {
public:
    explicit MP4Fields(MediaDataSource* source) : m_source(source) {}

    uint8_t U8() { return static_cast<uint8_t>(Value(1)); }
    uint16_t U16() { return static_cast<uint16_t>(Value(2)); }
    uint32_t U24() { return static_cast<uint32_t>(Value(3)); }
    uint32_t U32() { return static_cast<uint32_t>(Value(4)); }
    uint64_t U64() { return Value(8); }
    // Reads count bytes; false (and a short read) when they are not all there.
    bool Bytes(void* dst, int64_t count);
    void Skip(int64_t count) { m_source->SeekTo(count, kSeekFromCurrent); }
    void SeekTo(int64_t offset) { m_source->SeekTo(offset, kSeekFromStart); }
    int64_t Position() {
        int64_t at = -1;
        m_source->Tell(at);
        return at;
    }
    bool shortRead() const { return m_short; }
    MediaDataSource* source() const { return m_source; }

private:
    uint64_t Value(int bytes);

    MediaDataSource* m_source;
    bool m_short = false;
};

// The bytes up to and with the first zero byte, or maxLength bytes with a zero added, as a new
// string (systemFree); consumed counts the bytes read. Null with error set on a short read.
char* ReadZeroTerminatedString(MediaDataSource* source, int64_t maxLength, bool* error, int64_t* consumed);
