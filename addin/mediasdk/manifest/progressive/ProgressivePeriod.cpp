#include "mediasdk/manifest/progressive/ProgressivePeriod.h"

#include <algorithm>
#include <cstring>

#include "mediasdk/manifest/progressive/ProgressiveManifest.h"

namespace mediasdk {

ProgressiveProfile::ProgressiveProfile() { descriptor.generation = nextProfileGeneration(); }

kernel::UTF8String ProgressiveFragmentInfo::url(int32_t) const {
    return manifest != nullptr ? manifest->manifestURL() : kernel::UTF8String();
}

kernel::UTF8String ProgressiveFragmentInfo::initRange(int32_t item, int64_t* offset, int64_t* length) const {
    *offset = 0;
    *length = initLength;
    return url(item);
}

int32_t ProgressiveFragmentInfo::byteRange(int32_t, int64_t* offset, int64_t* length) const {
    *offset = 0;
    *length = INT64_MAX;
    return kStatusSuccess;
}

ProgressivePeriod::ProgressivePeriod(int64_t periodTag) : ManifestPeriod(nullptr, periodTag) {}

ProgressivePeriod::~ProgressivePeriod() {
    delete m_profile;
    if (m_ownerReference != nullptr) m_ownerReference->releaseRef();
}

void ProgressivePeriod::attach(ProgressiveManifest* manifest, int64_t newTag) {
    manifest->addRef();
    if (m_ownerReference != nullptr) m_ownerReference->releaseRef();
    m_ownerReference = manifest;
    owner = manifest;
    tag = newTag;
    m_trackLists.copyFrom(manifest->manifestTrackLists());

    delete m_profile;
    m_profiles.clear();
    m_profile = new ProgressiveProfile();
    ProfileDescriptor& d = m_profile->descriptor;
    if (m_trackLists.video.count() != 0) {
        d.width = manifest->mediaInfo().width;
        d.height = manifest->mediaInfo().height;
    } else {
        d.audioOnly = true;
    }
    const std::string& codecs = manifest->codecs();
    const size_t n = std::min(codecs.size(), size_t(kCodecsTextSize - 1));
    std::memcpy(d.codecs, codecs.data(), n);
    d.codecs[n] = '\0';
    d.bandwidth = uint32_t(int32_t(manifest->bitrate()));
    // What the bitrate switcher reads of the profile.
    m_profile->bandwidth = int32_t(d.bandwidth);
    m_profile->width = int32_t(d.width);
    m_profile->height = int32_t(d.height);
    m_profile->audioOnly = d.audioOnly ? 1 : 0;
    if (!m_profiles.append(m_profile)) {
        delete m_profile;
        m_profile = nullptr;
    }
    if (duration == 0 && manifest->duration() > 0) duration = manifest->duration() - start;

    m_fragment.manifest = manifest;
    m_fragment.fragmentDemuxerType = manifest->demuxerType();
    m_fragment.initLength = manifest->initLength();
}

ProgressivePeriod* ProgressivePeriod::copy() const {
    auto* other = new ProgressivePeriod(tag);
    other->start = start;
    other->duration = duration;
    other->timelineStart = timelineStart;
    other->live = live;
    return other;
}

int32_t ProgressivePeriod::seek(int64_t time, int64_t* position, int32_t, int64_t, int64_t) {
    *position = timelineStart + seekStreams(time);
    return kStatusSuccess;
}

kernel::UTF8String ProgressivePeriod::currentPlaylistURL() {
    return m_ownerReference != nullptr ? m_ownerReference->manifestURL() : kernel::UTF8String();
}

ManifestPeriod* ProgressivePeriod::split(int64_t at) {
    if (m_ownerReference == nullptr || at <= start || at >= start + duration) return nullptr;
    ProgressivePeriod* other = copy();
    other->start = at;
    other->duration = start + duration - at;
    duration = at - start;
    other->attach(m_ownerReference, tag);
    m_ownerReference->insertAfter(this, other);
    return other;
}

int32_t ProgressivePeriod::advance(uint32_t, int32_t, int32_t, uint32_t* changed, bool* switchPending,
                                   NotificationSink*) {
    if (changed != nullptr) *changed = 0;
    if (switchPending != nullptr) *switchPending = false;
    return kStatusEndOfPeriod;
}

uint32_t ProgressivePeriod::profiles(ProfileSelector*, StreamProfile* const** out) {
    *out = m_profiles.data();
    return 1;
}

uint32_t ProgressivePeriod::trickProfiles(ProfileSelector*, StreamProfile* const** out) {
    *out = nullptr;
    return 0;
}

StreamProfile* ProgressivePeriod::profileAt(uint32_t index) {
    return index < m_profiles.count() ? m_profiles[index] : nullptr;
}

int32_t ProgressivePeriod::selectTrack(int32_t, int32_t, const kernel::UTF8String&, bool* changed) {
    if (changed != nullptr) *changed = false;
    return kStatusSuccess;
}

int32_t ProgressivePeriod::nextFragment(FragmentRequest* request, int32_t offset, int32_t margin) {
    if (offset != 0 || margin != 0) return kStatusCurrentPeriodExpired;
    request->last = true;
    m_fragment.fragmentStart = start;
    m_fragment.fragmentDuration = duration;
    request->fragment = &m_fragment;
    request->skip = 0;
    const int64_t end = start + duration;
    request->endLimit = end < 0 ? 0 : end;
    request->start = start;
    request->duration = duration;
    request->manifest = m_ownerReference;
    return kStatusSuccess;
}

}  // namespace mediasdk
