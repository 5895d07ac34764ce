#include "mediasdk/manifest/hls/HLSPeriod.h"

#include <algorithm>

#include "mediasdk/manifest/StreamSource.h"
#include "mediasdk/manifest/hls/HLSManifest.h"
#include "mediasdk/manifest/hls/HLSTagParser.h"

namespace mediasdk {

namespace {
// The index of the segment to play at `time` (see seek), or a negative index when the playlist
// holds no more segments than the margin.
int64_t seekIndex(const HLSProfile* p, int64_t time, int32_t margin) {
    const int64_t count = p->segments.count();
    if (count <= margin) return count - margin - 1;
    for (int64_t k = 0; k < count - margin; ++k)
        if (p->segments[uint32_t(k)]->end() > time) return k;
    return count - margin - 1;
}

// The start or end of the segment at the profile's position, or the period's bounds outside.
int64_t boundaryOf(const HLSProfile* p, bool wantEnd, int64_t start, int64_t end) {
    const int64_t k = p->position - p->firstSequence;
    if (k < 0) return start;
    if (k > int64_t(p->segments.count()) - 1) return end;
    const HLSSegment* s = p->segments[uint32_t(k)];
    return wantEnd ? s->end() : s->start;
}
}  // namespace

HLSPeriod::HLSPeriod(HLSManifest* manifest, int64_t periodTag)
    : ManifestPeriod(manifest, periodTag), m_manifest(manifest) {
    m_manifest->addRef();
    if (const HLSSegment* first = manifest->firstSegment()) {
        start = first->start;
        duration = manifest->lastSegmentEnd() - start;
    }
}

HLSPeriod::~HLSPeriod() { m_manifest->releaseRef(); }

HLSProfile* HLSPeriod::profileInUse() const {
    return m_manifest->m_switchFlags != 0 ? m_manifest->m_previousProfile : m_manifest->m_currentProfile;
}

HLSProfile* HLSPeriod::renditionProfile(const HLSProfile* profile, int32_t type) const {
    if (profile == nullptr) return nullptr;
    const kernel::UTF8String& id = type == kRenditionAudio ? profile->audioGroup : profile->videoGroup;
    if (id.length() == 0) return nullptr;
    HLSMediaGroup* g = m_manifest->findMediaGroup(id, type);
    if (g == nullptr || g->manifest == nullptr) return nullptr;
    return static_cast<HLSManifest*>(g->manifest)->m_currentProfile;
}

int32_t HLSPeriod::seek(int64_t time, int64_t* position, int32_t margin, int64_t, int64_t) {
    m_manifest->m_beforeWindow = false;
    m_manifest->m_switchFlags = 0;
    HLSProfile* p = m_manifest->m_currentProfile;
    if (p == nullptr || p->segments.count() == 0) return kStatusPeriodNotLoaded;
    const int64_t k = seekIndex(p, time, margin);
    p->position = p->firstSequence + k;
    if (k < 0) return kStatusInvalidParameter;
    int64_t t = p->segments[uint32_t(k)]->start;
    for (const int32_t type : {int32_t(kRenditionAudio), int32_t(kRenditionVideo)}) {
        HLSProfile* r = renditionProfile(p, type);
        if (r == nullptr) continue;
        if (r->segments.count() == 0) {
            r->position = r->firstSequence;
            continue;
        }
        const int64_t j = seekIndex(r, time, margin);
        r->position = r->firstSequence + j;
        if (j < 0) return kStatusInvalidParameter;
        t = std::min(t, r->segments[uint32_t(j)]->start);
    }
    m_manifest->m_pendingSeek = kNoTime;
    *position = t + timelineStart - start;
    return kStatusSuccess;
}

int32_t HLSPeriod::seekToStart(int64_t, int64_t) {
    m_manifest->m_pendingSeek = start;
    return kStatusSuccess;
}

int32_t HLSPeriod::cut(int64_t from, int64_t to) {
    if (m_manifest->profileCount() == 0) return kStatusRangeError;
    return cutRange(from, to);
}

ManifestPeriod* HLSPeriod::split(int64_t at) {
    const kernel::Array<HLSSegment*>* s = m_manifest->m_segments;
    uint32_t b = 0;
    if (s != nullptr)
        while (b < s->count() && (*s)[b]->start < at) ++b;
    if (b == 0) return nullptr;
    auto* second = new HLSPeriod(m_manifest, tag);
    second->start = at;
    second->duration = start + duration - at;
    second->timelineStart = at + timelineStart - start;
    duration = at - start;
    return second;
}

int64_t HLSPeriod::segmentBoundary(bool wantEnd, uint32_t flags, uint32_t mask) {
    HLSProfile* q = profileInUse();
    if (q == nullptr) return 0;
    const HLSProfile* a = q;
    if (q->audioGroup.length() != 0)
        if (HLSMediaGroup* g = m_manifest->findMediaGroup(q->audioGroup, kRenditionAudio))
            a = g->manifest != nullptr ? static_cast<HLSManifest*>(g->manifest)->m_currentProfile : q;
    const HLSProfile* v = q;
    if (HLSProfile* r = renditionProfile(q, kRenditionVideo)) v = r;
    const uint32_t m = flags & mask;
    int64_t result = kNoTime;
    const int64_t end = start + duration;
    if ((m & 2) != 0 && a != nullptr) result = boundaryOf(a, wantEnd, start, end);
    if ((m & 8) != 0 && v != nullptr) result = std::min(result, boundaryOf(v, wantEnd, start, end));
    return result;
}

kernel::UTF8String HLSPeriod::currentPlaylistURL() {
    const HLSProfile* p = m_manifest->m_currentProfile;
    return p != nullptr ? p->playlistURL : kernel::UTF8String();
}

kernel::UTF8String HLSPeriod::lastTrackIdentifier() { return m_manifest->m_lastRenditionTrackId; }

TrackLists* HLSPeriod::trackLists() { return m_manifest->updateCaptionTracks(); }

uint32_t HLSPeriod::exposeProfiles(ProfileSelector* selector, bool trick, StreamProfile* const** out) {
    m_manifest->orderProfiles(selector);
    const kernel::Array<HLSProfile*>& list = trick ? m_manifest->m_iframeProfiles : m_manifest->m_profiles;
    m_exposed.clear();
    for (uint32_t i = 0; i < list.count(); ++i) (void)m_exposed.append(list[i]);
    *out = m_exposed.count() != 0 ? m_exposed.data() : nullptr;
    return m_exposed.count();
}

uint32_t HLSPeriod::profiles(ProfileSelector* selector, StreamProfile* const** out) {
    return exposeProfiles(selector, false, out);
}

uint32_t HLSPeriod::trickProfiles(ProfileSelector* selector, StreamProfile* const** out) {
    return exposeProfiles(selector, true, out);
}

StreamProfile* HLSPeriod::currentProfile() { return m_manifest->m_currentProfile; }
uint32_t HLSPeriod::profileCount() { return m_manifest->profileCount(); }
StreamProfile* HLSPeriod::profileAt(uint32_t index) {
    return index < m_manifest->m_profiles.count() ? m_manifest->m_profiles[index] : nullptr;
}
uint32_t HLSPeriod::trickProfileCount() { return m_manifest->m_iframeProfiles.count(); }
StreamProfile* HLSPeriod::trickProfileAt(uint32_t index) {
    return index < m_manifest->m_iframeProfiles.count() ? m_manifest->m_iframeProfiles[index] : nullptr;
}

int32_t HLSPeriod::selectTrack(int32_t kind, int32_t index, const kernel::UTF8String& name, bool* changed) {
    return m_manifest->selectTrack(kind, index, name, changed);
}

int32_t HLSPeriod::switchProfile(kernel::Mutex* lock, NotificationSink* events, StreamProfile* profile, bool align) {
    // An HLS period only hands out HLS profiles.
    return m_manifest->switchProfile(lock, events, static_cast<HLSProfile*>(profile), align, -1);
}

int32_t HLSPeriod::failOver(const kernel::UTF8String&, kernel::UTF8String* trackId, bool) {
    StreamSource* source = m_manifest->m_source;
    const int32_t index = source != nullptr ? source->periodIndex() : 0;
    const int32_t status =
        m_manifest->failOverToBackup(nullptr, source != nullptr ? source->notificationSink() : nullptr, index);
    if (status == kStatusSuccess && trackId != nullptr) *trackId = m_manifest->trackIdentifier(currentPlaylistURL());
    return status;
}

void HLSPeriod::rewindSubtitles(int64_t a, int64_t b) { m_manifest->rewindSubtitles(a, b); }

}  // namespace mediasdk
