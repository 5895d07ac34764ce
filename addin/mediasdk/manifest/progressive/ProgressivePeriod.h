#pragma once

#include <cstdint>

#include "mediasdk/manifest/ManifestPeriod.h"
#include "mediasdk/manifest/StreamProfile.h"
#include "mediasdk/manifest/TrackLists.h"

namespace mediasdk {

class ProgressiveManifest;

// The one profile of a single file.
class ProgressiveProfile : public StreamProfile {
public:
    ProgressiveProfile();
    bool isLoaded() override { return true; }
    int64_t averageSegmentDuration() override { return 0; }

    ProfileDescriptor descriptor;
};

// The only fragment of a single file: the whole file from its first byte.
class ProgressiveFragmentInfo : public FragmentInfo {
public:
    kernel::UTF8String url(int32_t item) const override;
    kernel::UTF8String initRange(int32_t item, int64_t* offset, int64_t* length) const override;
    int32_t itemCount() const override { return 1; }
    int64_t duration() const override { return fragmentDuration; }
    int64_t start() const override { return fragmentStart; }
    int32_t byteRange(int32_t item, int64_t* offset, int64_t* length) const override;
    bool discontinuity(int32_t) const override { return false; }
    int32_t demuxerType(int32_t) const override { return fragmentDemuxerType; }
    bool skipped(int32_t) const override { return false; }
    int64_t dateTime(int32_t) const override { return 0; }
    int64_t segmentStartTime(int32_t) const override { return fragmentStart; }
    bool endsResource(int32_t) const override { return false; }
    const kernel::Array<AttributeTable*>* markers(int32_t) const override { return nullptr; }
    int32_t itemType(int32_t) const override { return kItemMuxed; }
    // The format class of a single file.
    int32_t formatClass() const { return kFormatClass; }

    static constexpr int32_t kFormatClass = 6;

    int64_t fragmentStart = 0;
    int64_t fragmentDuration = 0;
    ProgressiveManifest* manifest = nullptr;
    int32_t fragmentDemuxerType = 0;
    int64_t initLength = kNoTime;
};

// The one period of a single file (more after splits and clones). It holds one reference on
// its manifest while the manifest is its owner.
class ProgressivePeriod : public ManifestPeriod {
public:
    explicit ProgressivePeriod(int64_t tag);
    ~ProgressivePeriod() override;

    // Makes the period the manifest's: reference, tag, track lists, profile and fragment.
    void attach(ProgressiveManifest* manifest, int64_t newTag);
    // The manifest is going away without releasing its periods first: no reference to drop.
    void forgetOwner() { m_ownerReference = nullptr; }
    // An unattached copy with the same times.
    ProgressivePeriod* copy() const;

    int32_t seek(int64_t time, int64_t* position, int32_t margin, int64_t a, int64_t b) override;
    int32_t cut(int64_t from, int64_t to) override { return cutRange(from, to); }
    int64_t segmentBoundary(bool wantEnd, uint32_t, uint32_t) override { return wantEnd ? start + duration : start; }
    kernel::UTF8String currentPlaylistURL() override;
    TrackLists* trackLists() override { return &m_trackLists; }
    ManifestPeriod* split(int64_t at) override;
    int32_t advance(uint32_t, int32_t, int32_t, uint32_t* changed, bool* switchPending, NotificationSink*) override;
    int64_t seekStreams(int64_t) override { return 0; }
    int32_t switchProfile(kernel::Mutex*, NotificationSink*, StreamProfile*, bool) override { return kStatusSuccess; }
    uint32_t profiles(ProfileSelector*, StreamProfile* const** out) override;
    uint32_t trickProfiles(ProfileSelector*, StreamProfile* const** out) override;
    StreamProfile* currentProfile() override { return m_profile; }
    uint32_t profileCount() override { return m_profiles.count(); }
    StreamProfile* profileAt(uint32_t index) override;
    uint32_t trickProfileCount() override { return 0; }
    StreamProfile* trickProfileAt(uint32_t) override { return nullptr; }
    int32_t selectTrack(int32_t, int32_t, const kernel::UTF8String&, bool* changed) override;
    int64_t availabilityLimit() override { return start; }
    // Offsets and margins other than 0 answer 51: there is one fragment only.
    int32_t nextFragment(FragmentRequest* request, int32_t offset, int32_t margin) override;

    ProgressiveProfile* profile() const { return m_profile; }
    const ProgressiveFragmentInfo& fragment() const { return m_fragment; }

private:
    ProgressiveManifest* m_ownerReference = nullptr;
    TrackLists m_trackLists;
    kernel::Array<StreamProfile*> m_profiles;
    ProgressiveProfile* m_profile = nullptr;
    ProgressiveFragmentInfo m_fragment;
};

}  // namespace mediasdk
