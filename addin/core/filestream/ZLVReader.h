#pragma once

#include <cstdint>

#include "core/filestream/MediaDataSource.h"
#include "core/filestream/ZLVFormat.h"

// Reads the tags of a ZLV file from a data source that may still be growing (a download or a
// recording): a tag that has not fully arrived is left where it is for the next call.
class ZLVReader {
public:
    enum Result { kTag, kNeedMore, kInvalid };

    explicit ZLVReader(MediaDataSource* source) : m_source(source) {}
    ~ZLVReader();
    ZLVReader(const ZLVReader&) = delete;
    ZLVReader& operator=(const ZLVReader&) = delete;

    // Checks the file header and moves to the first tag.
    Result ReadHeader();
    // The next tag; its body stays valid until the next call.
    Result ReadTag(ZLVTagHeader* header, const uint8_t** body);
    // Where the next tag starts, and a move back (or on) to where one starts, for seeking.
    int64_t NextTagStart() const { return m_next + m_pendingSkip; }
    void MoveTo(int64_t tagStart) {
        m_next = tagStart;
        m_pendingSkip = 0;
    }

private:
    bool Available(int64_t* remaining);

    MediaDataSource* m_source;
    // Start of the next tag, and the bytes of the last tag's size field not yet there.
    int64_t m_next = -1;
    int64_t m_pendingSkip = 0;
    uint8_t* m_body = nullptr;
    uint32_t m_capacity = 0;
};
