// The first load of a presentation: the master (or single media) playlist, the profile order,
// the first profile's playlist and the first period.
#include <algorithm>
#include <chrono>
#include <unordered_map>
#include <vector>

#include "mediasdk/manifest/StreamProfile.h"
#include "mediasdk/manifest/StreamSource.h"
#include "mediasdk/manifest/hls/HLSManifest.h"
#include "mediasdk/manifest/hls/HLSPeriod.h"
#include "mediasdk/manifest/hls/HLSTagParser.h"

namespace mediasdk {

namespace {
int64_t monotonicNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

void HLSManifest::removeSupersededProfile() {
    if (m_profiles.count() == 0 || !m_profiles[0]->superseded) return;
    ensureListIndexes();
    HLSProfile* implicit = m_profiles[0];
    forget(implicit);
    m_profiles.removeAt(0);
    for (uint32_t i = 0; i < m_profiles.count(); ++i) m_profiles[i]->listIndex = i;
    // Backups name their primary by its place in the list.
    for (uint32_t b = 0; b < m_backupProfiles.count(); ++b)
        if (m_backupProfiles[b]->listIndex > 0) --m_backupProfiles[b]->listIndex;
    delete implicit;
}

int32_t HLSManifest::chooseProfile(ProfileSelector* selector) {
    if (selector == nullptr) return 0;
    kernel::Array<StreamProfile*> list(m_profiles.count());
    for (uint32_t i = 0; i < m_profiles.count(); ++i) (void)list.append(m_profiles[i]);
    const int32_t t = selector->choose(list.data(), list.count(), 0);
    return t < 0 || uint32_t(t) >= m_profiles.count() ? (t < 0 ? 0 : int32_t(m_profiles.count() - 1)) : t;
}

// Loads the playlist of the profile at *chosen, and while that fails the one chosen from the
// profiles left, until one loads or the load is aborted; false when none is left. The failed ones
// leave the list together at the end: taking each out as it fails would move and renumber the
// list once per variant.
bool HLSManifest::loadFirstVariant(ProfileSelector* selector, int32_t* chosen, int32_t* loaded) {
    ensureListIndexes();
    std::vector<HLSProfile*> failed;
    std::vector<uint8_t> gone(m_profiles.count(), 0);
    std::vector<uint32_t> left;  // places in m_profiles of the profiles still to try
    uint32_t at = uint32_t(*chosen);
    bool found = false;
    m_failedVariants = &failed;
    for (;;) {
        const size_t failedBefore = failed.size();
        *loaded = loadMediaPlaylist(m_profiles[at], true, 0);
        found = *loaded == kStatusOperationAborted || *loaded == kStatusSuccess;
        if (found) break;
        if (failed.size() != failedBefore) gone[at] = 1;
        left.clear();
        for (uint32_t i = selector == nullptr ? at : 0; i < m_profiles.count(); ++i) {
            if (gone[i] != 0) continue;
            left.push_back(i);
            if (selector == nullptr) break;  // the first one left is chosen
        }
        if (left.empty()) break;
        // As the ordering step does after a profile was taken out of a list that is not empty.
        if (selector != nullptr && failed.size() != failedBefore) selector->profilesChanged();
        if (selector == nullptr) {
            at = left[0];
            continue;
        }
        std::vector<StreamProfile*> list;
        list.reserve(left.size());
        for (const uint32_t i : left) list.push_back(m_profiles[i]);
        const int32_t t = selector->choose(list.data(), int32_t(list.size()), 0);
        at = left[t < 0 ? 0 : std::min(size_t(t), left.size() - 1)];
    }
    m_failedVariants = nullptr;
    const HLSProfile* profile = m_profiles[at];
    dropFailedVariants(failed);
    if (!found) return false;
    ensureListIndexes();
    *chosen = int32_t(profile->listIndex);
    return true;
}

void HLSManifest::dropFailedVariants(std::vector<HLSProfile*>& failed) {
    if (failed.empty()) return;
    std::unordered_map<const HLSProfile*, bool> isFailed;
    for (const HLSProfile* f : failed) isFailed[f] = true;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < m_profiles.count(); ++i)
        if (isFailed.find(m_profiles[i]) == isFailed.end()) m_profiles[kept++] = m_profiles[i];
    while (m_profiles.count() > kept) m_profiles.removeAt(m_profiles.count() - 1);
    // The selector heard of each as it failed; only the places are renumbered.
    m_indexStale[0] = true;
    for (HLSProfile* f : failed) {
        forget(f);
        delete f;
    }
    failed.clear();
}

int32_t HLSManifest::parseManifest(ProfileSelector* selector, bool allowCache, FetchResult* preloaded,
                                   kernel::UTF8String* errorText, int64_t tag) {
    PlaylistFetcher* fetcher = m_source->fileLoader();
    FetchResult own;
    int32_t loadStatus = kStatusSuccess;
    FetchResult* fetched = preloaded;
    if (fetched == nullptr) {
        fetched = &own;
        loadStatus = fetcher != nullptr ? fetcher->fetchWhole(m_manifestURL, allowCache, &own) : kStatusFileNotFound;
    }
    m_entityTag = fetched->entityTag;
    m_lastModified = fetched->lastModified;
    if (loadStatus != kStatusSuccess) {
        if (errorText != nullptr) *errorText = fetched->errorBody;
        return loadStatus;
    }
    if (m_redirectBase && fetched->effectiveURL.length() != 0 &&
        kernel::UTF8String::compare(fetched->effectiveURL, m_manifestURL) != 0)
        m_effectiveURL = fetched->effectiveURL;
    if (errorText != nullptr)
        *errorText = kernel::UTF8String(fetched->data.size(), reinterpret_cast<const char*>(fetched->data.data()));

    TraceSink* trace = fetcher != nullptr ? fetcher->traceSink() : nullptr;
    const int64_t began = monotonicNow();
    void* const token =
        trace != nullptr ? trace->beginSpan("hls.parseManifest",
                                            std::string(m_manifestURL.c_str(), size_t(m_manifestURL.length())), began)
                         : nullptr;
    int32_t status;
    {
        HLSTagParser parser(m_engine, this, fetched->data.data(), fetched->data.size(), m_source->subscribedTagConfig(),
                            m_settings.keepQuery);
        const bool useEffective = m_redirectBase && m_effectiveURL.length() != 0;
        m_indexingVariants = true;
        m_indexedProfiles = UINT32_MAX;
        status = parser.parse(useEffective ? m_effectiveURL : m_manifestURL, true, kRenditionNone);
        m_indexingVariants = false;
        m_primariesByStream.clear();
        m_source->setPrerollStart(parser.prerollStart());
    }
    if (trace != nullptr) trace->endSpan(token, monotonicNow() - began);
    m_loadingProfile = nullptr;
    removeSupersededProfile();
    fetched->data.clear();

    if (status != kStatusSuccess) return status;
    if (m_profiles.count() == 0) return kStatusParseError;
    orderProfiles(selector);
    if (m_profiles.count() == 0) return kStatusNoPlayableProfile;
    int32_t t = chooseProfile(selector);
    HLSProfile* p = m_profiles[uint32_t(t)];
    int32_t loaded = kStatusSuccess;
    if (p->loaded) {
        if (p->segments.count() == 0) return kStatusSuccess;
        p->firstSequence = p->segments[0]->sequence;
        // A media playlist given as the manifest gets its dates as a loaded one does.
        int64_t lastDate = 0;
        fillDateTimes(p, &lastDate);
        if (NotificationSink* sink = m_source->notificationSink())
            sink->dateTimeReport(trackIdentifier(p->playlistURL).c_str(), lastDate);
    } else {
        if (!loadFirstVariant(selector, &t, &loaded)) return kStatusNoPlayableProfile;
        p = m_profiles[uint32_t(t)];
    }
    ensureListIndexes();
    // An aborted load leaves nothing to play.
    if (loaded == kStatusOperationAborted && !p->loaded) return kStatusOperationAborted;
    m_currentProfile = p;
    m_segments = &p->segments;
    m_defaultTargetDuration = int32_t(p->targetDuration);
    if (p->segments.count() == 0) return kStatusParseError;
    buildTrackLists(uint32_t(t));
    selectDefaultRenditions();

    auto* period = new HLSPeriod(this, tag);
    if (period->duration <= 0) {
        delete period;
        return kStatusParseError;
    }
    delete m_period;
    m_period = period;
    return loaded;
}

}  // namespace mediasdk
