#pragma once

#include <cstdint>

#include "core/filestream/MediaDataSource.h"
#include "core/filestream/ZLVFormat.h"

// Writes a ZLV file onto a data source: the header with no type flags, one tag per message with
// stream id 0, and at the end the flags of the tag types written.
class ZLVWriter {
public:
    explicit ZLVWriter(MediaDataSource* source) : m_source(source) {}

    bool WriteHeader();
    // type keeps its bits 5-7; false for a body beyond 24 bits of size or a failed write.
    bool WriteTag(uint8_t type, uint32_t timestamp, const void* body, uint32_t size);
    // Rewrites the type flags and returns to the end.
    bool Finish();

    uint8_t typeFlags() const { return m_flags; }

private:
    MediaDataSource* m_source;
    uint8_t m_flags = 0;
};
