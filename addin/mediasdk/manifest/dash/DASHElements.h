#pragma once

#include <cstdint>
#include <memory>

#include "mediasdk/kernel/Array.h"
#include "mediasdk/kernel/UTF8String.h"
#include "mediasdk/manifest/ManifestCue.h"
#include "mediasdk/manifest/TrackLists.h"
#include "mediasdk/manifest/dash/DASHSegmentInfo.h"

namespace mediasdk {

class CaptionSink;
class DASHAdaptationSet;
class DASHPeriod;
class ManifestBase;
class MPDXmlTokenizer;
struct XmlToken;

// Media kinds of an adaptation set.
enum DASHMediaKind : int32_t { kDASHOther = 1, kDASHAudio = 2, kDASHText = 4, kDASHVideo = 8 };

// What the element parsers need of the manifest being read.
struct DASHParseContext {
    PlaylistFetcher* loader = nullptr;
    kernel::UTF8String effectiveURL;
    bool keepQuery = true;
    ManifestBase* manifest = nullptr;
    CaptionSink* captions = nullptr;
};

using StringList = kernel::Array<kernel::UTF8String*>;

struct DASHCommonAttributes {
    // Each attribute missing from the tag comes from the parent when there is one.
    void parse(const DASHCommonAttributes* parent, const XmlToken& token);

    kernel::UTF8String profiles;
    int32_t width = 0;
    int32_t height = 0;
    float sar = 1.0f;
    float frameRate = 0;
    kernel::UTF8String audioSamplingRate;
    kernel::UTF8String mimeType;
    kernel::UTF8String segmentProfiles;
    kernel::UTF8String codecs;
    double maximumSAPPeriod = 0;
    int32_t startWithSAP = 0;
    double maxPlayoutRate = 0;
    bool codingDependency = true;
    kernel::UTF8String scanType;
};

struct DASHContentComponent {
    int32_t parse(MPDXmlTokenizer* tokenizer, XmlToken* token);
    int32_t id = 0;
    kernel::UTF8String lang;
    kernel::UTF8String contentType;
    float par = 1.0f;
    // 1 audio, 2 text, 3 video, 0 other.
    int32_t kind = 0;
};

// A period's CueInfo element: an "#EXT-X-CUE" attribute table appended to the cues, with its
// four required attributes (a missing one is a parse error).
struct DASHCueInfo {
    static int32_t parse(kernel::Array<HLSCue>* cues, MPDXmlTokenizer* tokenizer, XmlToken* token);
};

// One subsegment of a representation addressed by SegmentBase, as the streamer read it from the
// segment index.
struct DASHSubsegment {
    int64_t start = 0;
    int64_t duration = 0;
};

class DASHRepresentation {
public:
    DASHRepresentation() = default;
    DASHRepresentation(const DASHRepresentation& other, DASHAdaptationSet* newOwner);
    ~DASHRepresentation();
    int32_t parse(const DASHParseContext& context, DASHAdaptationSet* set, MPDXmlTokenizer* tokenizer, XmlToken* token,
                  uint32_t position);

    DASHCommonAttributes common;
    DASHSegmentInfo segmentInfo;
    kernel::UTF8String id;
    int32_t qualityRanking = 0;
    kernel::UTF8String dependencyId;
    kernel::UTF8String mediaStreamStructureId;
    kernel::UTF8String href;
    uint32_t bandwidth = 0;
    StringList baseURLs;
    DASHAdaptationSet* owner = nullptr;
    int32_t segmentNumber = 0;
    int32_t subsegmentIndex = -1;
    int64_t pendingTime = kNoTime;
    kernel::Array<DASHSubsegment> subsegments;

    // Neither a SegmentTemplate nor SegmentLists: the media is one resource read by subsegments.
    bool singleResource() const;
    int64_t segmentCount() const;
    // Segment n on the period's clock (not clipped to the period); false when the addressing has no
    // such segment.
    bool timeRange(int64_t n, int64_t* start, int64_t* end) const;
    // True when the position `step` away is not usable: no such segment or subsegment (within the
    // margin), or one outside [windowStart, windowEnd).
    bool isOutsideWindow(int64_t periodDuration, int32_t margin, int32_t step, int64_t windowStart,
                         int64_t windowEnd) const;
    // Moves by step (not past the segment count); false, with the position parked past the end (or at
    // -1 for a negative step), when the target is not usable.
    bool moveBy(int32_t step, int32_t margin, int64_t windowStart, int64_t windowEnd);
    // The index of the subsegment holding time, or -1.
    int32_t subsegmentAt(int64_t time) const;
    // The start of the current subsegment, the end of the last one past them, else pendingTime.
    int64_t subsegmentTime() const;
    void setSubsegments(const DASHSubsegment* records, uint32_t count);
};

class DASHAdaptationSet {
public:
    DASHAdaptationSet() = default;
    DASHAdaptationSet(const DASHAdaptationSet& other, DASHPeriod* newPeriod);
    ~DASHAdaptationSet();
    int32_t parse(const DASHParseContext& context, DASHPeriod* period, MPDXmlTokenizer* tokenizer, XmlToken* token,
                  uint32_t position);
    // Appends the set's video, audio or caption record (a trick-mode set has none).
    void addTrack(TrackLists* lists) const;
    kernel::UTF8String resolveURL(const DASHParseContext& context, const kernel::UTF8String& url) const;
    // Positions every representation at time (period clock); the start of the current one's segment
    // there, or kNoTime without a current representation.
    int64_t seek(int64_t time);
    // The new representation carries on where the current one is.
    void selectRepresentation(DASHRepresentation* next);
    // The URL of segment n of a representation (-1: its initialization segment), resolved level by
    // level: the set's first BaseURL against base, the representation's against that, then what
    // the addressing gives. Where the addressing names no URL (a SegmentBase, a SegmentURL or an
    // Initialization without one), the BaseURL's resource is meant. False when there is no such
    // segment.
    bool segmentURL(const DASHRepresentation* r, int64_t n, const kernel::UTF8String& base, bool keepQuery,
                    kernel::UTF8String* url, int64_t* rangeStart, int64_t* rangeLength) const;
    bool initializationURL(const DASHRepresentation* r, const kernel::UTF8String& base, bool keepQuery,
                           kernel::UTF8String* url, int64_t* rangeStart, int64_t* rangeLength) const;
    // Nanoseconds of one segment of the current (else first) representation; INT64_MAX when unknown.
    int64_t averageSegmentDuration() const;

    DASHCommonAttributes common;
    DASHSegmentInfo segmentInfo;
    int32_t mediaKinds = 0;
    DASHPeriod* period = nullptr;
    kernel::UTF8String href;
    int32_t id = 0;
    int32_t group = 0;
    kernel::UTF8String lang;
    kernel::UTF8String name;
    bool bitstreamSwitching = false;
    bool segmentAlignment = false;
    bool subsegmentAlignment = false;
    kernel::UTF8String contentType;
    StringList baseURLs;
    float par = 1.0f;
    int32_t minBandwidth = 0;
    int32_t maxBandwidth = 0;
    int32_t minWidth = 0;
    int32_t maxWidth = 0;
    int32_t minHeight = 0;
    int32_t maxHeight = 0;
    float minFrameRate = 0;
    float maxFrameRate = 0;
    bool trickMode = false;
    kernel::Array<DASHRepresentation*> representations;
    kernel::Array<DASHContentComponent*> contentComponents;
    DASHRepresentation* currentRepresentation = nullptr;
    DASHRepresentation* pendingRepresentation = nullptr;

private:
    void finishKinds();
};

// Nanoseconds of one segment of a level's SegmentList or SegmentTemplate; INT64_MAX without them.
int64_t averageSegmentDurationOf(const DASHSegmentInfo& info);

// Reads a BaseURL's text into urls; 12 when no element follows it.
int32_t readBaseURL(MPDXmlTokenizer* tokenizer, XmlToken* token, StringList* urls);

// The DASH-IF trick-mode property.
constexpr const char* kTrickModeScheme = "http://dashif.org/guidelines/trickmode";

}  // namespace mediasdk
