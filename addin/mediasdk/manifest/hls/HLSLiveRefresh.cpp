// The live refresh: a new copy of the current profile loads the playlist again and replaces
// the old one when it moved the window forward.
#include <cstring>

#include "mediasdk/kernel/Sync.h"
#include "mediasdk/manifest/AttributeTable.h"
#include "mediasdk/manifest/hls/HLSManifest.h"

namespace mediasdk {

namespace {
// The end of the segment with that sequence, or the window's start when it lies before it.
template <typename Record>
void retime(kernel::Array<Record>& records, const HLSProfile* p) {
    const kernel::Array<HLSSegment*>& s = p->segments;
    if (s.count() == 0) return;
    const int64_t first = s[0]->sequence;
    for (uint32_t i = 0; i < records.count(); ++i) {
        const int64_t k = records[i].sequence - first;
        if (k < 0)
            records[i].time = s[0]->start;
        else if (k < int64_t(s.count()))
            records[i].time = s[uint32_t(k)]->end();
    }
}

template <typename Record>
int64_t firstSequenceOf(const kernel::Array<Record>& records) {
    return records.count() != 0 ? records[0].sequence : INT64_MAX;
}
}  // namespace

void HLSManifest::retimeLiveWindow(HLSProfile* fresh, HLSProfile* old, int64_t* startTime) {
    const kernel::Array<HLSSegment*>& o = old->segments;
    const int64_t nf = fresh->segments[0]->sequence;
    const int64_t of = o[0]->sequence;
    const int64_t ol = o[o.count() - 1]->sequence;
    if (nf >= of && nf <= ol) {
        const int64_t oldStart = o[uint32_t(nf - of)]->start;
        if (old->anchorTime != kNoTime) fresh->anchorTime = old->anchorTime + (oldStart - o[0]->start);
        *startTime = oldStart;
    }
    fresh->layOutFrom(*startTime);
    retime(fresh->cues, fresh);
    retime(fresh->subscribedTags, fresh);

    // Cues: those the new window repeats leave the old list; the newest older one moves over.
    const int64_t firstNewCue = firstSequenceOf(fresh->cues);
    while (old->cues.count() != 0 && old->cues[0].sequence >= firstNewCue) {
        old->cues[0].attributes->release();
        old->cues.removeAt(0);
        ++old->droppedCues;
    }
    if (old->cues.count() != 0 && old->cues[old->cues.count() - 1].sequence < firstNewCue) {
        const HLSCue moved = old->cues[old->cues.count() - 1];
        if (fresh->cues.insertAt(0, moved)) old->cues.removeAt(old->cues.count() - 1);
    }
    fresh->droppedCues = int32_t(old->cues.count()) + old->droppedCues;

    if (old->subscribedTags.count() != 0 && fresh->subscribedTags.count() != 0) {
        const int64_t firstNewTag = firstSequenceOf(fresh->subscribedTags);
        uint32_t repeated = 0;
        while (repeated < old->subscribedTags.count() && old->subscribedTags[repeated].sequence >= firstNewTag)
            ++repeated;
        if (repeated != 0) old->subscribedTags.removeRange(0, repeated - 1);
        old->droppedTags += int32_t(repeated);
        fresh->droppedTags = int32_t(old->subscribedTags.count()) + old->droppedTags;
    }
    old->firstSequence = fresh->firstSequence;
}

int32_t HLSManifest::refreshPlaylist(bool* changed, kernel::Mutex* lock, int64_t* startTime) {
    *changed = false;
    if (m_currentProfile == nullptr) return kStatusInvalidParameter;
    // A failed-over profile already carries its backup's URL.
    ensureListIndexes();
    HLSProfile* old = m_currentProfile;
    auto* fresh = new HLSProfile(true);
    fresh->listIndex = old->listIndex;
    fresh->playlistURL = old->playlistURL;
    fresh->activeBackup = old->activeBackup;
    for (uint32_t i = 0; i < old->backups.count(); ++i) (void)fresh->backups.append(old->backups[i]);
    fresh->hostIndex = old->hostIndex;
    fresh->bandwidth = old->bandwidth;
    fresh->width = old->width;
    fresh->height = old->height;
    std::memcpy(fresh->codecs, old->codecs, sizeof fresh->codecs);
    fresh->audioGroup = old->audioGroup;
    fresh->videoGroup = old->videoGroup;
    fresh->subtitleGroup = old->subtitleGroup;
    fresh->programId = old->programId;
    fresh->audioOnly = old->audioOnly;
    fresh->iframe = old->iframe;
    fresh->position = old->position;

    if (lock != nullptr) lock->unlock();
    const int32_t status = loadMediaPlaylist(fresh, false, 0);
    if (lock != nullptr) lock->lock();
    if (status != kStatusSuccess) {
        delete fresh;
        return status;
    }
    if (fresh->segments.count() != 0 && !m_live) *changed = true;
    if (old->position != fresh->position) fresh->position = old->position;

    const uint32_t nc = fresh->segments.count();
    const uint32_t oc = old->segments.count();
    if (nc == 0 || oc == 0) {
        delete fresh;
        return kStatusSuccess;
    }
    const int64_t nf = fresh->segments[0]->sequence;
    const int64_t nl = fresh->segments[nc - 1]->sequence;
    const int64_t of = old->segments[0]->sequence;
    const int64_t ol = old->segments[oc - 1]->sequence;
    // A window that is not newer, or a single segment, brings nothing; one that went back says so.
    if ((of >= nf && ol >= nl) || nc < 2) {
        delete fresh;
        return nf < of || nl < ol ? kStatusWindowBehind : kStatusSuccess;
    }
    *changed = true;
    retimeLiveWindow(fresh, old, startTime);

    const auto clearAll = [&](kernel::Array<HLSProfile*>& list) {
        for (uint32_t i = 0; i < list.count(); ++i)
            if (!(m_switchFlags != 0 && list[i] == m_previousProfile)) list[i]->clear();
    };
    clearAll(m_profiles);
    clearAll(m_iframeProfiles);
    clearAll(m_backupProfiles);
    for (uint32_t i = 0; i < m_mediaGroups.count(); ++i)
        if (m_mediaGroups[i].manifest != nullptr) m_mediaGroups[i].pending = true;

    kernel::Array<HLSProfile*>& list = listOf(old);
    uint32_t slot = old->listIndex;
    if (slot >= list.count() || list[slot] != old)
        for (slot = 0; slot < list.count() && list[slot] != old; ++slot) {
        }
    if (slot < list.count()) list[slot] = fresh;
    fresh->listIndex = slot;
    forget(old);
    m_currentProfile = fresh;
    m_segments = &fresh->segments;
    delete old;
    return kStatusSuccess;
}

}  // namespace mediasdk
