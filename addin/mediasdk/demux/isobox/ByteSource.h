#pragma once

#include <cstdint>

namespace mediasdk {

class MediaBuffer;

namespace isobox {

// Status codes of ByteSource::read.
enum ReadStatus : uint32_t {
    kReadOk = 0,
    // The read would pass the end of what the source may deliver.
    kReadPastEnd = 2,
};

enum SeekMode : int32_t {
    kSeekRelative = 0,
    kSeekAbsolute = 1,
};

// The seekable byte source the box reader reads through.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual bool seek(int64_t offset, int32_t mode) = 0;
    // 0 with *got bytes delivered; kReadPastEnd past the end; anything else is a failure.
    virtual uint32_t read(uint8_t* destination, int32_t count, int32_t* got) = 0;
    // Reads count bytes straight into a buffer object (sample payloads).
    virtual uint32_t readInto(int32_t count, MediaBuffer* buffer) = 0;
    virtual bool tell(int64_t* position) = 0;
    // Total length as far as known.
    virtual bool getLength(int64_t* length) = 0;
    virtual bool lengthKnown() = 0;
    virtual bool isReading() { return false; }
    virtual bool failed() { return false; }
    virtual bool isWindow() { return false; }
};

}  // namespace isobox

}  // namespace mediasdk
