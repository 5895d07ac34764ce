#pragma once

#include <cstdint>

#include "mediasdk/kernel/Array.h"
#include "mediasdk/kernel/UTF8String.h"
#include "mediasdk/manifest/ManifestStatus.h"

namespace mediasdk {

class AttributeTable;

// EXT-X-MAP: the init section's URI as written, and its byte range.
struct HLSInitSection {
    kernel::UTF8String uri;
    int64_t offset = 0;
    int64_t length = kNoTime;
};

// A URL with a byte range (length INT64_MAX: to the end of the resource).
struct HLSByteRange {
    kernel::UTF8String url;
    int64_t offset = 0;
    int64_t length = 0;
};

// The stream headers of an I-frame segment without EXT-X-MAP: four transport packets.
constexpr int64_t kIFrameHeaderLength = 752;

// One media segment of a playlist, built by the tag parser and owned by its profile.
class HLSSegment {
public:
    HLSSegment() = default;
    HLSSegment(const HLSSegment&) = delete;
    HLSSegment& operator=(const HLSSegment&) = delete;
    virtual ~HLSSegment();

    // The uri against segmentBase, else playlistBase.
    virtual kernel::UTF8String resolvedURI() const;
    // The init section's range, else the header range of an I-frame segment, else empty.
    virtual HLSByteRange initRange() const;
    virtual HLSByteRange byteRange() const;

    int64_t end() const { return start + duration; }

    const kernel::UTF8String* playlistBase = nullptr;
    kernel::UTF8String segmentBase;
    kernel::UTF8String uri;
    int64_t sequence = -1;
    int64_t byteOffset = 0;
    int64_t byteLength = kNoTime;
    kernel::Array<AttributeTable*> markers;
    int64_t start = 0;
    int64_t duration = 0;
    bool discontinuity = false;
    int64_t dateTime = 0;
    int64_t headerOffset = 0;
    int64_t headerLength = 0;
    const HLSInitSection* initSection = nullptr;
    bool endsResource = false;
    bool delivered = false;
    int32_t discontinuitySequence = 0;
    bool keepQuery = true;

private:
    const kernel::UTF8String& baseURL() const;
};

}  // namespace mediasdk
