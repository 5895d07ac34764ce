#pragma once

#include "mediasdk/kernel/Array.h"
#include "mediasdk/manifest/ManifestPeriod.h"

namespace mediasdk {

class HLSManifest;
class HLSProfile;
class HLSSegment;

// The last fragment an HLS period produced: up to two segments of the profile and its renditions.
class HLSFragment : public FragmentInfo {
public:
    kernel::UTF8String url(int32_t item) const override;
    kernel::UTF8String initRange(int32_t item, int64_t* offset, int64_t* length) const override;
    int32_t itemCount() const override { return count; }
    int64_t duration() const override { return fragmentDuration; }
    int64_t start() const override { return fragmentStart; }
    int32_t byteRange(int32_t item, int64_t* offset, int64_t* length) const override;
    bool discontinuity(int32_t item) const override;
    int32_t demuxerType(int32_t) const override { return kDemuxerHub; }
    bool skipped(int32_t item) const override { return valid(item) ? skippedItems[item] : false; }
    int64_t dateTime(int32_t item) const override;
    bool endsResource(int32_t item) const override;
    const kernel::Array<AttributeTable*>* markers(int32_t item) const override;
    int32_t itemType(int32_t item) const override { return valid(item) ? types[item] : 0; }
    bool fromPreviousProfile() const override { return fromPrevious; }

    static constexpr int32_t kDemuxerHub = 33;
    const HLSSegment* segment(int32_t item) const { return valid(item) ? items[item] : nullptr; }

    HLSSegment* items[2] = {};
    bool skippedItems[2] = {};
    int32_t types[2] = {};
    int32_t count = 1;
    int64_t fragmentStart = 0;
    int64_t fragmentDuration = 0;
    bool fromPrevious = false;

private:
    static bool valid(int32_t item) { return item == 0 || item == 1; }
};

// One subtitle segment to fetch with a fragment; the subtitle manifest keeps it alive.
class HLSSubtitleFragment : public FragmentInfo {
public:
    explicit HLSSubtitleFragment(HLSSegment* s) : segment(s) {}
    kernel::UTF8String url(int32_t) const override;
    kernel::UTF8String initRange(int32_t, int64_t* offset, int64_t* length) const override;
    int32_t itemCount() const override { return 1; }
    int64_t duration() const override { return 0; }
    int64_t start() const override { return 0; }
    int32_t byteRange(int32_t, int64_t* offset, int64_t* length) const override;
    bool discontinuity(int32_t) const override;
    int32_t demuxerType(int32_t) const override { return kSubtitleParser; }
    bool skipped(int32_t) const override { return false; }
    int64_t dateTime(int32_t) const override;
    bool endsResource(int32_t) const override;
    const kernel::Array<AttributeTable*>* markers(int32_t) const override { return nullptr; }
    int32_t itemType(int32_t) const override { return 0; }
    void setDelivered(bool delivered) override;

    static constexpr int32_t kSubtitleParser = 32;
    HLSSegment* segment;
};

// The period of an HLS presentation; it holds one reference on its manifest.
class HLSPeriod : public ManifestPeriod {
public:
    HLSPeriod(HLSManifest* manifest, int64_t tag);
    ~HLSPeriod() override;

    int32_t seek(int64_t time, int64_t* position, int32_t margin, int64_t a, int64_t b) override;
    int32_t seekToStart(int64_t a, int64_t b) override;
    int32_t cut(int64_t from, int64_t to) override;
    int64_t segmentBoundary(bool wantEnd, uint32_t flags, uint32_t mask) override;
    kernel::UTF8String currentPlaylistURL() override;
    kernel::UTF8String lastTrackIdentifier() override;
    TrackLists* trackLists() override;
    ManifestPeriod* split(int64_t at) override;
    uint32_t profiles(ProfileSelector* selector, StreamProfile* const** out) override;
    uint32_t trickProfiles(ProfileSelector* selector, StreamProfile* const** out) override;
    StreamProfile* currentProfile() override;
    uint32_t profileCount() override;
    StreamProfile* profileAt(uint32_t index) override;
    uint32_t trickProfileCount() override;
    StreamProfile* trickProfileAt(uint32_t index) override;
    int32_t selectTrack(int32_t kind, int32_t index, const kernel::UTF8String& name, bool* changed) override;
    int32_t nextFragment(FragmentRequest* request, int32_t offset, int32_t margin) override;
    void rewindSubtitles(int64_t a, int64_t b) override;
    int32_t realignTimeline(int64_t anchor, int64_t value) override;
    bool alignRenditions(int64_t audioTime, int64_t videoTime) override;
    void clampPositions() override;
    int32_t advance(uint32_t mask, int32_t margin, int32_t step, uint32_t* done, bool* flag,
                    NotificationSink* events) override;
    int32_t switchProfile(kernel::Mutex* lock, NotificationSink* events, StreamProfile* profile, bool align) override;
    int32_t setPositions(int64_t audioOffset, int64_t videoOffset) override;
    void syncPositions(int64_t a, int64_t b) override;
    int32_t failOver(const kernel::UTF8String& failedURL, kernel::UTF8String* trackId, bool flag) override;

    HLSManifest* manifest() const { return m_manifest; }
    const HLSFragment& fragment() const { return m_fragment; }

private:
    // The previous profile while a switch is pending, else the current one.
    HLSProfile* profileInUse() const;
    // The current profile of the child manifest of the profile's group of that type, or null.
    HLSProfile* renditionProfile(const HLSProfile* profile, int32_t type) const;
    uint32_t exposeProfiles(ProfileSelector* selector, bool trick, StreamProfile* const** out);

    HLSManifest* m_manifest;
    HLSFragment m_fragment;
    kernel::Array<StreamProfile*> m_exposed;
};

}  // namespace mediasdk
