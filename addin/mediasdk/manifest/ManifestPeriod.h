#pragma once

#include <cstdint>

#include "mediasdk/kernel/Array.h"
#include "mediasdk/kernel/UTF8String.h"
#include "mediasdk/manifest/ManifestStatus.h"

namespace mediasdk {

namespace kernel {
class Mutex;
}
class AttributeTable;
class ManifestBase;
class NotificationSink;
class ProfileSelector;
class StreamProfile;
class TrackLists;
struct DASHSubsegment;

// One fragment to fetch: one or two items (a muxed segment, or rendition segments).
class FragmentInfo {
public:
    virtual ~FragmentInfo() = default;
    virtual kernel::UTF8String url(int32_t item) const = 0;
    virtual kernel::UTF8String initRange(int32_t item, int64_t* offset, int64_t* length) const = 0;
    virtual int64_t presentationTimeOffset(int32_t) const { return 0; }
    virtual int32_t itemCount() const = 0;
    virtual int64_t duration() const = 0;
    virtual int64_t start() const = 0;
    // The subsegments the streamer read from the item's segment index.
    virtual int32_t updateSubsegments(int32_t, const DASHSubsegment*, uint32_t) { return 0; }
    // An absent item gives its index back and leaves the outputs.
    virtual int32_t byteRange(int32_t item, int64_t* offset, int64_t* length) const = 0;
    virtual bool discontinuity(int32_t item) const = 0;
    virtual int32_t demuxerType(int32_t item) const = 0;
    virtual bool skipped(int32_t item) const = 0;
    // The addressing names no segment for the item (a segment list that has ended): nothing of it
    // is to be fetched.
    virtual bool hasNoSegment(int32_t) const { return false; }
    virtual int64_t dateTime(int32_t item) const = 0;
    virtual int64_t segmentStartTime(int32_t) const { return kNoTime; }
    virtual bool endsResource(int32_t item) const = 0;
    virtual const kernel::Array<AttributeTable*>* markers(int32_t item) const = 0;
    virtual int32_t itemType(int32_t item) const = 0;
    virtual void setDelivered(bool) {}
    virtual bool fromPreviousProfile() const { return false; }
};

// Filled by nextFragment; the caller makes and initialises it and owns the subtitle fragments.
struct FragmentRequest {
    FragmentRequest() = default;
    FragmentRequest(const FragmentRequest&) = delete;
    FragmentRequest& operator=(const FragmentRequest&) = delete;
    ~FragmentRequest() {
        for (uint32_t i = 0; i < subtitles.count(); ++i) delete subtitles[i];
    }

    FragmentInfo* fragment = nullptr;
    kernel::Array<FragmentInfo*> subtitles;
    int64_t skip = 0;
    int64_t endLimit = kNoTime;
    int64_t start = 0;
    int64_t duration = 0;
    bool last = false;
    ManifestBase* manifest = nullptr;
};

// Item types of a fragment.
enum FragmentItemType : int32_t { kItemMuxed = 0, kItemAudio = 1, kItemVideo = 3 };

// One contiguous stretch of the presentation timeline; media time t maps to presentation time
// t + timelineStart - start. Operations a kind does not supply answer 10 (or leave things alone).
class ManifestPeriod {
public:
    ManifestPeriod(ManifestBase* owner, int64_t tag);
    ManifestPeriod(const ManifestPeriod&) = delete;
    ManifestPeriod& operator=(const ManifestPeriod&) = delete;
    virtual ~ManifestPeriod() = default;

    virtual int32_t seek(int64_t time, int64_t* position, int32_t margin, int64_t a, int64_t b) = 0;
    virtual int32_t seekToStart(int64_t a, int64_t b) {
        int64_t scratch = 0;
        return seek(start, &scratch, 0, a, b);
    }
    // Cuts the head or the tail: 24 when the range misses the period, 72 for a hole inside it.
    virtual int32_t cut(int64_t, int64_t) { return kStatusNotImplemented; }
    virtual int64_t segmentBoundary(bool, uint32_t, uint32_t) { return 0; }
    virtual kernel::UTF8String currentPlaylistURL() = 0;
    virtual kernel::UTF8String lastTrackIdentifier() { return kernel::UTF8String(); }
    virtual TrackLists* trackLists() = 0;
    virtual ManifestPeriod* split(int64_t) { return nullptr; }
    virtual int32_t advance(uint32_t, int32_t, int32_t, uint32_t*, bool*, NotificationSink*) {
        return kStatusNotImplemented;
    }
    virtual int32_t stepStreams(uint32_t, int32_t, uint32_t*, bool*) { return kStatusNotImplemented; }
    virtual int64_t seekStreams(int64_t time) { return time; }
    virtual int32_t switchProfile(kernel::Mutex*, NotificationSink*, StreamProfile*, bool) {
        return kStatusNotImplemented;
    }
    virtual uint32_t profiles(ProfileSelector* selector, StreamProfile* const** out) = 0;
    virtual uint32_t trickProfiles(ProfileSelector* selector, StreamProfile* const** out) = 0;
    virtual StreamProfile* currentProfile() = 0;
    virtual uint32_t profileCount() = 0;
    virtual StreamProfile* profileAt(uint32_t index) = 0;
    virtual uint32_t trickProfileCount() = 0;
    virtual StreamProfile* trickProfileAt(uint32_t index) = 0;
    virtual int32_t selectTrack(int32_t kind, int32_t index, const kernel::UTF8String& name, bool* changed) = 0;
    virtual int64_t availabilityLimit() { return kNoTime; }
    virtual int64_t averageSegmentDuration() { return 0; }
    virtual int32_t nextFragment(FragmentRequest* request, int32_t offset, int32_t margin) = 0;
    virtual void rewindSubtitles(int64_t, int64_t) {}
    virtual int32_t setPositions(int64_t, int64_t) { return kStatusSuccess; }
    virtual int32_t realignTimeline(int64_t, int64_t) { return kStatusSuccess; }
    virtual bool alignRenditions(int64_t, int64_t) { return true; }
    virtual void unused() {}
    virtual void clampPositions() {}
    virtual int32_t failOver(const kernel::UTF8String&, kernel::UTF8String*, bool) { return kStatusCannotFailOver; }
    virtual void syncPositions(int64_t, int64_t) {}

    int32_t id() const { return m_id; }

    int64_t tag;
    int64_t start = 0;
    int64_t timelineStart = 0;
    int64_t duration = 0;
    ManifestBase* owner;
    bool live = false;

protected:
    // The cut every kind shares: the head or the tail goes, timelineStart stays.
    int32_t cutRange(int64_t from, int64_t to);

private:
    int32_t m_id;
};

}  // namespace mediasdk
