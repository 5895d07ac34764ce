// Positions of the profile in use and its renditions: alignment after a switch and stepping.
#include <algorithm>
#include <cstdlib>

#include "mediasdk/manifest/ManifestPeriod.h"
#include "mediasdk/manifest/StreamSource.h"
#include "mediasdk/manifest/hls/HLSManifest.h"
#include "mediasdk/manifest/hls/HLSTagParser.h"

namespace mediasdk {

namespace {
// Aligned streams start half a second early, so nothing between them is lost.
constexpr int64_t kAlignLead = 500000000;
// A switch that lands further than this from the asked time is reported.
constexpr int64_t kAsymmetricSwitch = 50000000;

// A stream of a presentation that is not live whose position lies past its last segment, or at one
// that begins at or after the period's end, has nothing more to download in the period.
bool pastPeriodEnd(const ManifestPeriod* period, const HLSProfile* p, int32_t margin) {
    const int64_t k = p->position - p->firstSequence;
    if (k > int64_t(p->segments.count()) - margin - 1) return true;
    return k >= 0 && p->segments[uint32_t(k)]->start >= period->start + period->duration;
}

int64_t absoluteTime(const HLSProfile* p, const HLSSegment* s) {
    return s->start - p->segments[0]->start + p->anchorTime;
}

// Positions p on the first segment starting no earlier than the anchored time t (less the lead).
const HLSSegment* positionByTime(HLSProfile* p, int64_t t) {
    if (p->segments.count() == 0) {
        p->position = p->firstSequence;
        return nullptr;
    }
    const int64_t v = t - p->anchorTime + p->segments[0]->start - kAlignLead;
    uint32_t k = 0;
    while (k < p->segments.count() && p->segments[k]->start < v) ++k;
    if (k == p->segments.count()) k = p->segments.count() - 1;
    p->position = p->segments[k]->sequence;
    return p->segments[k];
}

// Index mode: the same index in fresh as in the old list (its position when beyond fresh).
void positionByIndex(HLSProfile* fresh, const HLSProfile* old, int64_t i) {
    const int64_t count = fresh->segments.count();
    if (count == 0)
        fresh->position = old->firstSequence;
    else if (i > count - 1)
        fresh->position = old->position;
    else
        fresh->position = fresh->segments[uint32_t(std::clamp<int64_t>(i, 0, count - 1))]->sequence;
}

void clampList(const kernel::Array<HLSProfile*>& list) {
    for (uint32_t i = 0; i < list.count(); ++i)
        if (list[i] != nullptr && list[i]->position < list[i]->firstSequence)
            list[i]->position = list[i]->firstSequence;
}
}  // namespace

void HLSManifest::syncPositions(HLSProfile* n, HLSProfile* o, NotificationSink* events, int64_t time) {
    if (n == nullptr || o == nullptr) return;
    HLSProfile* oldVideo = renditionOf(o, kRenditionVideo);
    HLSProfile* oldAudio = renditionOf(o, kRenditionAudio);
    HLSProfile* newVideo = renditionOf(n, kRenditionVideo);
    HLSProfile* newAudio = renditionOf(n, kRenditionAudio);
    const bool anchored = m_currentProfile != nullptr && m_currentProfile->anchorTime != kNoTime &&
                          n->anchorTime != kNoTime && o->position >= 0;
    if (anchored) {
        int64_t t = time;
        if (time == -1) {
            const HLSSegment* s = o->currentSegment();
            t = s != nullptr && o->anchorTime != kNoTime ? absoluteTime(o, s) : 0;
        }
        const HLSSegment* chosen = positionByTime(n, t);
        if (time != -1 && chosen != nullptr && events != nullptr &&
            std::llabs(absoluteTime(n, chosen) - time) > kAsymmetricSwitch)
            events->event(kStatusSwitchToAsymmetricProfile, nullptr, 0);
        if (newVideo != nullptr) {
            int64_t tv = t;
            const HLSSegment* s = oldVideo != nullptr ? oldVideo->currentSegment() : nullptr;
            if (time == -1 && s != nullptr && oldVideo->anchorTime != kNoTime) tv = absoluteTime(oldVideo, s);
            positionByTime(newVideo, tv);
        }
        if (newAudio != nullptr) {
            int64_t ta = t;
            const HLSSegment* s = oldAudio != nullptr ? oldAudio->currentSegment() : nullptr;
            if (time == -1 && s != nullptr && oldAudio->anchorTime != kNoTime) ta = absoluteTime(oldAudio, s);
            positionByTime(newAudio, ta);
        }
        return;
    }
    const int64_t i = n->audioOnly && oldAudio != nullptr ? oldAudio->position - oldAudio->firstSequence
                                                          : o->position - o->firstSequence;
    positionByIndex(n, o, i);
    const int64_t chosen = n->position - n->firstSequence;
    if (newVideo != nullptr && oldVideo != nullptr) {
        const int64_t iv = newVideo->anchorTime != kNoTime ? oldVideo->position - oldVideo->firstSequence : chosen;
        positionByIndex(newVideo, oldVideo, iv);
    }
    if (newAudio != nullptr && oldAudio != nullptr) {
        const int64_t ia = newAudio->anchorTime != kNoTime ? oldAudio->position - oldAudio->firstSequence : chosen;
        positionByIndex(newAudio, oldAudio, ia);
    }
}

void HLSManifest::clampPositions() {
    clampList(m_profiles);
    clampList(m_backupProfiles);
    clampList(m_iframeProfiles);
    for (uint32_t g = 0; g < m_mediaGroups.count(); ++g)
        if (auto* child = static_cast<HLSManifest*>(m_mediaGroups[g].manifest)) child->clampPositions();
}

int32_t HLSManifest::stepPosition(const ManifestPeriod* period, HLSProfile* p, int32_t margin, int32_t step) {
    const int64_t first = p->firstSequence;
    const int64_t count = p->segments.count();
    const int64_t last = first + count - margin - 1;
    int64_t k = step;
    if (k < -1 && p->position + k < first && p->position > first) k = first - p->position;
    if (k >= 2 && p->position + k > last && p->position < last) k = last - p->position;
    const int64_t target = p->position + k;
    int32_t result = 0;
    if (target < first || target > last) {
        if (target < first && period->live) {
            m_beforeWindow = true;
            p->position = first;
            return -1;
        }
        if (target < first)
            k = first - p->position;
        else if (target > first + count - margin)
            k = first + count - margin - p->position;
        result = -1;
    } else {
        const HLSSegment* s = p->segments[uint32_t(target - first)];
        if (k > 0 && s->start > period->start + period->duration) result = -1;
        if (k < 0 && s->start < period->start) result = -1;
        if (k == 0) return 0;
    }
    p->position += k;
    return result;
}

int32_t HLSManifest::stepAllPositions(const ManifestPeriod* period, HLSProfile* p, uint32_t mask, int32_t margin,
                                      int32_t step) {
    int considered = 0;
    int failed = 0;
    // The period ends once every stream has run out: one that ends first (its segments shorter,
    // or its sound shorter than the pictures) leaves the others to go on.
    bool othersEnded = true;
    const auto stepOne = [&](HLSProfile* profile, bool stepped) {
        if (!stepped) {
            if (!period->live && !pastPeriodEnd(period, profile, margin)) othersEnded = false;
            return;
        }
        ++considered;
        if (stepPosition(period, profile, margin, step) == -1) ++failed;
    };
    stepOne(p, (mask & 1) != 0);
    HLSProfile* audio = renditionOf(p, kRenditionAudio);
    if (audio != nullptr) stepOne(audio, (mask & (p->audioOnly ? 1u : 2u)) != 0);
    if (HLSProfile* video = renditionOf(p, kRenditionVideo))
        stepOne(video, (mask & (p->audioOnly || audio == nullptr ? 2u : 1u)) != 0);
    return considered != 0 && failed == considered && othersEnded ? -1 : 0;
}

}  // namespace mediasdk
