#pragma once

#include <cstdint>
#include <memory>

#include "mediasdk/kernel/Array.h"
#include "mediasdk/kernel/UTF8String.h"
#include "mediasdk/manifest/ManifestCue.h"
#include "mediasdk/manifest/TrackLists.h"
#include "mediasdk/manifest/dash/DASHSegmentInfo.h"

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

// The parsed part of a Period.
class DASHPeriod {
public:
    DASHPeriod() = default;
    DASHPeriod(const DASHPeriod&) = delete;
    DASHPeriod& operator=(const DASHPeriod&) = delete;
    virtual ~DASHPeriod();
    int32_t parse(const DASHParseContext& context, MPDXmlTokenizer* tokenizer, XmlToken* token, uint32_t position);
    kernel::UTF8String resolveURL(const DASHParseContext& context, const kernel::UTF8String& url) const;
    // The base of remote elements: the current BaseURL, else the MPD's effective URL.
    kernel::UTF8String remoteBase(const DASHParseContext& context) const;
    // After the parse: a period without start follows the previous one; its tracks are listed.
    void finish(const DASHPeriod* previous);
    // Nanoseconds of one segment of the video set (else the first set); INT64_MAX when unknown.
    int64_t averageSegmentDuration() const;
    // Moves the live windows to those of the same period in a reloaded MPD; 6 when a set or a
    // representation has no match there.
    int32_t mergeRefreshed(const DASHPeriod& fresh, int64_t timeShift);

    ManifestBase* manifest = nullptr;
    int64_t start = 0;
    int64_t duration = 0;
    int64_t timelineStart = 0;
    kernel::UTF8String id;
    kernel::UTF8String href;
    StringList baseURLs;
    int32_t currentBaseURL = 0;
    DASHSegmentInfo segmentInfo;
    bool bitstreamSwitching = false;
    kernel::Array<DASHAdaptationSet*> adaptationSets;
    kernel::Array<HLSCue> cues;
    int32_t cueNumberBase = 0;
    TrackLists trackLists;
};

// Reads a BaseURL's text into urls; 12 when no element follows it.
int32_t readBaseURL(MPDXmlTokenizer* tokenizer, XmlToken* token, StringList* urls);

// The DASH-IF trick-mode property.
constexpr const char* kTrickModeScheme = "http://dashif.org/guidelines/trickmode";
