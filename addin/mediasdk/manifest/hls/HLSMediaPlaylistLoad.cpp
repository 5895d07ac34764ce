// Loading one media playlist into a profile, with failover to its backup URLs.
#include <chrono>

#include "mediasdk/kernel/StringBuilder.h"
#include "mediasdk/manifest/StreamSource.h"
#include "mediasdk/manifest/hls/HLSManifest.h"
#include "mediasdk/manifest/hls/HLSTagParser.h"

namespace mediasdk {

namespace {
constexpr int64_t kNanosPerSecond = 1000000000;
constexpr int32_t kManifestServerMultiplier = 3;

int64_t monotonicNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

kernel::UTF8String withServerParameters(const kernel::UTF8String& url, int32_t bufferLengthMs) {
    kernel::StringBuilder text(url);
    text.appendCString("&vebufferlength=");
    text.appendInt(bufferLengthMs / 1000);
    text.appendCString("&vemultiplier=");
    text.appendInt(kManifestServerMultiplier);
    kernel::UTF8String out;
    text.toString(&out);
    return out;
}
}  // namespace

void HLSManifest::fillDateTimes(HLSProfile* profile, int64_t* lastDate) {
    int64_t run = 0;
    uint32_t gapStart = 0;
    kernel::Array<HLSSegment*>& s = profile->segments;
    for (uint32_t i = 0; i < s.count(); ++i) {
        if (s[i]->dateTime != 0) {
            run = s[i]->dateTime;
            // Undated segments before it count back from its date.
            int64_t back = run;
            for (uint32_t j = i; j-- > gapStart;) {
                back -= s[j]->duration / kNanosPerSecond;
                if (s[j]->dateTime == 0) s[j]->dateTime = back;
            }
            gapStart = i;
        } else if (run >= 1 && i > 0) {
            s[i]->dateTime = s[i - 1]->dateTime + s[i - 1]->duration / kNanosPerSecond;
            run = s[i]->dateTime;
            gapStart = i;
        }
    }
    *lastDate = run;
}

int32_t HLSManifest::loadMediaPlaylist(HLSProfile* profile, bool allowFailover, int64_t mediaTime) {
    m_mediaTime = mediaTime;
    m_loadingProfile = profile;
    kernel::UTF8String url = profile->playlistURL;
    SettingsTable* settings = m_source->settingsTable();
    if (m_source->manifestServerEnabled() && settings != nullptr && settings->lookup("VelnorManifestServer", nullptr))
        url = withServerParameters(url, m_source->bufferLengthMs());

    PlaylistFetcher* fetcher = m_source->fileLoader();
    FetchResult fetched;
    const int32_t fetchStatus = fetcher != nullptr ? fetcher->fetchWhole(url, true, &fetched) : kStatusFileNotFound;
    if (fetchStatus == kStatusOperationAborted) {
        m_loadingProfile = nullptr;
        return kStatusOperationAborted;
    }
    const bool gotData = fetchStatus == kStatusSuccess;
    int32_t status = kStatusFileNotFound;
    if (gotData) {
        bool redirected = false;
        if (m_redirectBase && fetched.effectiveURL.length() != 0 &&
            kernel::UTF8String::compare(fetched.effectiveURL, url) != 0) {
            url = fetched.effectiveURL;
            redirected = true;
        }
        TraceSink* trace = fetcher->traceSink();
        const int64_t began = monotonicNow();
        void* const token = trace != nullptr ? trace->beginSpan("hls.parseManifest",
                                                                std::string(url.c_str(), size_t(url.length())), began)
                                             : nullptr;
        HLSTagParser parser(m_engine, this, fetched.data.data(), fetched.data.size(), m_source->subscribedTagConfig(),
                            m_settings.keepQuery);
        const kernel::UTF8String savedEffective = m_effectiveURL;
        if (m_effectiveURL.length() != 0 || redirected) m_effectiveURL = url;
        status = parser.parse(url, false, kRenditionNone);
        if (savedEffective.length() != 0) m_effectiveURL = savedEffective;
        m_source->setPrerollStart(parser.prerollStart());
        if (trace != nullptr) trace->endSpan(token, monotonicNow() - began);
    }
    const kernel::UTF8String trackId = trackIdentifier(url);
    NotificationSink* sink = m_source->notificationSink();
    bool removed = false;
    if (!gotData || status != kStatusSuccess) {
        if (sink != nullptr) sink->event(kStatusFileNotFound, trackId.c_str(), 0);
        if (allowFailover && profile->activeBackup == -1) {
            if (profile->backups.count() != 0) {
                const uint32_t backup = profile->backups[0];
                profile->backups.removeAt(0);
                if (backup < m_backupProfiles.count()) profile->playlistURL = m_backupProfiles[backup]->playlistURL;
                // What the failed text added must not stay in front of the backup's segments.
                profile->clear();
                return loadMediaPlaylist(profile, allowFailover, mediaTime);
            }
            if (profile->removable) removed = takeOutOfList(profile);
        }
    }
    if (!gotData) {
        if (profile->hostIndex >= 0 && uint32_t(profile->hostIndex) < m_hostStats.count())
            m_hostStats[uint32_t(profile->hostIndex)]->failures += m_hostStats[uint32_t(profile->hostIndex)]->penalty;
        dropProfile(profile, &removed, allowFailover, true);
        m_loadingProfile = nullptr;
        return kStatusFileNotFound;
    }
    if (status == kStatusSuccess) {
        const kernel::Array<HLSSegment*>& segments = profile->segments;
        if (segments.count() == 0 || segments[segments.count() - 1]->end() < segments[0]->start) {
            dropProfile(profile, &removed, allowFailover, true);
            m_loadingProfile = nullptr;
            return kStatusParseError;
        }
        profile->firstSequence = segments[0]->sequence;
        int64_t lastDate = 0;
        fillDateTimes(profile, &lastDate);
        profile->loaded = true;
        if (sink != nullptr) sink->dateTimeReport(trackId.c_str(), lastDate);
    } else if (!removed && allowFailover && profile->removable) {
        removed = takeOutOfList(profile);
    }
    m_loadingProfile = nullptr;
    if (removed && m_failedVariants == nullptr) {
        forget(profile);
        delete profile;
    }
    return status;
}

}  // namespace mediasdk
