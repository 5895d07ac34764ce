#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "mediasdk/engine/MediaComponent.h"
#include "mediasdk/engine/MediaTime.h"
#include "mediasdk/engine/samples/SegmentIndexEntry.h"
#include "mediasdk/kernel/RefCounted.h"

namespace mediasdk {

class BitrateSwitcher;
class StreamSet;
class StreamProfile;
class NetworkChangeMonitor;
class StreamerListener;
struct RequestHeaders;
struct SubscribedTagConfig;

// A main manifest opened by a parser component and not yet loaded; counted.
class ManifestDocument : public kernel::RefCounted {
public:
    // 0 when the document loaded, else the engine result.
    virtual int32_t fetch(BitrateSwitcher* abr, int32_t a, int32_t b, void* out, int64_t loadOption) = 0;

protected:
    ManifestDocument() : kernel::RefCounted(1) {}
};

// A manifest parser component (types 28, 29, 34) as the streaming source uses it.
class ManifestDocumentOpener {
public:
    virtual ~ManifestDocumentOpener() = default;
    // A document with one reference for the caller, or null. The document's playlists report
    // the tags that tags names (null: none); it keeps its own copy of them.
    virtual ManifestDocument* openDocument(int32_t manifestKind, const std::string& url, class PeriodManager* manager,
                                           const RequestHeaders* headers, const SubscribedTagConfig* tags,
                                           uint8_t option) = 0;
};

// A cue at a segment: its attributes in the playlist's order ("OFFSET" in seconds, "TYPE", ...).
struct SegmentCue {
    std::vector<std::pair<std::string, std::string>> attributes;
    // The value of key, or null.
    const std::string* find(const std::string& key) const {
        for (const auto& a : attributes)
            if (a.first == key) return &a.second;
        return nullptr;
    }
};

// One time slice of the presentation with one segment per track.
class SegmentSet {
public:
    virtual ~SegmentSet() = default;
    virtual int64_t start() const = 0;
    virtual int64_t duration() const = 0;
    virtual int32_t numberOfTracks() const = 0;
    virtual std::string mediaUrl(int32_t track) const = 0;
    virtual int32_t demuxerType(int32_t track) const = 0;
    // 0 all samples kept, 1 video dropped, 3 audio dropped.
    virtual int32_t trackContentCode(int32_t track) const = 0;
    virtual int64_t trackTimeOffset(int32_t track) const = 0;
    // The track's initialisation segment (empty when none) and its byte range; the end is the
    // largest int64 for the whole file.
    virtual std::string initSegment(int32_t, int64_t* rangeStart, int64_t* rangeEnd) const {
        *rangeStart = 0;
        *rangeEnd = INT64_MAX;
        return std::string();
    }
    // The media segment's byte range inside its file; the end is the largest int64 for all of it.
    virtual void byteRange(int32_t, int64_t* rangeStart, int64_t* rangeEnd) const {
        *rangeStart = 0;
        *rangeEnd = INT64_MAX;
    }
    // Where a freshly opened segment of the track starts.
    virtual int64_t segmentStartTime(int32_t) const { return start(); }
    virtual bool discontinuity(int32_t) const { return false; }
    virtual bool hasNoSegment(int32_t) const { return false; }
    virtual bool downloadWhole(int32_t) const { return false; }
    // Hands over the track's pending cues; the set keeps none of them.
    virtual std::vector<SegmentCue> takeCues(int32_t) { return {}; }
    // The set holds the last segments of the presentation.
    virtual bool endsPresentation() const { return false; }
    // False when the set begins new segments.
    virtual bool continuesSegments() const { return false; }
    // Takes the segment list a track's demuxer found in its init segment or segment headers.
    virtual void setTrackInfo(int32_t, const std::vector<SegmentIndexEntry>&) {}
    // The program time (seconds since the epoch) of the set's first segment; false when unknown.
    virtual bool programTime(double*) const { return false; }
};

// The layout of the 16-byte record profileRecord fills for a period; the streamer overwrites
// currentProfile (byte 8) with its switcher's index.
struct PeriodProfileRecord {
    int32_t periodId = -1;
    int32_t profileCount = 0;
    int32_t currentProfile = -1;
    uint32_t bandwidth = 0;
};
static_assert(sizeof(PeriodProfileRecord) == 16);

// One caption file of a caption track: its URL and the media time it covers.
struct CaptionFile {
    std::string url;
    int64_t start = 0;
    int64_t end = 0;
    bool loaded = false;  // already fetched in an earlier cycle
};

struct CaptionTrack {
    std::vector<CaptionFile> files;
};

// What nextSegmentBatch fills; owns its set.
struct SegmentBatch {
    SegmentSet* set = nullptr;
    int32_t period = -1;
    std::vector<CaptionTrack> captionTracks;
    SegmentBatch() = default;
    SegmentBatch(const SegmentBatch&) = delete;
    SegmentBatch& operator=(const SegmentBatch&) = delete;
    ~SegmentBatch() { release(); }
    void release() {
        delete set;
        set = nullptr;
        captionTracks.clear();
    }
};

// Component type 42: the presentation's timeline with its periods, profiles and segment plan.
class PeriodManager : public MediaComponent {
public:
    virtual void initialise(StreamerListener* callbacks, void* configuration, NetworkChangeMonitor* monitor,
                            const RequestHeaders* headers, BitrateSwitcher* abr) = 0;
    virtual void setTrickPlayCompanion(void* companion) = 0;
    virtual void setLiveStartOption(int32_t value) = 0;
    // Forgets what a previous load left, before a new load.
    virtual void resetLoadState() = 0;
    // May fill content with the text of the failing manifest.
    virtual int32_t openMainManifest(ManifestDocument* document, int32_t loaderType, int64_t loadOption,
                                     std::string* content) = 0;
    virtual bool isLive() = 0;
    virtual int64_t start() = 0;
    virtual int64_t end() = 0;
    virtual int32_t targetDurationMs() = 0;
    // -1 or less when there is no live position.
    virtual int64_t liveStartPosition(int32_t bufferMs) = 0;
    // The largest int64 when unknown.
    virtual int64_t downloadPosition(bool clamp) = 0;
    // Where the downloads got to on the timeline, in milliseconds; 0 before they are placed.
    int32_t getStreamerPosition() {
        const int64_t at = downloadPosition(false);
        if (at == kNoTime || at <= 0) return 0;
        return int32_t(std::min<int64_t>(at / kNanosPerStreamerMs, INT32_MAX));
    }
    static constexpr int64_t kNanosPerStreamerMs = 1'000'000;
    virtual int32_t placeInPeriod(int32_t period, int64_t time, int64_t* actual) = 0;
    virtual int32_t refreshLive(bool* updated) = 0;
    virtual int32_t applyMainManifestUpdate(ManifestDocument* document, bool apply) = 0;
    virtual int32_t nextSegmentBatch(SegmentBatch* batch, int32_t relativeIndex) = 0;
    virtual int32_t currentPeriodIndex() = 0;
    virtual std::string errorDetail() = 0;
    virtual int32_t revalidate(BitrateSwitcher* abr) = 0;
    virtual void cancel() = 0;

    // The operations below answer 10 (not implemented) in a manager that does not supply them,
    // unless said otherwise.
    // Moves the tracks of mask (bit n = track n, -1 all) to their next segments: 0, 54 live hold,
    // -1 end of period; changed gets the tracks whose segment source changed, switchPending
    // whether the track set changed.
    virtual int32_t advance(int32_t, int32_t, uint32_t* changed, uint8_t* switchPending) {
        *changed = 0;
        *switchPending = 0;
        return 10;
    }
    virtual int32_t advanceHeld(int32_t mask, int32_t direction, uint32_t* changed, uint8_t* switchPending) {
        return advance(mask, direction, changed, switchPending);
    }
    // 0 continues in the next period, 54 live hold, 2 at the end of the presentation (the answer
    // of a manager with one period).
    virtual int32_t nextPeriod() { return 2; }
    // Places the download position at a timeline time; 0 on success (by default in the first
    // period).
    virtual int32_t placeAtTime(int64_t time, int64_t* actual) { return placeInPeriod(0, time, actual); }
    // Selects the profile (clamped to the last) for the following segment sets.
    virtual int32_t selectProfile(int32_t, int32_t, int32_t) { return 10; }
    // Fills the 16-byte profile record (PeriodProfileRecord) of a period (-1 the current one);
    // answers its profile count.
    virtual int32_t profileRecord(int32_t, uint8_t* record) {
        const PeriodProfileRecord none;
        std::memcpy(record, &none, sizeof none);
        return 0;
    }
    // Switches to a backup source; 0 on success.
    virtual int32_t failOver(int32_t) { return 10; }
    virtual bool canSwitchProfile(int32_t) { return true; }
    virtual void expirePeriod() {}
    // The id of the period whose segments are being downloaded.
    virtual int32_t currentPeriodId() { return 1; }
    // The profiles the ABR controller chooses among (null when it has none).
    virtual StreamSet* streamSet() { return nullptr; }
    virtual StreamProfile* currentProfile() { return nullptr; }
    // The selection on the alternate-audio list: the audio rendition the current profile takes
    // its sound from, null when its sound is its own.
    virtual StreamProfile* alternateAudioProfile() { return nullptr; }
    // The audio-only state of the selection changed at the download position.
    virtual void audioOnlyChanged(int64_t) {}
    // Whether playback pauses where the previous period ended (non-zero), with the value the
    // presenter then reports; asked for the reset marker of a period change.
    virtual uint8_t previousPeriodPause(int64_t* value) {
        *value = 0;
        return 0;
    }
    // The current period's start plus its duration on the timeline (the largest int64 when
    // unknown).
    virtual int64_t currentPeriodEnd() { return INT64_MAX; }
    // The period time the tracks of mask reached (the largest int64 when unknown).
    virtual int64_t periodTime(int32_t) { return INT64_MAX; }
    // The index of the period that holds a presentation time.
    virtual int32_t periodIndexAt(int64_t) { return currentPeriodIndex(); }
    // A period-local time on the presentation timeline.
    virtual int64_t presentationTime(int32_t, int64_t time) { return time; }
    // Forgets the planned download position ahead of a seek.
    virtual void flushPending() {}
    // "url::=" URL ",periodIndex::=" index of what is being played, and of a failed rendition.
    virtual std::string describeCurrentPeriod() { return ",periodIndex::=" + std::to_string(currentPeriodIndex()); }
    virtual std::string describeFailedRendition() { return describeCurrentPeriod(); }
    virtual bool alignTo(int64_t, int64_t) { return true; }
    virtual int32_t realign(int64_t, int64_t) { return 10; }
    virtual int32_t restartLive(int64_t) { return 10; }
    virtual int32_t syncTest(int64_t, int64_t) { return 10; }
    // Non-zero when the captions of the mask are done.
    virtual uint32_t captionTracksDone(uint32_t mask, int32_t) { return mask; }
    virtual void resetDownloadState() {}
    // The presentation time of the trick origin.
    virtual int64_t setTrickBase(int64_t time, int64_t) { return time; }
    // How far after its origin forward trick play starts: the duration of the first segment of
    // the I-frame profile in use (0 when none is in use).
    virtual int64_t trickStartOffset() { return 0; }
    // Whether the period that holds a presentation time has I-frame profiles for trick play.
    virtual bool offersTrickPlay(int64_t) { return false; }
    virtual bool areRenditionsSynchronised() { return true; }
    virtual bool hasSeparateRenditions() { return false; }
    // Timeline edits; the range edits tell whether the current period went and data in flight
    // must be dropped.
    virtual int32_t insertAtTime(int64_t, ManifestDocument*) { return 10; }
    virtual int32_t insertInPeriod(int32_t, int64_t, ManifestDocument*) { return 10; }
    virtual int32_t replaceRange(int64_t, int64_t, ManifestDocument*, bool* currentRemoved, bool* dropInFlight) {
        *currentRemoved = false;
        *dropInFlight = false;
        return 10;
    }
    virtual int32_t replaceRangeInPeriod(int32_t, int64_t, int64_t, ManifestDocument*, bool* currentRemoved,
                                         bool* dropInFlight) {
        *currentRemoved = false;
        *dropInFlight = false;
        return 10;
    }
    virtual int32_t updatePeriod(int32_t, ManifestDocument*) { return 10; }

    // Splicing loaded manifests (ads) into the presentation. Times are nanoseconds; a period's
    // local clock is the position inside its own content, its virtual start where it plays on the
    // presentation's timeline. Content periods carry the load's user data (the loadOption of
    // openMainManifest), spliced ones the user data given when they were inserted.
    struct TimelinePeriod {
        int32_t index = -1;
        int32_t userData = 0;
        int64_t localStart = 0;
        int64_t virtualStart = 0;
        int64_t duration = 0;
    };
    // The periods in play order; empty before a load.
    virtual std::vector<TimelinePeriod> timelinePeriods() { return {}; }
    // Opens and loads a further manifest (kinds as the streamer's load); 0 with its handle.
    virtual int32_t loadManifest(int32_t, const std::string&, int32_t* handle) {
        *handle = -1;
        return 10;
    }
    // The duration of a loaded manifest's presentation; false for an unknown handle.
    virtual bool manifestDuration(int32_t, int64_t* duration) {
        *duration = 0;
        return false;
    }
    // 18 for a handle that is not loaded.
    virtual int32_t releaseManifest(int32_t) { return 10; }
    // Splices the loaded manifest of handle into a period at a local time (clamped into the
    // period: its start goes before it, its end after it), skipping replaceDuration of the
    // content there; 0 with the index of the new period.
    virtual int32_t insertByLocalTime(int32_t, int64_t, int32_t, int32_t, int64_t, int32_t* inserted) {
        *inserted = -1;
        return 10;
    }
    // Takes out a local range of a period: a spliced period that the range covers goes (with
    // restore set the content it replaced comes back), content in the range is cut.
    virtual int32_t removeByLocalTime(int32_t, int64_t, int64_t, bool) { return 10; }
    // The same over a range of the timeline.
    virtual int32_t removeByVirtualTime(int64_t, int64_t, bool, bool) { return 10; }
    // Playback stops where a period ends and reports the user data (through previousPeriodPause
    // when the next period starts); clearing removes the stop.
    virtual int32_t setPauseAtPeriodEnd(int32_t, int32_t) { return 10; }
    virtual int32_t clearPauseAtPeriodEnd(int32_t) { return 10; }

    // A selectable track of a period, as its manifest names it.
    struct PeriodTrack {
        std::string name;
        std::string language;
        bool isDefault = false;
        bool autoSelect = false;
        bool forced = false;
        // Captions: 0 a CEA-608 channel, 1 a CEA-708 service, 2 a subtitle rendition.
        int32_t kind = 0;
    };
    // A playable profile of a period.
    struct PeriodProfile {
        uint32_t bandwidth = 0;
        uint32_t width = 0;
        uint32_t height = 0;
        bool audioOnly = false;
        bool iframe = false;
        std::string codecs;
    };
    struct PeriodTrackInfo {
        std::vector<PeriodTrack> audio;
        // The caption channels the content carries and the subtitle renditions.
        std::vector<PeriodTrack> captions;
        std::vector<PeriodProfile> profiles;
    };
    // True once for the period being planned when its tracks must be announced to the player and
    // were not yet: the period is marked announced.
    virtual bool takePeriodAnnouncement() { return false; }
    // The tracks of a period (-1 the current one); false when none is known.
    virtual bool getPeriodTrackInfo(int32_t, PeriodTrackInfo*) { return false; }
    // Cue points and subscribed tags of a period (-1 the current one), by the indexes their
    // manifest counts them with; the period -2 stands for the whole timeline. The indexes of the
    // first and last of each in the range from the start of fromPeriod (-1: the period itself) to
    // the end of the period (a last below the first when there are none); false when the period is
    // not known.
    struct PeriodTagIndexes {
        int32_t firstCuePoint = 0;
        int32_t lastCuePoint = 0;
        int32_t firstTag = 0;
        int32_t lastTag = 0;
    };
    virtual bool periodTagIndexes(int32_t, int32_t, PeriodTagIndexes*) { return false; }
    // A cue point's attributes in the manifest's order and its local time; false when there is none.
    virtual bool cuePoint(int32_t, int32_t, std::vector<std::pair<std::string, std::string>>*, int64_t*) {
        return false;
    }
    // A subscribed tag's line and its local time; false when there is none.
    virtual bool subscribedTag(int32_t, int32_t, std::string*, int64_t*) { return false; }

    // A selection of kind and value for a period (-1 the current one); restart tells whether
    // playback must move for it to take effect.
    virtual int32_t selectForPeriod(int32_t, int32_t, int32_t, int32_t, bool* restart) {
        *restart = false;
        return 10;
    }
};

}  // namespace mediasdk
