#include "mediasdk/manifest/hls/HLSManifest.h"

#include <cstring>
#include <string_view>

#include "mediasdk/engine/CodecIds.h"
#include "mediasdk/kernel/StringBuilder.h"
#include "mediasdk/manifest/AttributeTable.h"
#include "mediasdk/manifest/ManifestURL.h"
#include "mediasdk/manifest/StreamSource.h"
#include "mediasdk/manifest/hls/HLSPeriod.h"

namespace mediasdk {

namespace {
template <typename T>
void deleteAll(kernel::Array<T*>& list) {
    for (uint32_t i = 0; i < list.count(); ++i) delete list[i];
    list.clear();
}

kernel::UTF8String* copyOf(const kernel::UTF8String& s) { return new kernel::UTF8String(s); }

// The first index whose record's time lies in [from, to], then the run up to `to`.
template <typename Records>
void timeRange(const Records& records, int32_t dropped, int64_t from, int64_t to, int32_t* first, int32_t* last) {
    *first = -1;
    *last = -2;
    for (uint32_t i = 0; i < records.count(); ++i) {
        if (records[i].time < from || records[i].time > to) continue;
        *first = *last = int32_t(i) + dropped;
        for (uint32_t j = i + 1; j < records.count() && records[j].time <= to; ++j) ++*last;
        return;
    }
}
}  // namespace

int32_t hlsAudioCodecId(const char* codecs) {
    const std::string_view c(codecs != nullptr ? codecs : "");
    const auto has = [&](const char* s) { return c.find(s) != std::string_view::npos; };
    if (has("mp4a")) return kAudioCodecAAC;
    if (has("eac-3") || has("ec-3") || has("eac3") || has("ec3")) return kAudioCodecEAC3;
    if (has("ac-3") || has("ac3")) return kAudioCodecAC3;
    return kAudioCodecAAC;
}

int32_t hlsVideoCodecId(const char* codecs) {
    const std::string_view c(codecs != nullptr ? codecs : "");
    const auto has = [&](const char* s) { return c.find(s) != std::string_view::npos; };
    if (has("avc1") || has("avc3")) return kCodecH264;
    if (has("hvc1") || has("hev1")) return kCodecHEVC;
    return kNoCodec;
}

HLSManifest::HLSManifest(const kernel::UTF8String& url, MediaEngine* engine, StreamSource* source, bool redirectBase,
                         const ManifestSettings* settings)
    : ManifestBase(url, engine, source, redirectBase, settings) {}

HLSManifest::~HLSManifest() {
    delete m_period;
    deleteAll(m_profiles);
    deleteAll(m_iframeProfiles);
    deleteAll(m_backupProfiles);
    m_mediaGroups.clear();
    deleteAll(m_hostStats);
    if (m_subtitleManifest != nullptr) m_subtitleManifest->releaseRef();
}

const HLSSegment* HLSManifest::firstSegment() const {
    return m_segments != nullptr && m_segments->count() != 0 ? (*m_segments)[0] : nullptr;
}

int64_t HLSManifest::duration() { return lastSegmentEnd(); }

int64_t HLSManifest::firstSegmentStart() {
    const HLSSegment* first = firstSegment();
    return m_currentProfile != nullptr && first != nullptr ? first->start : 0;
}

int64_t HLSManifest::lastSegmentEnd() {
    if (m_segments == nullptr || m_segments->count() == 0) return 0;
    return (*m_segments)[m_segments->count() - 1]->end();
}

void HLSManifest::cueRange(int64_t from, int64_t to, int32_t* first, int32_t* last) {
    if (m_currentProfile != nullptr)
        timeRange(m_currentProfile->cues, m_currentProfile->droppedCues, from, to, first, last);
}

AttributeTable* HLSManifest::cueAt(int32_t index, int64_t* time) {
    if (m_currentProfile == nullptr) return nullptr;
    const int64_t i = int64_t(index) - m_currentProfile->droppedCues;
    if (i < 0 || i >= int64_t(m_currentProfile->cues.count())) return nullptr;
    if (time != nullptr) *time = m_currentProfile->cues[uint32_t(i)].time;
    return m_currentProfile->cues[uint32_t(i)].attributes;
}

void HLSManifest::tagRange(int64_t from, int64_t to, int32_t* first, int32_t* last) {
    if (m_currentProfile != nullptr)
        timeRange(m_currentProfile->subscribedTags, m_currentProfile->droppedTags, from, to, first, last);
}

const HLSSubscribedTag* HLSManifest::tagAt(int32_t index, int64_t* time) {
    if (m_currentProfile == nullptr) return nullptr;
    const int64_t i = int64_t(index) - m_currentProfile->droppedTags;
    if (i < 0 || i >= int64_t(m_currentProfile->subscribedTags.count())) return nullptr;
    if (time != nullptr) *time = m_currentProfile->subscribedTags[uint32_t(i)].time;
    return &m_currentProfile->subscribedTags[uint32_t(i)];
}

void HLSManifest::releasePeriods() {
    delete m_period;
    m_period = nullptr;
}

int32_t HLSManifest::insertPeriodsAt(uint32_t index, PeriodArray* periods) {
    auto* period = new HLSPeriod(this, 0);
    if (!periods->insertAt(index, period)) {
        delete period;
        return kStatusInvalidParameter;
    }
    return kStatusSuccess;
}

int32_t HLSManifest::appendPeriodsTo(PeriodArray* periods) {
    if (m_period != nullptr && !periods->append(m_period)) return kStatusInvalidParameter;
    return kStatusSuccess;
}

bool HLSManifest::hasAudioGroup() {
    if (m_profiles.count() == 0) return false;
    for (uint32_t i = 0; i < m_mediaGroups.count(); ++i)
        if (kernel::UTF8String::compare(m_mediaGroups[i].groupId, m_profiles[0]->audioGroup) == 0) return true;
    return false;
}

int32_t HLSManifest::hostIndexFor(const kernel::UTF8String& host) {
    for (uint32_t i = 0; i < m_hostStats.count(); ++i)
        if (host.indexOf(m_hostStats[i]->host, 0) != kernel::kNotFound) return int32_t(i);
    auto* stats = new HLSHostStats{host, 0, 5};
    if (!m_hostStats.append(stats)) {
        delete stats;
        return -1;
    }
    return int32_t(m_hostStats.count() - 1);
}

kernel::UTF8String HLSManifest::trackIdentifier(const kernel::UTF8String& url) const {
    kernel::StringBuilder text;
    text.appendCString("url::=");
    text.appendBytes(url.c_str(), uint64_t(url.length()));
    text.appendCString(",periodIndex::=");
    text.appendInt(m_source != nullptr ? m_source->periodIndex() : 0);
    kernel::UTF8String out;
    text.toString(&out);
    return out;
}

int32_t HLSManifest::listResources(kernel::Array<ResourceList*>* out) {
    auto* list = new ResourceList();
    const uint64_t slash = m_manifestURL.lastIndexOfCodePoint('/', UINT64_MAX);
    list->baseFolder = slash == kernel::kNotFound ? m_manifestURL
                                                  : kernel::UTF8String::substring(uint64_t(m_manifestURL.length()),
                                                                                  m_manifestURL.data(), 0, slash);
    const auto add = [&](const kernel::UTF8String& url) {
        kernel::UTF8String* copy = copyOf(url);
        if (!list->urls.append(copy)) delete copy;
    };
    // A profile's playlist and its segments (and, for I-frame streams, its init sections); false
    // ends the listing.
    const auto addProfile = [&](HLSProfile* profile, bool withInits, int32_t* status) {
        if (!profile->loaded) {
            const int32_t loaded = loadMediaPlaylist(profile, true, 0);
            if (loaded == kStatusFileNotFound) return true;
            if (loaded != kStatusSuccess) {
                *status = loaded;
                return false;
            }
        }
        add(profile->playlistURL);
        for (uint32_t i = 0; i < profile->segments.count(); ++i) add(profile->segments[i]->resolvedURI());
        if (withInits) {
            const kernel::UTF8String& base = m_effectiveURL.length() != 0 ? m_effectiveURL : profile->playlistURL;
            for (uint32_t i = 0; i < profile->initSections.count(); ++i)
                add(resolvePlaylistURL(profile->initSections[i]->uri, base, m_settings.keepQuery));
        }
        return true;
    };
    add(m_manifestURL);
    int32_t status = kStatusSuccess;
    bool going = true;
    // A failed load may drop the profile, so walk by index over what remains.
    for (uint32_t i = 0; going && i < m_profiles.count(); ++i) {
        HLSProfile* profile = m_profiles[i];
        const uint32_t before = m_profiles.count();
        going = addProfile(profile, false, &status);
        if (m_profiles.count() < before) --i;
    }
    for (uint32_t i = 0; going && i < m_mediaGroups.count(); ++i) {
        const int32_t loaded = loadRendition(&m_mediaGroups[i], list, out);
        if (loaded != kStatusSuccess && loaded != kStatusFileNotFound) {
            status = loaded;
            going = false;
        }
    }
    for (uint32_t i = 0; going && i < m_iframeProfiles.count(); ++i) {
        const uint32_t before = m_iframeProfiles.count();
        going = addProfile(m_iframeProfiles[i], true, &status);
        if (m_iframeProfiles.count() < before) --i;
    }
    if (!out->append(list)) delete list;
    return status;
}

}  // namespace mediasdk
