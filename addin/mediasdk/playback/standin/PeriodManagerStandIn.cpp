#include "mediasdk/playback/standin/PeriodManagerStandIn.h"

#include <algorithm>
#include <cstring>
#include <tuple>

#include "mediasdk/engine/bitrate/BitrateSwitcher.h"
#include "mediasdk/manifest/AttributeTable.h"
#include "mediasdk/manifest/ManifestBase.h"
#include "mediasdk/manifest/ManifestPeriod.h"
#include "mediasdk/manifest/StreamProfile.h"
#include "mediasdk/manifest/TrackLists.h"
#include "mediasdk/manifest/dash/DASHElements.h"
#include "mediasdk/manifest/dash/DASHManifest.h"
#include "mediasdk/manifest/dash/DASHProfile.h"
#include "mediasdk/manifest/hls/HLSManifest.h"
#include "mediasdk/manifest/hls/HLSMediaGroup.h"
#include "mediasdk/manifest/hls/HLSPeriod.h"
#include "mediasdk/manifest/hls/HLSProfile.h"
#include "mediasdk/manifest/hls/HLSTagParser.h"
#include "mediasdk/manifest/progressive/ProgressiveManifest.h"
#include "mediasdk/manifest/progressive/ProgressivePeriod.h"
#include "mediasdk/playback/standin/StandInDocument.h"

namespace mediasdk {

namespace {

constexpr int64_t kNanosPerMilli = 1'000'000;
constexpr int32_t kEndOfPresentation = 2;

std::string text(const kernel::UTF8String& s) { return std::string(s.c_str(), size_t(s.length())); }

// The segment set of one fragment, copied out of the period (which reuses its fragment).
class FragmentSegmentSet : public SegmentSet {
public:
    struct Track {
        std::string url;
        int32_t demuxerType = 44;
        std::string initUrl;
        int64_t initStart = 0;
        int64_t initEnd = INT64_MAX;
        int64_t rangeStart = 0;
        int64_t rangeEnd = INT64_MAX;
        int64_t segmentStart = 0;
        bool discontinuity = false;
        bool noSegment = false;  // the period names no segment for it in this fragment
        int32_t content = 0;
        std::vector<SegmentCue> cues;
    };

    explicit FragmentSegmentSet(const FragmentRequest& request)
        : m_start(request.start), m_duration(request.duration), m_last(request.last) {
        const FragmentInfo* f = request.fragment;
        for (int32_t i = 0; f != nullptr && i < f->itemCount(); ++i) {
            Track t;
            t.url = text(f->url(i));
            t.demuxerType = f->demuxerType(i);
            int64_t offset = 0;
            int64_t length = 0;
            t.initUrl = text(f->initRange(i, &offset, &length));
            std::tie(t.initStart, t.initEnd) = range(offset, length);
            offset = 0;
            length = 0;
            if (f->byteRange(i, &offset, &length) == kStatusSuccess)
                std::tie(t.rangeStart, t.rangeEnd) = range(offset, length);
            const int64_t segmentStart = f->segmentStartTime(i);
            t.segmentStart = segmentStart == kNoTime ? request.start : segmentStart;
            t.discontinuity = f->discontinuity(i);
            t.noSegment = f->hasNoSegment(i);
            // A rendition item carries one kind of media: the other kind of its segment is dropped.
            const int32_t type = f->itemType(i);
            t.content = type == kItemAudio ? 1 : type == kItemVideo ? 3 : 0;
            t.cues = cuesOf(f->markers(i));
            m_tracks.push_back(std::move(t));
        }
    }
    int64_t start() const override { return m_start; }
    int64_t duration() const override { return m_duration; }
    bool endsPresentation() const override { return m_last; }
    int32_t numberOfTracks() const override { return int32_t(m_tracks.size()); }
    std::string mediaUrl(int32_t track) const override { return inRange(track) ? at(track).url : std::string(); }
    int32_t demuxerType(int32_t track) const override { return inRange(track) ? at(track).demuxerType : 44; }
    int32_t trackContentCode(int32_t track) const override { return inRange(track) ? at(track).content : 0; }
    int64_t trackTimeOffset(int32_t) const override { return 0; }
    std::string initSegment(int32_t track, int64_t* rangeStart, int64_t* rangeEnd) const override {
        if (!inRange(track)) return SegmentSet::initSegment(track, rangeStart, rangeEnd);
        *rangeStart = at(track).initStart;
        *rangeEnd = at(track).initEnd;
        return at(track).initUrl;
    }
    void byteRange(int32_t track, int64_t* rangeStart, int64_t* rangeEnd) const override {
        if (!inRange(track)) return SegmentSet::byteRange(track, rangeStart, rangeEnd);
        *rangeStart = at(track).rangeStart;
        *rangeEnd = at(track).rangeEnd;
    }
    int64_t segmentStartTime(int32_t track) const override { return inRange(track) ? at(track).segmentStart : m_start; }
    bool discontinuity(int32_t track) const override { return inRange(track) && at(track).discontinuity; }
    // A track past the end of its segment list is not fetched: what the item's URL falls back to
    // is not its media.
    bool hasNoSegment(int32_t track) const override { return inRange(track) && at(track).noSegment; }
    std::vector<SegmentCue> takeCues(int32_t track) override {
        if (!inRange(track)) return {};
        return std::move(m_tracks[size_t(track)].cues);
    }

private:
    static std::vector<SegmentCue> cuesOf(const kernel::Array<AttributeTable*>* markers) {
        std::vector<SegmentCue> cues;
        for (uint32_t i = 0; markers != nullptr && i < markers->count(); ++i) {
            const AttributeTable* table = (*markers)[i];
            SegmentCue cue;
            for (uint32_t k = 0; table != nullptr && k < table->count(); ++k)
                if (table->keyAt(k) != nullptr && table->valueAt(k) != nullptr)
                    cue.attributes.emplace_back(text(*table->keyAt(k)), text(*table->valueAt(k)));
            cues.push_back(std::move(cue));
        }
        return cues;
    }
    // Start and end of a byte range; a length that is none or not positive means the whole file.
    static std::pair<int64_t, int64_t> range(int64_t offset, int64_t length) {
        if (length <= 0 || length == INT64_MAX) return {offset, INT64_MAX};
        return {offset, offset + length};
    }
    bool inRange(int32_t track) const { return track >= 0 && size_t(track) < m_tracks.size(); }
    const Track& at(int32_t track) const { return m_tracks[size_t(track)]; }
    int64_t m_start;
    int64_t m_duration;
    bool m_last;
    std::vector<Track> m_tracks;
};

}  // namespace

PeriodManagerStandIn::~PeriodManagerStandIn() { resetLoadState(); }

void PeriodManagerStandIn::resetLoadState() {
    StandInDocument* old = nullptr;
    std::map<int32_t, StandInDocument*> loaded;
    {
        kernel::MutexLocker lock(&m_mutex);
        old = m_document;
        m_document = nullptr;
        m_periods.clear();
        m_entries.clear();
        m_spliced = false;
        loaded.swap(m_loaded);
        m_current = 0;
        m_position = 0;
        m_plannedEnd = m_position;
        m_positioned = false;
        m_readStarted = false;
        m_renditionsSelected = false;
    }
    if (old != nullptr) old->release();
    for (auto& [handle, document] : loaded) document->release();
}

int32_t PeriodManagerStandIn::openMainManifest(ManifestDocument* document, int32_t, int64_t loadOption,
                                               std::string* content) {
    auto* standIn = dynamic_cast<StandInDocument*>(document);
    if (standIn == nullptr) return kStatusInvalidParameter;
    {
        kernel::MutexLocker lock(&m_mutex);
        m_opening = standIn;
    }
    const int32_t result = standIn->fetch(nullptr, 0, 0, nullptr, 0);
    {
        kernel::MutexLocker lock(&m_mutex);
        m_opening = nullptr;
    }
    if (result != kStatusSuccess) {
        if (content != nullptr) *content = standIn->errorText();
        return result;
    }
    standIn->addRef();
    StandInDocument* old = nullptr;
    {
        kernel::MutexLocker lock(&m_mutex);
        old = m_document;
        m_document = standIn;
        m_contentUserData = int32_t(loadOption);
        m_spliced = false;
        m_entries.clear();
        m_current = 0;
        m_position = 0;
        m_plannedEnd = m_position;
        m_positioned = false;
        m_profileSelected = false;
        m_renditionsSelected = false;
        collectPeriods();
    }
    if (old != nullptr) old->release();
    return kStatusSuccess;
}

void PeriodManagerStandIn::cancel() {
    kernel::MutexLocker lock(&m_mutex);
    if (m_opening != nullptr) m_opening->source().abortLoads();
}

void PeriodManagerStandIn::collectPeriods() {
    m_periods.clear();
    if (m_document == nullptr) return;
    m_document->manifest()->appendPeriodsTo(&m_periods);
    for (uint32_t i = 0; i < m_periods.count(); ++i) m_periods[i]->live = false;
    if (m_periods.count() != 0) m_periods[m_periods.count() - 1]->live = m_document->live();
    // Splices are made on presentations that are not live, whose periods a refresh never changes.
    if (!m_spliced) {
        m_entries.clear();
        for (uint32_t i = 0; i < m_periods.count(); ++i) {
            Entry e;
            e.id = int32_t(i) + 1;
            e.period = m_periods[i];
            e.userData = m_contentUserData;
            m_entries.push_back(e);
        }
        m_nextEntryId = int32_t(m_entries.size()) + 1;
    }
    if (m_current >= int32_t(m_entries.size())) m_current = std::max(0, int32_t(m_entries.size()) - 1);
}

ManifestPeriod* PeriodManagerStandIn::currentPeriod() const {
    if (m_current < 0 || size_t(m_current) >= m_entries.size()) return nullptr;
    return m_entries[size_t(m_current)].period;
}

ManifestBase* PeriodManagerStandIn::manifest() {
    kernel::MutexLocker lock(&m_mutex);
    return m_document != nullptr ? m_document->manifest() : nullptr;
}

bool PeriodManagerStandIn::isLive() {
    kernel::MutexLocker lock(&m_mutex);
    return m_document != nullptr && m_document->live();
}

int64_t PeriodManagerStandIn::start() {
    kernel::MutexLocker lock(&m_mutex);
    if (m_document == nullptr) return 0;
    if (m_spliced) return m_entries.empty() ? 0 : virtualStartOf(0);
    if (m_document->kind() == HLSManifest::kLoadKind) return m_document->manifest()->firstSegmentStart();
    return m_periods.count() != 0 ? m_periods[0]->timelineStart : 0;
}

int64_t PeriodManagerStandIn::end() {
    kernel::MutexLocker lock(&m_mutex);
    if (m_document == nullptr) return 0;
    if (m_spliced) {
        if (m_entries.empty()) return 0;
        const uint32_t last = uint32_t(m_entries.size()) - 1;
        return virtualStartOf(last) + entryDuration(m_entries[last]);
    }
    if (m_document->kind() == HLSManifest::kLoadKind) return m_document->manifest()->lastSegmentEnd();
    if (m_periods.count() == 0) return 0;
    const ManifestPeriod* last = m_periods[m_periods.count() - 1];
    return last->timelineStart + last->duration;
}

int32_t PeriodManagerStandIn::targetDurationMs() {
    kernel::MutexLocker lock(&m_mutex);
    return m_document != nullptr ? m_document->manifest()->targetDurationMs() : 0;
}

int64_t PeriodManagerStandIn::liveStartPosition(int32_t bufferMs) {
    if (!isLive()) return -1;
    return std::max<int64_t>(0, end() - int64_t(bufferMs) * kNanosPerMilli);
}

int64_t PeriodManagerStandIn::downloadPosition(bool clamp) {
    kernel::MutexLocker lock(&m_mutex);
    if (!m_positioned) return kNoTime;
    // Up to where the tracks are planned: a planned segment counts whole, so a hold at a time
    // inside it stops the downloads after it, not one segment later.
    int64_t at = m_plannedEnd;
    const ManifestPeriod* p = currentPeriod();
    if (!m_spliced || p == nullptr) {
        if (clamp && p != nullptr && p->duration > 0) at = std::min(at, p->timelineStart + p->duration);
        return at;
    }
    const Entry& e = m_entries[size_t(m_current)];
    if (clamp) at = std::min(at, entryEnd(e));
    return virtualStartOf(uint32_t(m_current)) + (at - entryStart(e));
}

int32_t PeriodManagerStandIn::currentPeriodIndex() {
    kernel::MutexLocker lock(&m_mutex);
    return m_current;
}

int32_t PeriodManagerStandIn::periodCount() {
    kernel::MutexLocker lock(&m_mutex);
    return int32_t(m_entries.size());
}

int32_t PeriodManagerStandIn::placeInPeriod(int32_t period, int64_t time, int64_t* actual) {
    kernel::MutexLocker lock(&m_mutex);
    if (period >= 0) {
        if (size_t(period) >= m_entries.size()) return kStatusRangeError;
        m_current = period;
    }
    ManifestPeriod* p = currentPeriod();
    if (p == nullptr) return kStatusPeriodNotLoaded;
    m_readStarted = false;
    if (m_spliced) {
        // The time is on the timeline: the entry's part of its period is sought.
        const Entry& e = m_entries[size_t(m_current)];
        const int64_t begin = virtualStartOf(uint32_t(m_current));
        const int64_t into = std::clamp<int64_t>(time - begin, 0, std::max<int64_t>(0, entryDuration(e) - 1));
        int64_t position = entryStart(e) + into;
        const int32_t result = p->seek(entryStart(e) + into, &position, 0, 0, 0);
        if (result == kStatusSuccess) {
            m_position = std::max(position, entryStart(e));
            m_plannedEnd = m_position;
            m_positioned = true;
        }
        if (actual != nullptr) *actual = begin + (m_position - entryStart(e));
        return result;
    }
    int64_t position = time;
    const int32_t result = p->seek(time, &position, 0, 0, 0);
    if (result == kStatusSuccess) {
        m_position = position;
        m_plannedEnd = m_position;
        m_positioned = true;
    }
    if (actual != nullptr) *actual = m_position;
    return result;
}

int32_t PeriodManagerStandIn::placeAtTime(int64_t time, int64_t* actual) {
    int32_t period = 0;
    {
        kernel::MutexLocker lock(&m_mutex);
        if (m_entries.empty()) return kStatusPeriodNotLoaded;
        // The last period whose timeline start is at or before the time holds it.
        for (uint32_t i = 0; i < m_entries.size(); ++i) {
            const int64_t begin = m_spliced ? virtualStartOf(i) : m_entries[i].period->timelineStart;
            if (begin <= time) period = int32_t(i);
        }
    }
    return placeInPeriod(period, time, actual);
}

int32_t PeriodManagerStandIn::refreshLive(bool* updated) {
    kernel::MutexLocker lock(&m_mutex);
    *updated = false;
    if (m_document == nullptr) return kStatusPeriodNotLoaded;
    const std::vector<StreamProfile*> before = profileObjects();
    int64_t startTime = 0;
    const int32_t result = m_document->manifest()->refresh(updated, &m_mutex, &startTime);
    if (*updated) collectPeriods();
    // The old objects may be gone: the switcher must not read them again.
    if (m_abr != nullptr && profileObjects() != before) m_abr->clearSelection();
    return result;
}

std::vector<StreamProfile*> PeriodManagerStandIn::profileObjects() {
    std::vector<StreamProfile*> out;
    ManifestPeriod* p = currentPeriod();
    if (p == nullptr) return out;
    for (uint32_t i = 0; i < p->profileCount(); ++i) out.push_back(p->profileAt(i));
    for (uint32_t i = 0; i < p->trickProfileCount(); ++i) out.push_back(p->trickProfileAt(i));
    return out;
}

int32_t PeriodManagerStandIn::nextSegmentBatch(SegmentBatch* batch, int32_t relativeIndex) {
    kernel::MutexLocker lock(&m_mutex);
    batch->release();
    // Placed at the segment the profile in use is at: where a restart just put it.
    loadSelectedRenditions();
    ManifestPeriod* p = currentPeriod();
    if (p == nullptr) return kStatusPeriodNotLoaded;
    FragmentRequest request;
    const int32_t result = p->nextFragment(&request, relativeIndex, 0);
    if (m_spliced && result == kStatusSuccess) {
        const Entry& e = m_entries[size_t(m_current)];
        // Past the entry's part of its period: the next advance moves on.
        if (request.start >= entryEnd(e)) return kStatusGenericError;
        // Only the presentation's last period ends it.
        const bool lastEntry = size_t(m_current) + 1 == m_entries.size();
        request.last = request.last && lastEntry && e.to == INT64_MAX;
    }
    // A live window whose every track is past its last listed segment has nothing to fetch until
    // a refresh lists more: an empty batch would count as a cycle that found no media.
    if (result == kStatusSuccess && p->live && request.fragment != nullptr) {
        bool any = false;
        for (int32_t i = 0; i < request.fragment->itemCount() && !any; ++i) any = !request.fragment->skipped(i);
        if (!any) return kStatusLiveHold;
    }
    if (result == kStatusSuccess) {
        batch->set = new FragmentSegmentSet(request);
        batch->period = m_current;
        // The period's subtitle segments for this batch form one caption track. The stand-in
        // counts them delivered once planned: a rewind of the subtitles plans them again.
        if (request.subtitles.count() != 0) {
            CaptionTrack track;
            for (uint32_t i = 0; i < request.subtitles.count(); ++i) {
                FragmentInfo* sub = request.subtitles[i];
                const kernel::UTF8String url = sub->url(0);
                CaptionFile file{std::string(url.c_str(), size_t(url.length())), sub->start(),
                                 sub->start() + sub->duration(), false};
                if (auto* hls = dynamic_cast<HLSSubtitleFragment*>(sub); hls != nullptr && hls->segment != nullptr) {
                    file.start = hls->segment->start;
                    file.end = hls->segment->end();
                }
                track.files.push_back(std::move(file));
                sub->setDelivered(true);
            }
            batch->captionTracks.push_back(std::move(track));
        }
        if (relativeIndex == 0) {
            m_position = request.start;
            m_plannedEnd = request.start + std::max<int64_t>(0, request.duration);
            m_positioned = true;
        }
    }
    return result;
}

int32_t PeriodManagerStandIn::advance(int32_t mask, int32_t direction, uint32_t* changed, uint8_t* switchPending) {
    kernel::MutexLocker lock(&m_mutex);
    *changed = 0;
    *switchPending = 0;
    ManifestPeriod* p = currentPeriod();
    if (p == nullptr) return kStatusPeriodNotLoaded;
    NotificationSink* events = m_document->source().notificationSink();
    if (m_spliced) {
        auto found = m_loaded.find(m_entries[size_t(m_current)].handle);
        if (found != m_loaded.end()) events = found->second->source().notificationSink();
    }
    bool trackSetChanged = false;
    const int32_t result =
        p->advance(uint32_t(mask), 0, direction == 0 ? 1 : direction, changed, &trackSetChanged, events);
    *switchPending = trackSetChanged ? 1 : 0;
    if (result == kStatusSuccess && mask != 0) m_readStarted = true;
    if (result == kStatusSuccess && m_spliced) {
        // A split content period ends where the splice begins, on a segment boundary.
        FragmentRequest next;
        if (p->nextFragment(&next, 0, 0) == kStatusSuccess && next.start >= entryEnd(m_entries[size_t(m_current)]))
            return kStatusEndOfPeriod;
    }
    // Past the last listed segment of a live window: the next one comes with a refresh.
    if (result == kStatusEndOfPeriod && p->live) return kStatusLiveHold;
    return result;
}

int32_t PeriodManagerStandIn::nextPeriod() {
    kernel::MutexLocker lock(&m_mutex);
    if (m_document == nullptr) return kStatusPeriodNotLoaded;
    if (size_t(m_current + 1) < m_entries.size()) {
        ++m_current;
        return positionAtEntry(uint32_t(m_current));
    }
    return m_document->live() ? kStatusLiveHold : kEndOfPresentation;
}

int32_t PeriodManagerStandIn::indexOfProfile(ManifestPeriod* period, void* profile) const {
    for (uint32_t i = 0; i < period->profileCount(); ++i)
        if (static_cast<void*>(period->profileAt(i)) == profile) return int32_t(i);
    return -1;
}

int32_t PeriodManagerStandIn::currentProfileIndex() {
    kernel::MutexLocker lock(&m_mutex);
    ManifestPeriod* p = currentPeriod();
    return p != nullptr ? indexOfProfile(p, p->currentProfile()) : -1;
}

std::vector<uint32_t> PeriodManagerStandIn::profileBandwidths() {
    kernel::MutexLocker lock(&m_mutex);
    std::vector<uint32_t> out;
    ManifestPeriod* p = currentPeriod();
    if (p == nullptr || m_document == nullptr) return out;
    for (uint32_t i = 0; i < p->profileCount(); ++i) {
        StreamProfile* profile = p->profileAt(i);
        uint32_t bandwidth = 0;
        if (m_document->kind() == HLSManifest::kLoadKind)
            bandwidth = static_cast<HLSProfile*>(profile)->bandwidth;
        else if (m_document->kind() != 5)
            bandwidth = static_cast<ProgressiveProfile*>(profile)->descriptor.bandwidth;
        else if (i < p->trackLists()->profiles.count())
            bandwidth = p->trackLists()->profiles[i]->bandwidth;
        out.push_back(bandwidth);
    }
    return out;
}

int32_t PeriodManagerStandIn::selectProfile(int32_t index, int32_t flag, int32_t) {
    kernel::MutexLocker lock(&m_mutex);
    ManifestPeriod* p = currentPeriod();
    if (p == nullptr) return kStatusPeriodNotLoaded;
    const int32_t count = int32_t(p->profileCount());
    if (count == 0) return kStatusNoPlayableProfile;
    const int32_t chosen = std::clamp(index, 0, count - 1);
    StreamProfile* profile = p->profileAt(uint32_t(chosen));
    // The load reads the first profile's playlist but not its renditions (subtitles): the first
    // selection switches to it all the same, which loads them.
    if (profile == p->currentProfile() && m_profileSelected) return kStatusSuccess;
    const int32_t result = p->switchProfile(&m_mutex, m_document->source().notificationSink(), profile, flag != 0);
    if (result == kStatusSuccess) m_profileSelected = true;
    return result;
}

int32_t PeriodManagerStandIn::selectTrickProfile(int32_t index, bool align) {
    kernel::MutexLocker lock(&m_mutex);
    ManifestPeriod* p = currentPeriod();
    if (p == nullptr) return kStatusPeriodNotLoaded;
    const int32_t count = int32_t(p->trickProfileCount());
    if (count == 0) return kStatusNoPlayableProfile;
    StreamProfile* profile = p->trickProfileAt(uint32_t(std::clamp(index, 0, count - 1)));
    if (profile == p->currentProfile()) return kStatusSuccess;
    return p->switchProfile(&m_mutex, m_document->source().notificationSink(), profile, align);
}

StreamProfile* PeriodManagerStandIn::currentProfile() {
    kernel::MutexLocker lock(&m_mutex);
    ManifestPeriod* p = currentPeriod();
    return p != nullptr ? p->currentProfile() : nullptr;
}

StreamProfile* PeriodManagerStandIn::alternateAudioProfile() {
    kernel::MutexLocker lock(&m_mutex);
    auto* period = dynamic_cast<HLSPeriod*>(currentPeriod());
    if (period == nullptr) return nullptr;
    const HLSProfile* main = period->manifest()->currentProfile();
    if (main == nullptr || main->audioGroup.length() == 0) return nullptr;
    const HLSMediaGroup* group = period->manifest()->findMediaGroup(main->audioGroup, kRenditionAudio);
    if (group == nullptr || group->manifest == nullptr) return nullptr;
    return static_cast<HLSManifest*>(group->manifest)->currentProfile();
}

int64_t PeriodManagerStandIn::currentPeriodEnd() {
    kernel::MutexLocker lock(&m_mutex);
    if (m_spliced && currentPeriod() != nullptr)
        return virtualStartOf(uint32_t(m_current)) + entryDuration(m_entries[size_t(m_current)]);
    const ManifestPeriod* p = currentPeriod();
    if (p == nullptr || p->duration <= 0) return INT64_MAX;
    return p->timelineStart + p->duration;
}

int32_t PeriodManagerStandIn::PeriodStreamSet::fill(bool trick, StreamProfile*** list) {
    std::vector<StreamProfile*>& out = trick ? m_trickProfiles : m_profiles;
    out.clear();
    {
        kernel::MutexLocker lock(&m_owner->m_mutex);
        ManifestPeriod* p = m_owner->currentPeriod();
        StreamProfile* const* profiles = nullptr;
        const uint32_t count = p == nullptr ? 0
                               : trick      ? p->trickProfiles(nullptr, &profiles)
                                            : p->profiles(nullptr, &profiles);
        if (profiles != nullptr) out.assign(profiles, profiles + count);
    }
    *list = out.empty() ? nullptr : out.data();
    return int32_t(out.size());
}

int32_t PeriodManagerStandIn::profileRecord(int32_t period, uint8_t* record) {
    kernel::MutexLocker lock(&m_mutex);
    PeriodProfileRecord filled;
    const int32_t index = period < 0 ? m_current : period;
    if (index >= 0 && size_t(index) < m_entries.size()) {
        ManifestPeriod* p = m_entries[size_t(index)].period;
        filled.periodId = m_spliced ? m_entries[size_t(index)].id : p->id();
        filled.profileCount = int32_t(p->profileCount());
        filled.currentProfile = indexOfProfile(p, p->currentProfile());
    }
    std::memcpy(record, &filled, sizeof filled);
    return filled.profileCount;
}

int32_t PeriodManagerStandIn::currentPeriodId() {
    kernel::MutexLocker lock(&m_mutex);
    // Ids count from 1: the streamer's 0 means no period yet. A spliced period keeps its id while
    // others come and go around it.
    if (m_current < 0 || size_t(m_current) >= m_entries.size()) return m_current + 1;
    return m_entries[size_t(m_current)].id;
}

int32_t PeriodManagerStandIn::failOver(int32_t) {
    kernel::MutexLocker lock(&m_mutex);
    ManifestPeriod* p = currentPeriod();
    if (p == nullptr) return kStatusPeriodNotLoaded;
    kernel::UTF8String trackId;
    return p->failOver(p->currentPlaylistURL(), &trackId, false);
}

uint32_t PeriodManagerStandIn::captionTracksDone(uint32_t mask, int32_t track) {
    if (track < 0 || track >= 32) return mask;
    return mask | (1u << uint32_t(track));
}

void PeriodManagerStandIn::resetDownloadState() {
    kernel::MutexLocker lock(&m_mutex);
    m_positioned = false;
}

int64_t PeriodManagerStandIn::trickStartOffset() {
    kernel::MutexLocker lock(&m_mutex);
    ManifestPeriod* p = currentPeriod();
    StreamProfile* profile = p != nullptr ? p->currentProfile() : nullptr;
    if (profile == nullptr || m_entries[size_t(m_current)].handle != -1) return 0;
    if (m_document->kind() == HLSManifest::kLoadKind) {
        if (!profile->iframe) return 0;
        const auto* hls = static_cast<HLSProfile*>(profile);
        return hls->segments.count() != 0 ? hls->segments[0]->duration : 0;
    }
    if (m_document->kind() == DASHManifest::kLoadKind) {
        const auto* dash = static_cast<DASHProfile*>(profile);
        if (!dash->trickPlay) return 0;
        // The trick-mode video representation's first segment, on the period's clock.
        for (uint32_t i = 0; i < dash->representationCount; ++i) {
            const DASHRepresentation* r = dash->representations[i];
            if (r == nullptr || r->owner == nullptr || (r->owner->mediaKinds & kDASHVideo) == 0 || !isTrickPlay(*r))
                continue;
            int64_t start = 0;
            int64_t end = 0;
            if (!r->timeRange(int64_t(r->segmentInfo.segmentAtTime(0)), &start, &end)) return 0;
            return end > start ? end - start : 0;
        }
    }
    return 0;
}

bool PeriodManagerStandIn::offersTrickPlay(int64_t time) {
    kernel::MutexLocker lock(&m_mutex);
    ManifestPeriod* holding = nullptr;
    for (uint32_t i = 0; i < m_periods.count(); ++i)
        if (m_periods[i]->timelineStart <= time || holding == nullptr) holding = m_periods[i];
    return holding != nullptr && holding->trickProfileCount() != 0;
}

int64_t PeriodManagerStandIn::entryStart(const Entry& e) const { return std::max(e.from, e.period->start); }

int64_t PeriodManagerStandIn::entryEnd(const Entry& e) const {
    const int64_t end = e.period->start + e.period->duration;
    return std::max(entryStart(e), std::min(e.to, end));
}

int64_t PeriodManagerStandIn::localStartOf(const Entry& e) const {
    if (e.handle != -1 || m_periods.count() == 0) return 0;
    return entryStart(e) - e.period->start + e.period->timelineStart - m_periods[0]->timelineStart;
}

int64_t PeriodManagerStandIn::virtualStartOf(uint32_t index) const {
    int64_t t = 0;
    if (m_periods.count() != 0)
        t = m_document->kind() == HLSManifest::kLoadKind ? m_document->manifest()->firstSegmentStart()
                                                         : m_periods[0]->timelineStart;
    for (uint32_t i = 0; i < index && i < m_entries.size(); ++i) t += entryDuration(m_entries[i]);
    return t;
}

int64_t PeriodManagerStandIn::snapToSegment(const Entry& e, int64_t mediaTime) const {
    auto* hls = dynamic_cast<HLSManifest*>(e.period->owner);
    const HLSProfile* profile = hls != nullptr ? hls->currentProfile() : nullptr;
    if (profile == nullptr || profile->segments.count() == 0) return mediaTime;
    int64_t best = profile->segments[0]->start;
    const auto consider = [&](int64_t boundary) {
        if (std::llabs(boundary - mediaTime) < std::llabs(best - mediaTime)) best = boundary;
    };
    for (uint32_t i = 0; i < profile->segments.count(); ++i) consider(profile->segments[i]->start);
    consider(profile->segments[profile->segments.count() - 1]->end());
    return best;
}

int64_t PeriodManagerStandIn::mediaTimeOf(const Entry& e, int64_t localTime) const {
    const int64_t base = m_periods.count() != 0 ? m_periods[0]->timelineStart : 0;
    return snapToSegment(e, localTime - (e.period->timelineStart - base) + e.period->start);
}

int32_t PeriodManagerStandIn::positionAtEntry(uint32_t index) {
    m_current = int32_t(index);
    m_readStarted = false;
    const Entry& e = m_entries[index];
    ManifestPeriod* p = e.period;
    int32_t result = kStatusSuccess;
    if (m_spliced && e.from > p->start) {
        int64_t position = e.from;
        result = p->seek(e.from, &position, 0, 0, 0);
        m_position = std::max(position, e.from);
        m_plannedEnd = m_position;
    } else {
        result = p->seekToStart(0, 0);
        m_position = m_spliced ? p->start : p->timelineStart;
        m_plannedEnd = m_position;
    }
    m_positioned = true;
    return result;
}

void PeriodManagerStandIn::eraseEntry(uint32_t index) {
    const bool wasCurrent = index == uint32_t(m_current);
    m_entries.erase(m_entries.begin() + index);
    if (index < uint32_t(m_current)) --m_current;
    if (m_entries.empty()) {
        m_current = 0;
        return;
    }
    if (wasCurrent) {
        // What followed the period that went plays from its start.
        if (index >= m_entries.size()) index = uint32_t(m_entries.size()) - 1;
        (void)positionAtEntry(index);
    }
}

void PeriodManagerStandIn::cutContent(uint32_t index, int64_t begin, int64_t end) {
    Entry& e = m_entries[index];
    const int64_t from = entryStart(e);
    const int64_t to = entryEnd(e);
    if (end <= from || begin >= to) return;
    if (begin <= from && end >= to) return eraseEntry(index);
    if (begin <= from) {
        e.from = end;
        if (readingEntry(index) && m_position < end) (void)positionAtEntry(index);
        return;
    }
    if (end >= to) {
        e.to = begin;
        return;
    }
    Entry after = e;
    after.id = m_nextEntryId++;
    after.from = end;
    e.to = begin;
    m_entries.insert(m_entries.begin() + index + 1, after);
    if (index + 1 <= uint32_t(m_current) && index != uint32_t(m_current)) ++m_current;
}

void PeriodManagerStandIn::mergeContent() {
    for (uint32_t i = 0; i + 1 < m_entries.size();) {
        Entry& a = m_entries[i];
        const Entry& b = m_entries[i + 1];
        if (a.handle != -1 || b.handle != -1 || a.period != b.period || a.to != b.from) {
            ++i;
            continue;
        }
        a.to = b.to;
        // The joined period ends where the second one did, with its stop.
        a.pauseAtEnd = b.pauseAtEnd;
        a.pauseUserData = b.pauseUserData;
        if (uint32_t(m_current) > i) --m_current;
        m_entries.erase(m_entries.begin() + i + 1);
    }
}

int32_t PeriodManagerStandIn::setPauseAtPeriodEnd(int32_t period, int32_t userData) {
    kernel::MutexLocker lock(&m_mutex);
    if (period < 0 || size_t(period) >= m_entries.size()) return kStatusRangeError;
    m_entries[size_t(period)].pauseAtEnd = true;
    m_entries[size_t(period)].pauseUserData = userData;
    return kStatusSuccess;
}

int32_t PeriodManagerStandIn::clearPauseAtPeriodEnd(int32_t period) {
    kernel::MutexLocker lock(&m_mutex);
    if (period < 0 || size_t(period) >= m_entries.size()) return kStatusRangeError;
    m_entries[size_t(period)].pauseAtEnd = false;
    m_entries[size_t(period)].pauseUserData = 0;
    return kStatusSuccess;
}

uint8_t PeriodManagerStandIn::previousPeriodPause(int64_t* value) {
    kernel::MutexLocker lock(&m_mutex);
    *value = 0;
    if (m_current <= 0 || size_t(m_current) > m_entries.size()) return 0;
    const Entry& previous = m_entries[size_t(m_current) - 1];
    if (!previous.pauseAtEnd) return 0;
    *value = previous.pauseUserData;
    return 1;
}

namespace {

// The audio renditions of a period by name and language, in their list order.
std::vector<std::string> audioRenditions(ManifestPeriod* period) {
    std::vector<std::string> out;
    TrackLists* lists = period != nullptr ? period->trackLists() : nullptr;
    if (lists == nullptr) return out;
    for (uint32_t i = 0; i < lists->audio.count(); ++i) {
        const AudioTrackInfo* record = lists->audio[i];
        if (record == nullptr) continue;
        out.push_back(std::string(record->name ? record->name : "") + '\n' +
                      (record->language ? record->language : ""));
    }
    return out;
}

}  // namespace

bool PeriodManagerStandIn::takePeriodAnnouncement() {
    kernel::MutexLocker lock(&m_mutex);
    if (m_current <= 0 || size_t(m_current) >= m_entries.size()) return false;
    Entry& entry = m_entries[size_t(m_current)];
    if (entry.announced) return false;
    entry.announced = true;
    return audioRenditions(entry.period) != audioRenditions(m_entries[size_t(m_current) - 1].period);
}

bool PeriodManagerStandIn::getPeriodTrackInfo(int32_t period, PeriodTrackInfo* out) {
    kernel::MutexLocker lock(&m_mutex);
    out->audio.clear();
    out->captions.clear();
    out->profiles.clear();
    const int32_t index = period < 0 ? m_current : period;
    if (index < 0 || size_t(index) >= m_entries.size() || m_entries[size_t(index)].period == nullptr) return false;
    TrackLists* lists = m_entries[size_t(index)].period->trackLists();
    if (lists == nullptr) return false;
    for (uint32_t i = 0; i < lists->audio.count(); ++i) {
        const AudioTrackInfo* record = lists->audio[i];
        if (record == nullptr) continue;
        PeriodTrack track;
        track.name = record->name ? record->name : "";
        track.language = record->language ? record->language : "";
        track.isDefault = record->isDefault;
        track.autoSelect = record->autoSelect;
        track.forced = record->forced;
        out->audio.push_back(track);
    }
    for (uint32_t i = 0; i < lists->captions.count(); ++i) {
        const CaptionTrackInfo* record = lists->captions[i];
        // Caption channels the content does not carry are not offered.
        if (record == nullptr || !record->available) continue;
        PeriodTrack track;
        track.name = record->name ? record->name : "";
        track.language = record->language ? record->language : "";
        track.isDefault = record->isDefault;
        track.autoSelect = record->autoSelect;
        track.forced = record->forced;
        track.kind = record->kind;
        out->captions.push_back(track);
    }
    for (uint32_t i = 0; i < lists->profiles.count(); ++i) {
        const ProfileDescriptor* record = lists->profiles[i];
        if (record == nullptr) continue;
        PeriodProfile profile;
        profile.bandwidth = record->bandwidth;
        profile.width = record->width;
        profile.height = record->height;
        profile.audioOnly = record->audioOnly;
        profile.iframe = record->iframe;
        profile.codecs.assign(record->codecs, strnlen(record->codecs, sizeof record->codecs));
        out->profiles.push_back(profile);
    }
    return true;
}

int32_t PeriodManagerStandIn::selectForPeriod(int32_t period, int32_t kind, int32_t value, int32_t, bool* restart) {
    constexpr int32_t kAudio = 1, kCaption = 3, kAudioById = 4;
    kernel::MutexLocker lock(&m_mutex);
    *restart = false;
    const int32_t index = period < 0 ? m_current : period;
    if (index < 0 || size_t(index) >= m_entries.size() || m_entries[size_t(index)].period == nullptr)
        return kStatusPeriodNotLoaded;
    if (kind < kAudio || kind > kAudioById) return kStatusInvalidParameter;
    ManifestPeriod* p = m_entries[size_t(index)].period;
    int32_t listed = value;
    if (kind == kCaption) {
        // The offered list leaves out the channels the content does not carry.
        TrackLists* lists = p->trackLists();
        listed = -1;
        for (uint32_t i = 0, offered = 0; lists != nullptr && i < lists->captions.count() && listed < 0; ++i) {
            const CaptionTrackInfo* record = lists->captions[i];
            if (record == nullptr || !record->available) continue;
            if (int32_t(offered++) == value) listed = int32_t(i);
        }
        if (listed < 0) return kStatusInvalidParameter;
    }
    bool changed = false;
    const int32_t result = p->selectTrack(kind, listed, kernel::UTF8String(), &changed);
    if (result != kStatusSuccess) return result;
    // A rendition of its own (a subtitle one too) is read from its playlist, which the next
    // segment set loads (the streamer plans it without its state lock, so the fetch holds up no
    // one but the worker); captions change without moving playback.
    const bool own = index == m_current && dynamic_cast<HLSPeriod*>(p) != nullptr;
    if (kind == kCaption) {
        m_renditionsSelected = m_renditionsSelected || own;
        return kStatusSuccess;
    }
    if (!changed) return kStatusSuccess;
    m_renditionsSelected = m_renditionsSelected || own;
    *restart = true;
    return kStatusSuccess;
}

void PeriodManagerStandIn::loadSelectedRenditions() {
    if (!m_renditionsSelected || m_document == nullptr) return;
    m_renditionsSelected = false;
    ManifestPeriod* p = currentPeriod();
    if (p == nullptr || p->currentProfile() == nullptr) return;
    // The profile in use again: its renditions as selected now are loaded and positioned with it.
    (void)p->switchProfile(&m_mutex, m_document->source().notificationSink(), p->currentProfile(), true);
}

std::vector<PeriodManager::TimelinePeriod> PeriodManagerStandIn::timelinePeriods() {
    kernel::MutexLocker lock(&m_mutex);
    std::vector<TimelinePeriod> out;
    if (m_document == nullptr) return out;
    for (uint32_t i = 0; i < m_entries.size(); ++i) {
        const Entry& e = m_entries[i];
        TimelinePeriod t;
        t.index = int32_t(i);
        t.userData = e.userData;
        t.localStart = localStartOf(e);
        t.virtualStart = m_spliced ? virtualStartOf(i) : e.period->timelineStart;
        t.duration = entryDuration(e);
        out.push_back(t);
    }
    return out;
}

int32_t PeriodManagerStandIn::loadManifest(int32_t kind, const std::string& url, int32_t* handle) {
    *handle = -1;
    if (kind != HLSManifest::kLoadKind && kind != DASHManifest::kLoadKind && kind != ProgressiveManifest::kLoadKind)
        return kStatusInvalidParameter;
    if (url.empty()) return kStatusInvalidParameter;
    // The fetch runs on the caller's thread, outside the mutex the streamer's worker plans under.
    auto* document = new StandInDocument(kind, url, engine(), m_headers);
    const int32_t result = document->fetch(nullptr, 0, 0, nullptr, 0);
    PeriodArray periods;
    if (result == kStatusSuccess) (void)document->manifest()->appendPeriodsTo(&periods);
    if (result != kStatusSuccess || periods.count() == 0 || document->live()) {
        document->release();
        return result != kStatusSuccess ? result : kStatusInvalidParameter;
    }
    kernel::MutexLocker lock(&m_mutex);
    *handle = m_nextHandle++;
    m_loaded[*handle] = document;
    return kStatusSuccess;
}

bool PeriodManagerStandIn::manifestDuration(int32_t handle, int64_t* duration) {
    *duration = 0;
    kernel::MutexLocker lock(&m_mutex);
    auto found = m_loaded.find(handle);
    if (found == m_loaded.end()) return false;
    PeriodArray periods;
    (void)found->second->manifest()->appendPeriodsTo(&periods);
    if (periods.count() == 0) return false;
    *duration = periods[0]->duration;
    return true;
}

int32_t PeriodManagerStandIn::releaseManifest(int32_t handle) {
    StandInDocument* document = nullptr;
    {
        kernel::MutexLocker lock(&m_mutex);
        auto found = m_loaded.find(handle);
        if (found == m_loaded.end()) return kStatusInvalidParameter;
        // A manifest still spliced in stays until its periods go.
        for (const Entry& e : m_entries)
            if (e.handle == handle) return kStatusSuccess;
        document = found->second;
        m_loaded.erase(found);
    }
    document->release();
    return kStatusSuccess;
}

int32_t PeriodManagerStandIn::insertByLocalTime(int32_t period, int64_t localTime, int32_t handle, int32_t userData,
                                                int64_t replaceDuration, int32_t* inserted) {
    *inserted = -1;
    kernel::MutexLocker lock(&m_mutex);
    if (m_document == nullptr) return kStatusPeriodNotLoaded;
    if (m_document->live()) return kStatusNotImplemented;
    if (period < 0 || size_t(period) >= m_entries.size()) return kStatusRangeError;
    auto found = m_loaded.find(handle);
    if (found == m_loaded.end()) return kStatusInvalidParameter;
    PeriodArray periods;
    (void)found->second->manifest()->appendPeriodsTo(&periods);
    if (periods.count() == 0) return kStatusInvalidParameter;
    Entry ad;
    // A spliced period is known by its user data (the ad item's id), which the player's ad
    // tracking follows through the profile markers; a counter when another period has it.
    ad.id = userData;
    for (const Entry& e : m_entries)
        if (e.id == userData || userData <= 0) ad.id = m_nextEntryId++;
    ad.period = periods[0];
    ad.period->live = false;
    ad.handle = handle;
    ad.userData = userData;
    ad.replaced = std::max<int64_t>(0, replaceDuration);

    const uint32_t index = uint32_t(period);
    uint32_t at = index + 1;
    if (m_entries[index].handle != -1) {
        // A spliced period is not split: the new one goes before or after it.
        if (localTime <= 0) at = index;
    } else {
        const Entry& e = m_entries[index];
        const int64_t local = localStartOf(e);
        const int64_t t = std::clamp(localTime, local, local + entryDuration(e));
        const int64_t split = t <= local                      ? entryStart(e)
                              : t >= local + entryDuration(e) ? entryEnd(e)
                                                              : mediaTimeOf(e, t);
        if (split <= entryStart(e)) {
            at = index;
        } else if (split >= entryEnd(e)) {
            at = index + 1;
        } else {
            // The content after the splice point is a period of its own; a read already past the
            // point goes on there, and the splice stays behind it.
            Entry after = e;
            after.id = m_nextEntryId++;
            after.from = split;
            m_entries[index].to = split;
            m_entries.insert(m_entries.begin() + index + 1, after);
            if (uint32_t(m_current) > index) {
                ++m_current;
            } else if (uint32_t(m_current) == index && m_positioned && m_readStarted && m_position >= split) {
                m_current = int32_t(index) + 1;
            }
            at = index + 1;
        }
    }
    const bool current = at <= uint32_t(m_current);
    const bool unread = at == uint32_t(m_current) && !m_readStarted;
    m_entries.insert(m_entries.begin() + at, ad);
    m_spliced = true;
    if (unread) {
        // Nothing of the period it goes before has been read yet: the splice plays first.
        (void)positionAtEntry(at);
    } else if (current) {
        ++m_current;
    }
    // What it replaces is skipped in the content that follows it.
    if (ad.replaced > 0 && at + 1 < m_entries.size() && m_entries[at + 1].handle == -1) {
        Entry& next = m_entries[at + 1];
        const int64_t from = entryStart(next);
        cutContent(at + 1, from, snapToSegment(next, from + ad.replaced));
    }
    *inserted = int32_t(at);
    for (uint32_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].id == ad.id) *inserted = int32_t(i);
    return kStatusSuccess;
}

int32_t PeriodManagerStandIn::removeByLocalTime(int32_t period, int64_t begin, int64_t end, bool restore) {
    kernel::MutexLocker lock(&m_mutex);
    if (m_document == nullptr) return kStatusPeriodNotLoaded;
    if (m_document->live()) return kStatusNotImplemented;
    if (period < 0 || size_t(period) >= m_entries.size() || end < begin) return kStatusRangeError;
    const uint32_t index = uint32_t(period);
    Entry& e = m_entries[index];
    if (e.handle != -1) {
        const int64_t replaced = e.replaced;
        eraseEntry(index);
        // The content it stood for comes back in the content period after it.
        if (restore && replaced > 0 && index < m_entries.size() && m_entries[index].handle == -1 &&
            m_entries[index].from != 0)
            m_entries[index].from = std::max(m_entries[index].period->start, m_entries[index].from - replaced);
        mergeContent();
        m_spliced = true;
        return kStatusSuccess;
    }
    const int64_t local = localStartOf(e);
    const int64_t media0 = entryStart(e);
    cutContent(index, snapToSegment(e, media0 + (begin - local)), snapToSegment(e, media0 + (end - local)));
    m_spliced = true;
    return kStatusSuccess;
}

int32_t PeriodManagerStandIn::removeByVirtualTime(int64_t begin, int64_t end, bool, bool) {
    kernel::MutexLocker lock(&m_mutex);
    if (m_document == nullptr) return kStatusPeriodNotLoaded;
    if (m_document->live()) return kStatusNotImplemented;
    if (end < begin) return kStatusRangeError;
    // Back to front, so that the virtual starts of the entries still to look at stay put.
    for (uint32_t i = uint32_t(m_entries.size()); i-- > 0;) {
        const Entry& e = m_entries[i];
        const int64_t vb = m_spliced ? virtualStartOf(i) : e.period->timelineStart;
        const int64_t ve = vb + entryDuration(e);
        if (ve <= begin || vb >= end) continue;
        if (e.handle != -1) {
            if (vb >= begin && ve <= end) eraseEntry(i);
            continue;
        }
        const int64_t media0 = entryStart(e);
        cutContent(i, snapToSegment(e, media0 + std::max<int64_t>(0, begin - vb)),
                   snapToSegment(e, media0 + std::min(end, ve) - vb));
    }
    mergeContent();
    m_spliced = true;
    return kStatusSuccess;
}

}  // namespace mediasdk

namespace mediasdk {

ManifestBase* PeriodManagerStandIn::manifestOfEntry(int32_t index) {
    if (m_document == nullptr) return nullptr;
    if (index == -2) return m_document->manifest();
    if (index == -1) index = m_current;
    if (index < 0 || size_t(index) >= m_entries.size()) return nullptr;
    const Entry& e = m_entries[size_t(index)];
    if (e.handle < 0) return m_document->manifest();
    const auto found = m_loaded.find(e.handle);
    return found != m_loaded.end() ? found->second->manifest() : nullptr;
}

bool PeriodManagerStandIn::periodTagIndexes(int32_t period, int32_t fromPeriod, PeriodTagIndexes* out) {
    kernel::MutexLocker lock(&m_mutex);
    ManifestBase* manifest = manifestOfEntry(period);
    if (manifest == nullptr) return false;
    int64_t from = INT64_MIN;
    int64_t to = INT64_MAX;
    if (period != -2) {
        const Entry& e = m_entries[size_t(period == -1 ? m_current : period)];
        from = e.from;
        to = e.to;
        // Across indexes: from where an earlier entry of the same manifest starts.
        if (fromPeriod >= 0 && size_t(fromPeriod) < m_entries.size() && manifestOfEntry(fromPeriod) == manifest)
            from = std::min(from, m_entries[size_t(fromPeriod)].from);
    }
    manifest->cueRange(from, to, &out->firstCuePoint, &out->lastCuePoint);
    manifest->tagRange(from, to, &out->firstTag, &out->lastTag);
    return true;
}

bool PeriodManagerStandIn::cuePoint(int32_t period, int32_t index,
                                    std::vector<std::pair<std::string, std::string>>* attributes, int64_t* time) {
    kernel::MutexLocker lock(&m_mutex);
    ManifestBase* manifest = manifestOfEntry(period);
    const AttributeTable* table = manifest != nullptr ? manifest->cueAt(index, time) : nullptr;
    if (table == nullptr) return false;
    attributes->clear();
    for (uint32_t k = 0; k < table->count(); ++k)
        if (table->keyAt(k) != nullptr && table->valueAt(k) != nullptr)
            attributes->emplace_back(text(*table->keyAt(k)), text(*table->valueAt(k)));
    return true;
}

bool PeriodManagerStandIn::subscribedTag(int32_t period, int32_t index, std::string* line, int64_t* time) {
    kernel::MutexLocker lock(&m_mutex);
    ManifestBase* manifest = manifestOfEntry(period);
    const SubscribedTagRecord* tag = manifest != nullptr ? manifest->tagAt(index, time) : nullptr;
    if (tag == nullptr) return false;
    *line = text(tag->line);
    return true;
}

bool PeriodManagerStandIn::subscribedTagAttributes(int32_t period, int32_t index,
                                                   std::vector<std::pair<std::string, std::string>>* attributes) {
    std::string line;
    int64_t time = 0;
    if (!subscribedTag(period, index, &line, &time)) return false;
    attributes->clear();
    const std::string_view all(line);
    const size_t colon = all.find(':');
    if (colon == std::string_view::npos) return true;
    std::string_view name;
    std::string_view value;
    for (int64_t p = int64_t(colon); p >= 0;) {
        p = HLSTagParser::nextAttribute(all, p, &name, &value);
        if (p < 0) break;
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        attributes->emplace_back(name, value);
    }
    return true;
}

}  // namespace mediasdk
