// A period's profiles (the combinations of its selected sets' representations), the switch between
// them, and track selection.
#include <algorithm>

#include "mediasdk/manifest/ManifestBase.h"
#include "mediasdk/manifest/StreamProfile.h"
#include "mediasdk/manifest/StreamSource.h"
#include "mediasdk/manifest/dash/DASHPeriod.h"

namespace mediasdk {

namespace {
enum TrackKind : int32_t {
    kTrackAudio = 1,
    kTrackVideo = 2,
    kTrackCaption = 3,
    kTrackAudioByLanguage = 5,
    kTrackAudioByName = 6
};

bool sameText(const kernel::UTF8String& a, const kernel::UTF8String& b) {
    return kernel::UTF8String::compare(a, b) == 0;
}

bool contains(const kernel::Array<StreamProfile*>& list, const StreamProfile* p) {
    for (uint32_t i = 0; i < list.count(); ++i)
        if (list[i] == p) return true;
    return false;
}
}  // namespace

void DASHPeriod::clearProfiles() {
    for (uint32_t i = 0; i < m_regular.count(); ++i) delete m_regular[i];
    for (uint32_t i = 0; i < m_trick.count(); ++i) delete m_trick[i];
    m_regular.clear();
    m_trick.clear();
}

DASHProfile* DASHPeriod::sameMembers(const DASHProfile* old) const {
    if (old == nullptr) return nullptr;
    for (const kernel::Array<StreamProfile*>* list : {&m_regular, &m_trick})
        for (uint32_t i = 0; i < list->count(); ++i) {
            auto* p = static_cast<DASHProfile*>((*list)[i]);
            if (p->sameMembers(*old)) return p;
        }
    return nullptr;
}

bool DASHPeriod::addProfiles(bool trick, const DASHAdaptationSet* const* sets, uint32_t setCount, uint32_t depth,
                             DASHRepresentation** members, uint32_t memberCount) {
    kernel::Array<StreamProfile*>& list = trick ? m_trick : m_regular;
    if (depth == setCount) {
        if (memberCount == 0) return true;
        auto* candidate = new DASHProfile(this);
        for (uint32_t i = 0; i < memberCount; ++i) candidate->representations[i] = members[i];
        candidate->representationCount = memberCount;
        candidate->fill();
        if (candidate->trickPlay != trick) {
            delete candidate;
            return true;
        }
        if (list.append(candidate)) return true;
        // The list is full: no later candidate can be kept either.
        delete candidate;
        return false;
    }
    const DASHAdaptationSet* set = sets[depth];
    // A set whose representations are left out adds no member; that path is one candidate, not
    // one per representation left out.
    bool withoutMember = false;
    for (uint32_t i = 0; i < set->representations.count(); ++i) {
        DASHRepresentation* r = set->representations[i];
        if (isTrickPlay(*r) == trick) {
            members[memberCount] = r;
            if (!addProfiles(trick, sets, setCount, depth + 1, members, memberCount + 1)) return false;
        } else if (!withoutMember) {
            withoutMember = true;
            if (!addProfiles(trick, sets, setCount, depth + 1, members, memberCount)) return false;
        }
    }
    return true;
}

void DASHPeriod::orderProfiles(kernel::Array<StreamProfile*>* list) {
    // By bandwidth; among equal ones the later candidate first.
    StreamProfile** first = list->data();
    StreamProfile** last = first + list->count();
    std::reverse(first, last);
    std::stable_sort(first, last, [](const StreamProfile* a, const StreamProfile* b) {
        return static_cast<const DASHProfile*>(a)->bandwidth < static_cast<const DASHProfile*>(b)->bandwidth;
    });
}

void DASHPeriod::buildProfiles() {
    const DASHProfile* oldCurrent = m_currentProfile;
    const DASHProfile* oldBeforeTrick = m_profileBeforeTrick;
    // Kept aside until the new lists can say which profiles they replace.
    kernel::Array<StreamProfile*> old;
    for (const kernel::Array<StreamProfile*>* list : {&m_regular, &m_trick})
        for (uint32_t i = 0; i < list->count(); ++i)
            if (!old.append((*list)[i])) delete (*list)[i];
    m_regular.clear();
    m_trick.clear();

    const DASHAdaptationSet* sets[kStreamCount] = {};
    uint32_t setCount = 0;
    for (DASHAdaptationSet* s : m_selected)
        if (s != nullptr && (s->mediaKinds & kDASHText) == 0) sets[setCount++] = s;
    DASHRepresentation* members[DASHProfile::kMaxMembers] = {};
    if (setCount != 0) {
        (void)addProfiles(false, sets, setCount, 0, members, 0);
        (void)addProfiles(true, sets, setCount, 0, members, 0);
    }
    if (m_trick.count() == 0) {
        for (uint32_t i = 0; i < adaptationSets.count(); ++i) {
            const DASHAdaptationSet* s = adaptationSets[i];
            if (!s->trickMode) continue;
            for (uint32_t r = 0; r < s->representations.count(); ++r) {
                if (!isTrickPlay(*s->representations[r])) continue;
                const DASHAdaptationSet* one[] = {s};
                DASHRepresentation* single[DASHProfile::kMaxMembers] = {s->representations[r]};
                (void)addProfiles(true, one, 1, 1, single, 1);
            }
        }
    }
    orderProfiles(&m_regular);
    orderProfiles(&m_trick);
    // A profile handed out before stays meaningful: the same members in the new lists, or none.
    m_currentProfile = sameMembers(oldCurrent);
    m_profileBeforeTrick = sameMembers(oldBeforeTrick);
    for (uint32_t i = 0; i < old.count(); ++i) delete old[i];
    m_profilesDirty = false;
}

void DASHPeriod::ensureProfiles(ProfileSelector* selector) {
    if (!m_profilesDirty) return;
    if (selector != nullptr) selector->profilesChanged();
    buildProfiles();
}

uint32_t DASHPeriod::profiles(ProfileSelector* selector, StreamProfile* const** out) {
    ensureProfiles(selector);
    *out = m_regular.count() != 0 ? m_regular.data() : nullptr;
    return m_regular.count();
}

uint32_t DASHPeriod::trickProfiles(ProfileSelector* selector, StreamProfile* const** out) {
    ensureProfiles(selector);
    *out = m_trick.count() != 0 ? m_trick.data() : nullptr;
    return m_trick.count();
}

uint32_t DASHPeriod::profileCount() {
    ensureProfiles(nullptr);
    return m_regular.count();
}

StreamProfile* DASHPeriod::profileAt(uint32_t index) {
    ensureProfiles(nullptr);
    return index < m_regular.count() ? m_regular[index] : nullptr;
}

uint32_t DASHPeriod::trickProfileCount() {
    ensureProfiles(nullptr);
    return m_trick.count();
}

StreamProfile* DASHPeriod::trickProfileAt(uint32_t index) {
    ensureProfiles(nullptr);
    return index < m_trick.count() ? m_trick[index] : nullptr;
}

int32_t DASHPeriod::switchProfile(StreamProfile* profile, bool applyNow, int64_t position) {
    if (profile == nullptr || manifest == nullptr) return kStatusInvalidParameter;
    // Only profiles of the current lists: an older pointer may be gone.
    if (!contains(m_regular, profile) && !contains(m_trick, profile)) return kStatusInvalidParameter;
    auto* next = static_cast<DASHProfile*>(profile);
    if (position == -1 && next == m_currentProfile) return kStatusSuccess;
    if (!next->trickPlay)
        m_profileBeforeTrick = nullptr;
    else if (m_currentProfile != nullptr && !m_currentProfile->trickPlay)
        m_profileBeforeTrick = m_currentProfile;
    m_currentProfile = next;
    bool covered[kStreamCount] = {};
    for (uint32_t i = 0; i < next->representationCount; ++i) {
        DASHRepresentation* r = next->representations[i];
        DASHAdaptationSet* set = r->owner;
        // Each member goes to the stream of its own kind: an audio-only profile plays no video.
        const uint32_t stream = (set->mediaKinds & kDASHVideo) != 0   ? kVideoStream
                                : (set->mediaKinds & kDASHAudio) != 0 ? kAudioStream
                                                                      : kCaptionStream;
        m_selected[stream] = set;
        covered[stream] = true;
        set->pendingRepresentation = r;
        if (applyNow) set->selectRepresentation(r);
    }
    for (const uint32_t stream : {uint32_t(kVideoStream), uint32_t(kAudioStream)}) {
        DASHAdaptationSet* set = m_selected[stream];
        if (covered[stream] || set == nullptr) continue;
        set->pendingRepresentation = nullptr;
        if (applyNow) set->currentRepresentation = nullptr;
    }
    return kStatusSuccess;
}

int32_t DASHPeriod::selectTrack(int32_t kind, int32_t index, const kernel::UTF8String& text, bool* changed) {
    *changed = false;
    const void* owner = nullptr;
    uint32_t stream = kAudioStream;
    const auto byIndex = [&](const auto& list) {
        if (index < 0 || uint32_t(index) >= list.count()) return false;
        owner = list[uint32_t(index)]->owner;
        return true;
    };
    switch (kind) {
    case kTrackAudio:
        if (!byIndex(m_tracks.audio)) return kStatusRangeError;
        break;
    case kTrackVideo:
        if (!byIndex(m_tracks.video)) return kStatusRangeError;
        stream = kVideoStream;
        break;
    case kTrackCaption: return selectCaption(index);
    case kTrackAudioByLanguage:
    case kTrackAudioByName:
        for (uint32_t i = 0; i < m_tracks.audio.count() && owner == nullptr; ++i) {
            const auto* set = static_cast<const DASHAdaptationSet*>(m_tracks.audio[i]->owner);
            if (set != nullptr && sameText(kind == kTrackAudioByLanguage ? set->lang : set->name, text)) owner = set;
        }
        if (owner == nullptr) return kStatusRangeError;
        break;
    default: return kStatusGenericError;
    }
    auto* set = const_cast<DASHAdaptationSet*>(static_cast<const DASHAdaptationSet*>(owner));
    if (set != m_selected[stream]) {
        m_selected[stream] = set;
        *changed = true;
        m_profilesDirty = true;
    }
    return kStatusSuccess;
}

int32_t DASHPeriod::selectCaption(int32_t index) {
    const kernel::Array<CaptionTrackInfo*>& list = m_tracks.captions;
    if (index < 0 || uint32_t(index) >= list.count()) return kStatusRangeError;
    const CaptionTrackInfo* entry = list[uint32_t(index)];
    StreamSource* source = manifest != nullptr ? manifest->source() : nullptr;
    CaptionSink* sink = source != nullptr ? source->captionSink() : nullptr;
    if (sink != nullptr && manifest->isParsed()) {
        if (entry->kind == kCaptionSubtitle) {
            sink->subtitleEntry(entry,
                                kernel::UTF8String::fromCString(entry->language != nullptr ? entry->language : ""));
            sink->reset(0, 0);
        }
        int32_t rank = 0;
        for (int32_t i = index - 1; i >= 0 && list[uint32_t(i)]->kind == entry->kind; --i) ++rank;
        sink->select(entry->kind, rank);
    }
    // A caption channel of the caption component has no set: the video carries it.
    auto* set = const_cast<DASHAdaptationSet*>(static_cast<const DASHAdaptationSet*>(entry->owner));
    // Captions change without moving playback: the selection never reports a change.
    if (set != m_selected[kCaptionStream]) {
        m_selected[kCaptionStream] = set;
        if (set != nullptr && set->representations.count() != 0) {
            set->currentRepresentation = set->representations[0];
            // Nothing switches a caption set later: what it plays stays what it has.
            set->pendingRepresentation = set->currentRepresentation;
        }
    }
    const int64_t at = segmentBoundary(false, 3, 0xFFFFFFFFu);
    if (set != nullptr && at != kNoTime) (void)set->seek(at);
    return kStatusSuccess;
}

}  // namespace mediasdk
