// A period's life: copies, its manifest reference, finishing after the parse, its track lists,
// and splitting it in two.
#include "mediasdk/manifest/dash/DASHPeriod.h"

#include <algorithm>

#include "mediasdk/manifest/AttributeTable.h"
#include "mediasdk/manifest/ManifestBase.h"
#include "mediasdk/manifest/StreamSource.h"
#include "mediasdk/manifest/dash/DASHManifest.h"
#include "mediasdk/manifest/dash/DASHTime.h"

namespace mediasdk {

namespace {
constexpr uint32_t kCaptionChannels = 10;
constexpr uint32_t k608Channels = 4;

int32_t indexOf(const kernel::Array<DASHAdaptationSet*>& sets, const DASHAdaptationSet* set) {
    for (uint32_t i = 0; i < sets.count(); ++i)
        if (sets[i] == set) return int32_t(i);
    return -1;
}
}  // namespace

DASHPeriod::DASHPeriod() : ManifestPeriod(nullptr, 0) { m_fragmentInfo.period = this; }

DASHPeriod::DASHPeriod(const DASHPeriod& o)
    : ManifestPeriod(o.owner, o.tag), origin(o.origin), id(o.id), href(o.href), currentBaseURL(o.currentBaseURL),
      segmentInfo(o.segmentInfo), bitstreamSwitching(o.bitstreamSwitching), cueNumberBase(o.cueNumberBase) {
    m_fragmentInfo.period = this;
    start = o.start;
    timelineStart = o.timelineStart;
    duration = o.duration;
    live = o.live;
    setManifest(o.manifest);
    for (uint32_t i = 0; i < o.baseURLs.count(); ++i) {
        auto* url = new kernel::UTF8String(*o.baseURLs[i]);
        if (!baseURLs.append(url)) delete url;
    }
    for (uint32_t i = 0; i < o.adaptationSets.count(); ++i) {
        auto* set = new DASHAdaptationSet(*o.adaptationSets[i], this);
        if (!adaptationSets.append(set)) delete set;
    }
    // The cue tables are shared.
    for (uint32_t i = 0; i < o.cues.count(); ++i) {
        if (!cues.append(o.cues[i])) break;
        o.cues[i].attributes->addRef();
    }
    listTracks();
    for (uint32_t s = 0; s < kStreamCount; ++s) {
        const int32_t k = indexOf(o.adaptationSets, o.m_selected[s]);
        m_selected[s] = k >= 0 && uint32_t(k) < adaptationSets.count() ? adaptationSets[uint32_t(k)] : nullptr;
    }
    buildProfiles();
    if (o.m_currentProfile != nullptr) {
        const kernel::Array<StreamProfile*>& same = o.m_currentProfile->trickPlay ? m_trick : m_regular;
        if (same.count() != 0) (void)switchProfile(same[0], true, 0);
    }
    if (o.m_profileBeforeTrick != nullptr && m_regular.count() != 0)
        m_profileBeforeTrick = static_cast<DASHProfile*>(m_regular[0]);
}

DASHPeriod::~DASHPeriod() {
    clearProfiles();
    for (uint32_t i = 0; i < baseURLs.count(); ++i) delete baseURLs[i];
    for (uint32_t i = 0; i < adaptationSets.count(); ++i) delete adaptationSets[i];
    for (uint32_t i = 0; i < cues.count(); ++i) cues[i].attributes->release();
    if (manifest != nullptr) manifest->releaseRef();
}

void DASHPeriod::setManifest(ManifestBase* next) {
    if (next == manifest) return;
    if (next != nullptr) next->addRef();
    if (manifest != nullptr) manifest->releaseRef();
    manifest = next;
    owner = next;
}

int64_t DASHPeriod::windowEnd() const {
    // The live edge moves on: a live period has no end yet.
    if (live || duration <= 0) return kNoTime;
    return dashSaturate(__int128(start) + duration);
}

int64_t DASHPeriod::addressedSpan() const { return dashSaturate(__int128(start) + duration - origin); }

void DASHPeriod::finish(const DASHPeriod* previous) {
    if (previous != nullptr && start == 0) start = dashSaturate(__int128(previous->start) + previous->duration);
    origin = start;
    for (uint32_t i = 0; i < adaptationSets.count(); ++i) adaptationSets[i]->addTrack(&m_tracks);
    bool changed = false;
    (void)selectTrack(2, 0, kernel::UTF8String(), &changed);
    (void)selectTrack(1, 0, kernel::UTF8String(), &changed);
    (void)selectTrack(3, 0, kernel::UTF8String(), &changed);
    buildProfiles();
    if (m_regular.count() != 0) (void)switchProfile(m_regular[0], true, 0);
    if (duration == 0) {
        int64_t firstStart = 0;
        int64_t firstEnd = 0;
        int64_t lastStart = 0;
        int64_t lastEnd = 0;
        segmentRangeOf(0, &firstStart, &firstEnd);
        segmentRangeOf(mainSegmentCount() - 1, &lastStart, &lastEnd);
        // The sound's segments may reach past the pictures' last one.
        const DASHAdaptationSet* audio = m_selected[kAudioStream];
        if (const DASHRepresentation* r = audio != nullptr ? audio->currentRepresentation : nullptr) {
            int64_t a = 0;
            int64_t b = 0;
            if (r->segmentInfo.segmentTimeRange(r->segmentCount() - 1, &a, &b))
                lastEnd = std::max(lastEnd, dashSaturate(__int128(b) + origin));
        }
        duration = dashSaturate(__int128(lastEnd) - firstStart);
    }
    const int64_t whole = manifest != nullptr ? manifest->duration() : 0;
    if (whole > 0 && (duration == 0 || __int128(start) + duration > whole))
        duration = dashSaturate(__int128(whole) - start);
}

TrackLists* DASHPeriod::trackLists() {
    refreshCaptionPresence();
    return &m_tracks;
}

void DASHPeriod::refreshCaptionPresence() {
    if (m_tracks.captions.count() < kCaptionChannels || manifest == nullptr) return;
    for (uint32_t i = 0; i < kCaptionChannels; ++i) {
        CaptionTrackInfo* channel = m_tracks.captions[i];
        // Only the caption component's channel records; a subtitle set keeps its own flag.
        if (channel->owner != nullptr) continue;
        channel->available = i < k608Channels ? manifest->captionPresent(0, int32_t(i))
                                              : manifest->captionPresent(1, int32_t(i - k608Channels));
    }
}

void DASHPeriod::listTracks() {
    m_tracks.clear();
    StreamSource* source = manifest != nullptr ? manifest->source() : nullptr;
    if (CaptionSink* sink = source != nullptr ? source->captionSink() : nullptr) {
        sink->takeTrackLists(&m_tracks);
        refreshCaptionPresence();
    }
    for (uint32_t i = 0; i < adaptationSets.count(); ++i) adaptationSets[i]->addTrack(&m_tracks);
}

ManifestPeriod* DASHPeriod::split(int64_t at) {
    const int64_t end = dashSaturate(__int128(start) + duration);
    if (at <= start || at >= end) return nullptr;
    auto* copy = new DASHPeriod(*this);
    copy->start = at;
    copy->duration = end - at;
    copy->timelineStart = dashSaturate(__int128(timelineStart) + at - start);
    if (manifest != nullptr && !static_cast<DASHManifest*>(manifest)->insertPeriodAfter(this, copy)) {
        delete copy;
        return nullptr;
    }
    duration = at - start;
    (void)copy->seekStreams(at);
    return copy;
}

}  // namespace mediasdk
