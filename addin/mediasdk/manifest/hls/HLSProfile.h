#pragma once

#include <cstdint>

#include "mediasdk/kernel/Array.h"
#include "mediasdk/kernel/UTF8String.h"
#include "mediasdk/manifest/ManifestBase.h"
#include "mediasdk/manifest/ManifestCue.h"
#include "mediasdk/manifest/StreamProfile.h"
#include "mediasdk/manifest/TrackLists.h"
#include "mediasdk/manifest/hls/HLSSegment.h"

namespace mediasdk {

class AttributeTable;

using HLSSubscribedTag = SubscribedTagRecord;

// The failures counted against one playlist host.
struct HLSHostStats {
    kernel::UTF8String host;
    int32_t failures = 0;
    int32_t penalty = 5;
};

// One variant, backup, I-frame or implicit stream with its playlist's segments once loaded.
class HLSProfile : public StreamProfile {
public:
    explicit HLSProfile(bool removable);
    ~HLSProfile() override;
    HLSProfile(const HLSProfile&) = delete;
    HLSProfile& operator=(const HLSProfile&) = delete;

    bool isLoaded() override { return loaded; }
    int64_t averageSegmentDuration() override { return int64_t(averageDuration) * 1000000; }
    const char* description() const override { return codecs; }

    // Back to unloaded: segments, init sections, cues and tags go.
    void clear();
    void setCodecs(const kernel::UTF8String& text);
    // The sequence number `offset` nanoseconds away from segment `sequence`, in whole segments.
    int64_t findSegmentByOffset(int64_t sequence, int64_t offset) const;
    // The segment at the position, or null outside the list.
    HLSSegment* currentSegment() const;
    const HLSSegment* lastSegment() const { return segments.count() ? segments[segments.count() - 1] : nullptr; }
    // Lays the segments end to end from `start`.
    void layOutFrom(int64_t start);
    // The end of the last segment, or `none` without segments.
    int64_t endTime(int64_t none) const;

    // bandwidth, width, height, audioOnly and iframe are the base's.
    char codecs[kCodecsTextSize] = {};
    static_assert(kCodecsTextSize == kDescriptionBytes);
    uint32_t id;
    int64_t firstSequence = -1;
    int64_t anchorTime = kNoTime;
    kernel::Array<HLSSegment*> segments;
    kernel::Array<HLSInitSection*> initSections;
    uint32_t resourceStart = 0;
    int64_t totalDuration = 0;
    int32_t averageDuration = 0;
    uint32_t targetDuration = 10000;
    kernel::UTF8String audioGroup;
    kernel::UTF8String videoGroup;
    kernel::UTF8String subtitleGroup;
    kernel::UTF8String programId;
    bool loaded = false;
    bool superseded = false;
    kernel::Array<uint32_t> backups;
    int32_t hostIndex = -1;
    int32_t activeBackup = -1;
    uint32_t listIndex = 0;
    bool removable;
    kernel::UTF8String playlistURL;
    kernel::Array<HLSCue> cues;
    int32_t droppedCues = 0;
    kernel::Array<HLSSubscribedTag> subscribedTags;
    int32_t droppedTags = 0;
    int64_t position = 0;
    bool renditionsFailed = false;
    int32_t failoverRounds = 0;
};

}  // namespace mediasdk
