#pragma once

#include <cstdint>
#include <memory>

#include "mediasdk/kernel/Array.h"
#include "mediasdk/kernel/UTF8String.h"
#include "mediasdk/manifest/ManifestStatus.h"

namespace mediasdk {

class MPDXmlTokenizer;
class PlaylistFetcher;
struct XmlToken;

// Initialization, RepresentationIndex or BitstreamSwitching.
struct DASHURL {
    std::unique_ptr<kernel::UTF8String> sourceURL;
    bool hasRange = false;
    int64_t rangeStart = 0;
    int64_t rangeLength = kNoTime;
    std::unique_ptr<DASHURL> clone() const;
};

struct DASHSegmentBase {
    DASHSegmentBase() = default;
    DASHSegmentBase(const DASHSegmentBase& other);
    DASHSegmentBase& operator=(const DASHSegmentBase&) = delete;
    virtual ~DASHSegmentBase() = default;

    std::unique_ptr<DASHURL> initialization;
    std::unique_ptr<DASHURL> representationIndex;
    uint32_t timescale = 1;
    // Read but kept at 0: no time here is shifted by it.
    uint32_t presentationTimeOffset = 0;
    kernel::UTF8String indexRange;
    bool indexRangeExact = false;
};

// One S element. t is its start in timescale units, filled in where the element leaves it out
// (the end of the entry before it); d is above 0.
struct DASHTimelineEntry {
    int64_t d = 0;
    int64_t t = 0;
    int32_t r = 0;
};

struct DASHSegmentTimeline {
    kernel::Array<DASHTimelineEntry> entries;
    // [start, end) of segment n counted from the first entry, in nanoseconds (timescale units
    // for a timescale of 0); false past the timeline.
    bool segmentTimeRange(int64_t n, uint32_t timescale, int64_t* start, int64_t* end) const;
};

struct DASHMultipleSegmentBase : DASHSegmentBase {
    DASHMultipleSegmentBase() = default;
    DASHMultipleSegmentBase(const DASHMultipleSegmentBase& other);

    // Nanoseconds of one segment; 0 when the level states none.
    int64_t segmentDuration() const;

    int64_t duration = 0;
    int32_t startNumber = 1;
    int32_t numberOffset = 0;
    int64_t timeOffset = 0;
    std::unique_ptr<DASHSegmentTimeline> timeline;
    std::unique_ptr<DASHURL> bitstreamSwitching;
};

struct DASHSegmentURL {
    std::unique_ptr<kernel::UTF8String> media;
    bool hasMediaRange = false;
    int64_t mediaRangeStart = 0;
    int64_t mediaRangeLength = kNoTime;
    std::unique_ptr<kernel::UTF8String> index;
    bool hasIndexRange = false;
    int64_t indexRangeStart = 0;
    int64_t indexRangeLength = kNoTime;
};

struct DASHSegmentList : DASHMultipleSegmentBase {
    DASHSegmentList() = default;
    // A copy has no href: the remote list was fetched for the original.
    DASHSegmentList(const DASHSegmentList& other);
    ~DASHSegmentList() override;

    kernel::Array<DASHSegmentURL*> segmentURLs;
    kernel::UTF8String href;
};

struct DASHSegmentTemplate : DASHMultipleSegmentBase {
    DASHSegmentTemplate() = default;
    DASHSegmentTemplate(const DASHSegmentTemplate& other) = default;

    // Appends the URL of segment `number` (-1: the initialization segment); false when it has none.
    bool expand(int64_t number, kernel::UTF8String* url, const kernel::UTF8String& representationId,
                int64_t bandwidth) const;
    // Moves the live window to the reloaded template's; 6 when it has none (or lost its timeline).
    int32_t mergeRefreshed(const DASHSegmentTemplate* refreshed, int64_t timeShift);

    kernel::UTF8String media;
    kernel::UTF8String initializationTemplate;
    kernel::UTF8String indexTemplate;
    kernel::UTF8String bitstreamSwitchingTemplate;
};

// What a remote SegmentList is fetched through and against.
struct DASHLoadContext {
    PlaylistFetcher* loader = nullptr;
    kernel::UTF8String base;
    int32_t remoteDepth = 0;
};

// The segment addressing of one Period, AdaptationSet or Representation.
class DASHSegmentInfo {
public:
    DASHSegmentInfo() = default;
    DASHSegmentInfo(const DASHSegmentInfo& other);
    DASHSegmentInfo& operator=(const DASHSegmentInfo&) = delete;
    ~DASHSegmentInfo();

    // On a SegmentBase, SegmentList or SegmentTemplate start tag: parses it (0, 12 or the loader's
    // code); any other element is left alone.
    int32_t parseElement(const DASHLoadContext& context, const DASHSegmentInfo* parent, MPDXmlTokenizer* tokenizer,
                         XmlToken* token);
    void inheritFrom(const DASHSegmentInfo& parent);

    int64_t segmentCount(int64_t periodDuration) const;
    bool segmentURL(int64_t number, kernel::UTF8String* url, const kernel::UTF8String& representationId,
                    int64_t bandwidth, int64_t* rangeStart, int64_t* rangeLength) const;
    bool segmentTimeRange(int64_t number, int64_t* start, int64_t* end) const;
    uint32_t segmentAtTime(int64_t time) const;

    std::unique_ptr<DASHSegmentTemplate> segmentTemplate;
    kernel::Array<DASHSegmentList*> segmentLists;
    std::unique_ptr<DASHSegmentBase> segmentBase;
};

// Byte ranges "first" or "first-last"; false for anything else (the first byte may be stored).
bool parseByteRange(const char* text, int64_t* start, int64_t* length);

}  // namespace mediasdk
