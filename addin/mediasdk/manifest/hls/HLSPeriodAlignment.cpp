// Keeping the profile in use and its renditions on one timeline.
#include <cstdlib>

#include "mediasdk/manifest/hls/HLSManifest.h"
#include "mediasdk/manifest/hls/HLSPeriod.h"
#include "mediasdk/manifest/hls/HLSTagParser.h"

namespace mediasdk {

namespace {
// Renditions further apart than this are moved onto the main timeline.
constexpr int64_t kLargestDrift = 2000000000;

HLSSegment* currentSegment(const HLSProfile* p) {
    if (p == nullptr) return nullptr;
    const int64_t k = p->position - p->firstSequence;
    return k >= 0 && k < int64_t(p->segments.count()) ? p->segments[uint32_t(k)] : nullptr;
}

void shiftSegments(HLSProfile* p, int64_t delta) {
    for (uint32_t i = 0; i < p->segments.count(); ++i) p->segments[i]->start += delta;
}

// The manifest's media time, the profile's segments laid end to end from its shifted first one, its
// cues and its subscribed tags all move by delta.
void shiftProfile(int64_t& mediaTime, HLSProfile* p, int64_t delta) {
    mediaTime += delta;
    p->layOutFrom(p->segments[0]->start + delta);
    for (uint32_t i = 0; i < p->cues.count(); ++i) p->cues[i].time += delta;
    for (uint32_t i = 0; i < p->subscribedTags.count(); ++i) p->subscribedTags[i].time += delta;
}

// The index of the first tag in [from, to) with this line, or -1.
int32_t findTag(const kernel::Array<HLSSubscribedTag>& tags, const kernel::UTF8String& line, uint32_t from,
                uint32_t to) {
    for (uint32_t i = from; i < to && i < tags.count(); ++i)
        if (kernel::UTF8String::compare(tags[i].line, line) == 0) return int32_t(i);
    return -1;
}

void clampProfiles(const kernel::Array<HLSProfile*>& list) {
    for (uint32_t i = 0; i < list.count(); ++i)
        if (list[i] != nullptr && list[i]->position < list[i]->firstSequence)
            list[i]->position = list[i]->firstSequence;
}

void clampManifest(const HLSManifest* m) {
    clampProfiles(m->backupProfiles());
    clampProfiles(m->profiles());
    clampProfiles(m->iframeProfiles());
    for (uint32_t g = 0; g < m->mediaGroups().count(); ++g)
        if (const auto* child = static_cast<const HLSManifest*>(m->mediaGroups()[g].manifest)) clampManifest(child);
}
}  // namespace

bool HLSPeriod::alignRenditions(int64_t audioTime, int64_t videoTime) {
    HLSProfile* q = profileInUse();
    if (q == nullptr) return true;
    HLSProfile* r = renditionProfile(q, kRenditionAudio);
    HLSProfile* w = renditionProfile(q, kRenditionVideo);
    const HLSSegment* rs = audioTime != kNoTime ? currentSegment(r) : nullptr;
    const HLSSegment* ws = videoTime != kNoTime ? currentSegment(w) : nullptr;
    if (rs != nullptr) r->anchorTime = audioTime + r->segments[0]->start - rs->start;
    if (ws != nullptr) w->anchorTime = videoTime + w->segments[0]->start - ws->start;
    int64_t t = rs != nullptr && !q->audioOnly ? videoTime : audioTime;
    if (rs == nullptr && ws == nullptr && t == kNoTime) t = videoTime;
    const HLSSegment* qs = currentSegment(q);
    if (t == kNoTime || qs == nullptr) return true;
    const int64_t drift = t - qs->start;
    q->anchorTime = drift + q->segments[0]->start;
    if (rs != nullptr) {
        const int64_t delta = audioTime - (rs->start + drift);
        if (std::llabs(delta) > kLargestDrift) {
            shiftSegments(r, delta);
            return false;
        }
    }
    if (ws != nullptr) {
        const int64_t delta = videoTime - (ws->start + drift);
        if (std::llabs(delta) > kLargestDrift) {
            shiftSegments(w, delta);
            return false;
        }
    }
    return true;
}

int32_t HLSPeriod::realignTimeline(int64_t anchor, int64_t) {
    HLSManifest* m = m_manifest;
    HLSProfile* p = m->m_currentProfile;
    if (p == nullptr || p->segments.count() == 0) return kStatusSuccess;
    const HLSSegment* current = currentSegment(p);
    if (anchor != kNoTime && p->segments[0]->dateTime != 0) {
        if (current != nullptr) shiftProfile(m->m_mediaTime, p, anchor - current->start);
        return kStatusSuccess;
    }
    const HLSProfile* s = m->m_previousProfile;
    if (s == nullptr || s == p || s->subscribedTags.count() == 0 || p->subscribedTags.count() == 0)
        return kStatusSuccess;
    // A tag line both playlists carry near their heads ties the two timelines together.
    const auto& pt = p->subscribedTags;
    const auto& st = s->subscribedTags;
    int64_t pTime = kNoTime;
    int64_t sTime = kNoTime;
    if (int32_t j = findTag(st, pt[0].line, 0, 5); j >= 0) {
        pTime = pt[0].time;
        sTime = st[uint32_t(j)].time;
    } else if (int32_t i = findTag(pt, st[0].line, 1, 5); i >= 0) {
        pTime = pt[uint32_t(i)].time;
        sTime = st[0].time;
    } else {
        return kStatusSuccess;
    }
    if (pTime == kNoTime || sTime == kNoTime) return kStatusSuccess;
    int64_t delta = 0;
    if (sTime < pTime) {
        if (int32_t i = findTag(pt, st[0].line, 0, pt.count()); i >= 0) delta = st[0].time - pt[uint32_t(i)].time;
    } else if (int32_t j = findTag(st, pt[0].line, 0, st.count()); j >= 0) {
        delta = st[uint32_t(j)].time - pt[0].time;
    }
    shiftProfile(m->m_mediaTime, p, delta);
    for (uint32_t g = 0; g < m->mediaGroups().count(); ++g) {
        auto* child = static_cast<HLSManifest*>(m->mediaGroups()[g].manifest);
        if (child == nullptr) continue;
        child->m_mediaTime += delta;
        HLSProfile* c = child->m_currentProfile;
        if (c != nullptr && c->segments.count() != 0) c->layOutFrom(c->segments[0]->start + delta);
    }
    return kStatusSuccess;
}

void HLSPeriod::clampPositions() { clampManifest(m_manifest); }

int32_t HLSPeriod::advance(uint32_t mask, int32_t margin, int32_t step, uint32_t* done, bool* flag,
                           NotificationSink* events) {
    HLSManifest* m = m_manifest;
    if (m->m_switchFlags == 0) return m->stepAllPositions(this, m->m_currentProfile, mask, margin, step);
    for (uint32_t bit = 1; bit <= 2; bit <<= 1)
        if ((mask & bit) != 0) {
            *done |= bit;
            m->m_switchFlags &= ~bit;
        }
    if (m->m_switchFlags != 0) return kStatusSuccess;
    // The switch is complete: the streams that stayed on the old profile move over.
    HLSProfile* previous = m->m_previousProfile;
    const bool audioOnly = m->m_currentProfile != nullptr && m->m_currentProfile->audioOnly;
    *flag = audioOnly ? false : previous == nullptr || !previous->audioOnly;
    if (previous == nullptr) return kStatusSuccess;
    m->stepAllPositions(this, previous, ~0u, 0, 1);
    m->syncPositions(m->m_currentProfile, previous, events, -1);
    if (m->m_live) {
        previous->clear();
        m->m_previousProfile = nullptr;
    }
    return kStatusSuccess;
}

int32_t HLSPeriod::setPositions(int64_t audioOffset, int64_t videoOffset) {
    HLSProfile* p = m_manifest->m_currentProfile;
    if (p == nullptr) return kStatusSuccess;
    p->position = p->findSegmentByOffset(p->position, p->audioOnly ? audioOffset : videoOffset);
    if (HLSProfile* r = renditionProfile(p, kRenditionAudio))
        r->position = r->findSegmentByOffset(r->position, audioOffset);
    if (HLSProfile* w = renditionProfile(p, kRenditionVideo))
        w->position = w->findSegmentByOffset(w->position, videoOffset);
    return kStatusSuccess;
}

void HLSPeriod::syncPositions(int64_t a, int64_t b) {
    const HLSProfile* q = profileInUse();
    const bool current = currentSegment(renditionProfile(q, kRenditionAudio)) != nullptr ||
                         currentSegment(renditionProfile(q, kRenditionVideo)) != nullptr;
    const int64_t x = current ? b : a;
    alignRenditions(a, b);
    setPositions(x - a, x - b);
}

}  // namespace mediasdk
