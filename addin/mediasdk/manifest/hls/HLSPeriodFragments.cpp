// The fragments an HLS period hands out: the segment of the profile in use at its position, the
// segments of its renditions, and the subtitle segments around them.
#include <algorithm>

#include "mediasdk/manifest/StreamSource.h"
#include "mediasdk/manifest/hls/HLSManifest.h"
#include "mediasdk/manifest/hls/HLSPeriod.h"
#include "mediasdk/manifest/hls/HLSTagParser.h"

namespace mediasdk {

namespace {
constexpr int64_t kNanosPerMs = 1000000;
// Subtitle segments this many target durations around a fragment go with it.
constexpr int64_t kSubtitleReach = 3;

// The segment of sequence n, or null when it lies outside the window minus the margin.
HLSSegment* segmentAt(const HLSProfile* p, int64_t n, int32_t margin, bool* skipped) {
    const int64_t k = n - p->firstSequence;
    const int64_t count = p->segments.count();
    *skipped = k < 0 || k > count - 1 - margin;
    if (k < 0 || k >= count - margin) return nullptr;
    return p->segments[uint32_t(k)];
}
}  // namespace

kernel::UTF8String HLSFragment::url(int32_t item) const {
    const HLSSegment* s = segment(item);
    return s != nullptr ? s->resolvedURI() : kernel::UTF8String();
}

kernel::UTF8String HLSFragment::initRange(int32_t item, int64_t* offset, int64_t* length) const {
    const HLSSegment* s = segment(item);
    if (s == nullptr) return kernel::UTF8String();
    const HLSByteRange r = s->initRange();
    *offset = r.offset;
    *length = r.length;
    return r.url;
}

int32_t HLSFragment::byteRange(int32_t item, int64_t* offset, int64_t* length) const {
    const HLSSegment* s = segment(item);
    if (s == nullptr) return item;
    *offset = s->byteOffset;
    *length = s->byteLength;
    return 0;
}

bool HLSFragment::discontinuity(int32_t item) const {
    const HLSSegment* s = segment(item);
    return s != nullptr && s->discontinuity;
}

int64_t HLSFragment::dateTime(int32_t item) const {
    const HLSSegment* s = segment(item);
    return s != nullptr ? s->dateTime : 0;
}

bool HLSFragment::endsResource(int32_t item) const {
    const HLSSegment* s = segment(item);
    return s != nullptr && s->endsResource;
}

const kernel::Array<AttributeTable*>* HLSFragment::markers(int32_t item) const {
    const HLSSegment* s = segment(item);
    return s != nullptr ? &s->markers : nullptr;
}

kernel::UTF8String HLSSubtitleFragment::url(int32_t) const { return segment->resolvedURI(); }

kernel::UTF8String HLSSubtitleFragment::initRange(int32_t, int64_t* offset, int64_t* length) const {
    const HLSByteRange r = segment->initRange();
    *offset = r.offset;
    *length = r.length;
    return r.url;
}

int32_t HLSSubtitleFragment::byteRange(int32_t, int64_t* offset, int64_t* length) const {
    *offset = segment->byteOffset;
    *length = segment->byteLength;
    return 0;
}

bool HLSSubtitleFragment::discontinuity(int32_t) const { return segment->discontinuity; }
int64_t HLSSubtitleFragment::dateTime(int32_t) const { return segment->dateTime; }
bool HLSSubtitleFragment::endsResource(int32_t) const { return segment->endsResource; }
void HLSSubtitleFragment::setDelivered(bool delivered) { segment->delivered = delivered; }

int32_t HLSPeriod::nextFragment(FragmentRequest* request, int32_t offset, int32_t margin) {
    HLSManifest* m = m_manifest;
    request->manifest = m;
    if (m->m_switchFlags != 0 && m->m_previousProfile == nullptr) m->m_switchFlags = 0;
    HLSProfile* q = profileInUse();
    if (q == nullptr) return kStatusPeriodNotLoaded;
    if (m->m_beforeWindow) {
        m->m_beforeWindow = false;
        return kStatusBehindLiveWindow;
    }
    HLSFragment& f = m_fragment;
    const int64_t n = q->position + offset;
    f.items[0] = segmentAt(q, n, margin, &f.skippedItems[0]);
    f.items[1] = nullptr;
    f.skippedItems[1] = true;
    f.count = 1;
    f.types[0] = f.types[1] = kItemMuxed;
    f.fromPrevious = m->m_switchFlags != 0;
    request->fragment = &f;
    HLSSegment* own = f.items[0];
    const HLSProfile* itemProfiles[2] = {q, nullptr};

    if (own != nullptr && own->discontinuity)
        for (const kernel::Array<HLSProfile*>* list : {&m->m_profiles, &m->m_backupProfiles})
            for (uint32_t i = 0; i < list->count(); ++i) (*list)[i]->anchorTime = kNoTime;

    bool audioAdded = false;
    if (const HLSProfile* r = renditionProfile(q, kRenditionAudio)) {
        bool skipped = false;
        HLSSegment* s = segmentAt(r, r->position + offset, margin, &skipped);
        if (q->audioOnly) {
            f.items[0] = s;
            f.skippedItems[0] = skipped;
            itemProfiles[0] = r;
        } else {
            f.items[1] = s;
            f.skippedItems[1] = skipped;
            f.count = 2;
            f.types[0] = kItemVideo;
            f.types[1] = kItemAudio;
            itemProfiles[1] = r;
            audioAdded = true;
        }
    }
    if (const HLSProfile* w = renditionProfile(q, kRenditionVideo)) {
        bool skipped = false;
        HLSSegment* s = segmentAt(w, w->position + offset, margin, &skipped);
        if (!audioAdded || q->audioOnly) {
            f.items[1] = s;
            f.skippedItems[1] = skipped;
            itemProfiles[1] = w;
            f.count = 2;
            f.types[0] = kItemAudio;
            f.types[1] = kItemVideo;
        } else {
            f.items[0] = s;
            f.skippedItems[0] = skipped;
            itemProfiles[0] = w;
        }
    }

    const auto missing = [&](int32_t item) {
        if (!live) return kStatusCurrentPeriodExpired;
        const HLSProfile* p = itemProfiles[item];
        return p != nullptr && p->position + offset < p->firstSequence ? kStatusBehindLiveWindow : kStatusLiveHold;
    };
    if (f.items[0] == nullptr) return missing(0);
    if (live && f.count == 2 && f.items[1] == nullptr) return missing(1);

    const int64_t e = start + duration;
    int64_t g = kNoTime;
    int64_t h = kNoTime;
    for (int32_t i = 0; i < f.count; ++i) {
        const HLSSegment* s = f.items[i];
        if (s == nullptr) {
            f.skippedItems[i] = true;
            continue;
        }
        if (!live) {
            if (s->start >= e)
                f.skippedItems[i] = true;
            else if (e < s->end())
                request->endLimit = e;
        }
        g = std::min(g, s->start);
        h = std::min(h, s->end());
    }
    request->start = f.fragmentStart = g;
    request->duration = f.fragmentDuration = h - g;
    if (g < start) request->skip = start - g;
    if (m->m_switchFlags != 0)
        for (int32_t i = 0; i < f.count; ++i)
            if ((m->m_switchFlags & (1u << i)) == 0) f.skippedItems[i] = true;

    CaptionSink* sink = m->m_source != nullptr ? m->m_source->captionSink() : nullptr;
    if (sink != nullptr && sink->isEnabled() && q->subtitleGroup.length() != 0) {
        HLSMediaGroup* group = m->findMediaGroup(q->subtitleGroup, kRenditionSubtitles);
        auto* subtitles = group != nullptr ? static_cast<HLSManifest*>(group->manifest) : nullptr;
        if (subtitles != nullptr && subtitles->m_segments != nullptr) {
            const int64_t reach = kSubtitleReach * int64_t(subtitles->targetDurationMs()) * kNanosPerMs;
            const int32_t d = own != nullptr ? own->discontinuitySequence : 0;
            const kernel::Array<HLSSegment*>& list = *subtitles->m_segments;
            for (uint32_t i = 0; i < list.count(); ++i) {
                HLSSegment* s = list[i];
                if (s->discontinuitySequence > d) break;
                if (s->discontinuitySequence < d || s->delivered) continue;
                if (s->sequence == n || (s->start < h + reach && s->end() > g - reach)) {
                    auto* sub = new HLSSubtitleFragment(s);
                    if (!request->subtitles.append(sub)) delete sub;
                }
            }
        }
    }
    if (f.count == 2 && f.items[0] == f.items[1]) {
        f.count = 1;
        f.types[0] = kItemMuxed;
    }
    if (n - q->firstSequence >= int64_t(q->segments.count()) - 1 && !m->m_live) request->last = true;
    return kStatusSuccess;
}

}  // namespace mediasdk
