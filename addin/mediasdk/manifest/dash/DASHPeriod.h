#pragma once

#include <cstdint>

#include "mediasdk/kernel/Array.h"
#include "mediasdk/kernel/UTF8String.h"
#include "mediasdk/manifest/ManifestCue.h"
#include "mediasdk/manifest/ManifestPeriod.h"
#include "mediasdk/manifest/TrackLists.h"
#include "mediasdk/manifest/dash/DASHElements.h"
#include "mediasdk/manifest/dash/DASHProfile.h"

namespace mediasdk {

class DASHPeriod;

// What one stream (video, audio or caption) of the last fragment request fetches.
struct DASHStreamSlot {
    DASHAdaptationSet* set = nullptr;
    kernel::UTF8String mediaURL;
    kernel::UTF8String initURL;
    int64_t initStart = 0;
    int64_t initLength = kNoTime;
    int64_t mediaStart = 0;
    int64_t mediaLength = kNoTime;
    int64_t segmentStart = kNoTime;
    bool exhausted = false;
    bool noSegment = false;  // a segment list without an entry for the number
};

// A view of `count` stream slots of the period from `base` on; one lives in each period, and each
// caption request gets its own.
class DASHFragmentInfo : public FragmentInfo {
public:
    kernel::UTF8String url(int32_t item) const override;
    kernel::UTF8String initRange(int32_t item, int64_t* offset, int64_t* length) const override;
    int32_t itemCount() const override { return count; }
    int64_t duration() const override { return fragmentDuration; }
    int64_t start() const override { return time; }
    int32_t updateSubsegments(int32_t item, const DASHSubsegment* records, uint32_t recordCount) override;
    int32_t byteRange(int32_t item, int64_t* offset, int64_t* length) const override;
    bool discontinuity(int32_t) const override { return false; }
    int32_t demuxerType(int32_t item) const override;
    bool skipped(int32_t item) const override;
    bool hasNoSegment(int32_t item) const override;
    int64_t dateTime(int32_t) const override { return 0; }
    int64_t segmentStartTime(int32_t item) const override;
    bool endsResource(int32_t) const override { return false; }
    const kernel::Array<AttributeTable*>* markers(int32_t) const override { return nullptr; }
    int32_t itemType(int32_t) const override { return 0; }
    bool fromPreviousProfile() const override;

    static constexpr int32_t kDemuxerMP4 = 26;
    static constexpr int32_t kDemuxerText = 32;
    static constexpr int32_t kDemuxerMP4Video = 44;

    DASHPeriod* period = nullptr;
    int32_t count = 0;
    int32_t base = 0;
    int64_t time = 0;
    int64_t fragmentDuration = 0;

private:
    const DASHStreamSlot* slot(int32_t item) const;
};

// One Period of an MPD: its parsed elements and what playback keeps of it (selected tracks,
// profiles, positions and the slots of the last fragment request). Holds a counted reference to
// its manifest.
class DASHPeriod : public ManifestPeriod {
public:
    static constexpr uint32_t kStreamCount = 3;
    enum Stream : uint32_t { kVideoStream = 0, kAudioStream = 1, kCaptionStream = 2 };

    DASHPeriod();
    // A deep copy with a new id and its own track lists and profiles, the same tracks selected.
    DASHPeriod(const DASHPeriod& other);
    DASHPeriod& operator=(const DASHPeriod&) = delete;
    ~DASHPeriod() override;

    int32_t parse(const DASHParseContext& context, MPDXmlTokenizer* tokenizer, XmlToken* token, uint32_t position);
    kernel::UTF8String resolveURL(const DASHParseContext& context, const kernel::UTF8String& url) const;
    // The base of remote elements: the current BaseURL, else the MPD's effective URL.
    kernel::UTF8String remoteBase(const DASHParseContext& context) const;
    // After the parse: start inference, tracks, default selections, profiles and duration.
    void finish(const DASHPeriod* previous);
    // Moves the live windows to those of the same period in a reloaded MPD; 6 when a set or a
    // representation has no match there.
    int32_t mergeRefreshed(const DASHPeriod& fresh, int64_t timeShift);
    // Takes a counted reference to the manifest, dropping the one held before.
    void setManifest(ManifestBase* next);

    int32_t seek(int64_t time, int64_t* position, int32_t margin, int64_t a, int64_t b) override;
    int32_t cut(int64_t from, int64_t to) override { return cutRange(from, to); }
    int64_t segmentBoundary(bool wantEnd, uint32_t streamMask, uint32_t kindMask) override;
    kernel::UTF8String currentPlaylistURL() override { return m_slots[0].mediaURL; }
    TrackLists* trackLists() override;
    // The copy from `at` on goes into the manifest's list after this period, which owns it (the
    // caller does when the period has no manifest). Null unless `at` lies inside the period.
    ManifestPeriod* split(int64_t at) override;
    int32_t advance(uint32_t streamMask, int32_t margin, int32_t step, uint32_t* switchedMask, bool* highSAP,
                    NotificationSink* events) override;
    int32_t stepStreams(uint32_t streamMask, int32_t count, uint32_t* switchedMask, bool* highSAP) override;
    // The bit of a stream in the masks the streaming source passes: its track's, the fragment's
    // items counted in order (pictures, sound, captions), so that sound alone is track 0.
    uint32_t trackBit(uint32_t stream) const;
    int64_t seekStreams(int64_t time) override;
    int32_t switchProfile(kernel::Mutex*, NotificationSink*, StreamProfile* profile, bool applyNow) override {
        return switchProfile(profile, applyNow, -1);
    }
    // Position -1 leaves a profile that is already current alone.
    int32_t switchProfile(StreamProfile* profile, bool applyNow, int64_t position);
    uint32_t profiles(ProfileSelector* selector, StreamProfile* const** out) override;
    uint32_t trickProfiles(ProfileSelector* selector, StreamProfile* const** out) override;
    StreamProfile* currentProfile() override { return m_currentProfile; }
    uint32_t profileCount() override;
    StreamProfile* profileAt(uint32_t index) override;
    uint32_t trickProfileCount() override;
    StreamProfile* trickProfileAt(uint32_t index) override;
    int32_t selectTrack(int32_t kind, int32_t index, const kernel::UTF8String& text, bool* changed) override;
    int64_t availabilityLimit() override { return kNoTime; }
    int64_t averageSegmentDuration() override;
    int32_t nextFragment(FragmentRequest* request, int32_t offset, int32_t margin) override;

    // Subsegment records for stream slot i's current representation.
    int32_t updateSubsegments(uint32_t slot, const DASHSubsegment* records, uint32_t count);
    const DASHStreamSlot& slot(uint32_t i) const { return m_slots[i < kStreamCount ? i : 0]; }
    DASHAdaptationSet* selected(uint32_t stream) const { return stream < kStreamCount ? m_selected[stream] : nullptr; }
    const DASHProfile* profileBeforeTrick() const { return m_profileBeforeTrick; }
    const DASHFragmentInfo& fragmentInfo() const { return m_fragmentInfo; }
    int64_t pendingSeek() const { return m_pendingSeek; }
    // What segment URLs resolve against: the period's BaseURL against the MPD's.
    kernel::UTF8String segmentBase() const;
    // The period's end; kNoTime while its duration is unknown or while it is live.
    int64_t windowEnd() const;
    // From the segments' time 0 to the period's end: what the segment count covers once a cut,
    // a split or a live window has moved the start.
    int64_t addressedSpan() const;

    ManifestBase* manifest = nullptr;
    // The media time of the segments' time 0: where the Period starts. Cuts and live-window moves
    // change start, never this.
    int64_t origin = 0;
    kernel::UTF8String id;
    kernel::UTF8String href;
    StringList baseURLs;
    int32_t currentBaseURL = 0;
    DASHSegmentInfo segmentInfo;
    bool bitstreamSwitching = false;
    kernel::Array<DASHAdaptationSet*> adaptationSets;
    kernel::Array<HLSCue> cues;
    int32_t cueNumberBase = 0;

private:
    void ensureProfiles(ProfileSelector* selector);
    void buildProfiles();
    // False once the pass's list is full.
    bool addProfiles(bool trick, const DASHAdaptationSet* const* sets, uint32_t setCount, uint32_t depth,
                     DASHRepresentation** members, uint32_t memberCount);
    static void orderProfiles(kernel::Array<StreamProfile*>* list);
    void clearProfiles();
    // The rebuilt profile with the same representations, or null.
    DASHProfile* sameMembers(const DASHProfile* old) const;
    // Hands the track lists to the caption sink, then lists every set's track.
    void listTracks();
    void refreshCaptionPresence();
    int32_t selectCaption(int32_t index);
    // Fills slot k for segment n + offset of the set's current representation.
    void fillSlot(DASHStreamSlot* slot, DASHAdaptationSet* set, int64_t n, int32_t offset);
    // The range of segment number n of the main stream (period clock, clipped to the period).
    void segmentRangeOf(int64_t n, int64_t* from, int64_t* to) const;
    int64_t mainSegmentCount() const;

    TrackLists m_tracks;
    DASHAdaptationSet* m_selected[kStreamCount] = {};
    kernel::Array<StreamProfile*> m_regular;
    kernel::Array<StreamProfile*> m_trick;
    DASHProfile* m_currentProfile = nullptr;
    DASHProfile* m_profileBeforeTrick = nullptr;
    bool m_profilesDirty = true;
    int64_t m_pendingSeek = kNoTime;
    DASHStreamSlot m_slots[kStreamCount];
    DASHFragmentInfo m_fragmentInfo;
};

}  // namespace mediasdk
