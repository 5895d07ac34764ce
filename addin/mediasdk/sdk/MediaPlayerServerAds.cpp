// The tags a stream carries while it plays: ID3 tags announced as timed metadata, and the ad
// markers of server-inserted ads, which open and close breaks and ads for the application and
// the server-side ad tracker.
#include <cstdio>
#include <string>

#include "mediasdk/sdk/KSDKEventClasses.h"
#include "mediasdk/sdk/MediaPlayerCore.h"
#include "mediasdk/sdk/PlayerNotification.h"
#include "mediasdk/sdk/ServerAdTracker.h"
#include "mediasdk/sdk/TagDictionary.h"
#include "mediasdk/sdk/TimedMetadata.h"

namespace mediasdk {

namespace {

constexpr double kNsPerMs = 1000000.0;
// A byte value as large as a kernel array refuses is kept as an empty one.
constexpr size_t kLargestByteValue = 131072;
// How long after its stated end an ad still reports progress before it counts as over.
constexpr double kAdOverrun = 500.0;

using S = MediaPlayerStatus;

enum MarkerKind { kBreakOpen, kAdBegin, kAdEnd, kBreakClose, kOtherMarker };

MarkerKind markerKind(const std::string& type) {
    if (type == "PodBegin" || type == "PrerollPodBegin") return kBreakOpen;
    if (type == "AdBegin") return kAdBegin;
    if (type == "AdEnd") return kAdEnd;
    if (type == "PodEnd" || type == "PrerollPodEnd") return kBreakClose;
    return kOtherMarker;
}

kernel::UTF8String textOf(const std::string& s) { return kernel::UTF8String(s.size(), s.data()); }

}  // namespace

void KSDKMediaListener::onTimedMetadata(const TagDictionary& dictionary, int64_t timeNs) {
    if (m_background) return;
    m_core->onTimedMetadata(dictionary, timeNs);
}

void MediaPlayerCore::setServerAdTracker(ServerAdTracker* tracker) { m_ssaiTracker.store(tracker); }

void MediaPlayerCore::onTimedMetadata(const TagDictionary& dictionary, int64_t timeNs) {
    std::string type;
    if (dictionary.lookup("_dictionaryType", &type) && type == "ID3") {
        if (dictionary.count() == 0) return;
        SdkRef<Metadata> metadata = newNotificationMetadata();
        if (!metadata) return;
        for (size_t i = 0; i < dictionary.count(); ++i) {
            const TagDictionary::Entry& entry = dictionary.entry(i);
            auto* bytes = new KSDKByteArray;
            bytes->addRef();
            if (entry.bytes.size() < kLargestByteValue) {
                for (uint8_t b : entry.bytes)
                    if (!bytes->append(b)) break;
            }
            metadata->setByteArray(textOf(entry.name), bytes);
            bytes->release();
        }
        std::string id;
        if (!dictionary.lookup("ID", &id)) {
            char hashed[64];
            // The cue's whole millisecond: tags of one millisecond share their id.
            std::snprintf(hashed, sizeof hashed, "ID3%g", double(timeNs / int64_t(kNsPerMs)));
            char decimal[16];
            std::snprintf(decimal, sizeof decimal, "%u", kernel::UTF8String::fromCString(hashed).hash());
            id = decimal;
        }
        TimedMetadata* cue = TimedMetadata::create(
            TimedMetadata::kId3, textOf(id), kernel::UTF8String::fromCString("ID3"),
            kernel::UTF8String::fromCString(""), metadata.get(), double(timeNs / int64_t(kNsPerMs)));
        if (cue == nullptr) return;
        post(new TimedMetadataEvent(kTimedMetadataAvailable, m_owner, cue));
        cue->release();
    }
    std::string marker;
    if (!dictionary.lookup("TYPE", &marker)) return;
    const MarkerKind kind = markerKind(marker);
    if (kind == kOtherMarker) return;
    std::string id;
    (void)dictionary.lookup("ID", &id);
    applyMarker(kind, textOf(id), timeNs);
}

// Markers arrive on one delivering thread at a time; the tick on the event thread only reads the
// ad being played. The state is changed under serverAdLock and the tracker and the queue are
// called after it is let go.
void MediaPlayerCore::applyMarker(int32_t kind, const kernel::UTF8String& id, int64_t timeNs) {
    ServerAdTracker* tracker = m_ssaiTracker.load();
    // The position the marker was met at: the player's clock is the event thread's to read.
    if (tracker) tracker->setMarkerTime(double(timeNs) / kNsPerMs);
    SdkRef<AdBreak> adBreak;
    SdkRef<Ad> ended;
    switch (kind) {
    case kBreakOpen: {
        AdBreak* found = tracker ? tracker->adBreakFor(id) : nullptr;
        {
            kernel::MutexLocker lock(&m_trackingLock);
            m_inAdPod = true;
            m_currentAdBreak = holdReference(found);
            m_currentAd.reset();
        }
        if (found == nullptr) return;
        tracker->adBreakStarted(found);
        post(new AdBreakPlaybackEvent(kAdBreakStarted, m_owner, found));
        return;
    }
    case kAdBegin: {
        {
            kernel::MutexLocker lock(&m_trackingLock);
            if (!m_inAdPod || !m_currentAdBreak) return;
            adBreak = m_currentAdBreak;
            ended = m_currentAd;
            m_currentAd.reset();
        }
        if (ended) endServerAd(adBreak.get(), ended.get());
        Ad* found = tracker ? tracker->adFor(id) : nullptr;
        {
            kernel::MutexLocker lock(&m_trackingLock);
            m_lastMarkerTime = timeNs;
            m_currentAd = holdReference(found);
            if (found) {
                m_serverAdActive = true;
                m_serverAdBreak = adBreak;
                m_serverAd = m_currentAd;
                m_serverAdStart = double(timeNs);
            }
        }
        if (found == nullptr) return;
        tracker->adStarted(adBreak.get(), found);
        post(new AdPlaybackEvent(kAdStarted, m_owner, adBreak.get(), found, 0.0f, 0.0f, 0.0));
        return;
    }
    case kAdEnd:
    case kBreakClose: {
        {
            kernel::MutexLocker lock(&m_trackingLock);
            if (!m_inAdPod || !m_currentAdBreak) return;
            adBreak = m_currentAdBreak;
            ended = m_currentAd;
            m_currentAd.reset();
            if (kind == kBreakClose) {
                m_inAdPod = false;
                m_currentAdBreak.reset();
            }
        }
        if (ended) endServerAd(adBreak.get(), ended.get());
        if (kind != kBreakClose) return;
        if (tracker) tracker->adBreakCompleted(adBreak.get());
        post(new AdBreakPlaybackEvent(kAdBreakCompleted, m_owner, adBreak.get()));
        return;
    }
    default: return;
    }
}

void MediaPlayerCore::endServerAd(AdBreak* adBreak, Ad* ad) {
    {
        // A completed ad reports no more progress.
        kernel::MutexLocker lock(&m_trackingLock);
        if (m_serverAd.get() == ad) {
            m_serverAdActive = false;
            m_serverAd.reset();
            m_serverAdBreak.reset();
        }
    }
    if (ServerAdTracker* tracker = m_ssaiTracker.load()) tracker->adCompleted(adBreak, ad);
    post(new AdPlaybackEvent(kAdCompleted, m_owner, adBreak, ad, 100.0f, m_rate.load(), 0.0));
}

void MediaPlayerCore::reportServerAdProgress(double t) {
    SdkRef<AdBreak> adBreak;
    SdkRef<Ad> ad;
    double start = 0.0;
    {
        kernel::MutexLocker lock(&m_trackingLock);
        if (!m_serverAdActive || !m_serverAdBreak || !m_serverAd) return;
        adBreak = m_serverAdBreak;
        ad = m_serverAd;
        start = m_serverAdStart;
    }
    const double elapsed = t - start * 1e-6;
    if (elapsed < 0.0) return;
    const double duration = ad->duration();
    if (elapsed >= duration + kAdOverrun) {
        kernel::MutexLocker lock(&m_trackingLock);
        if (m_serverAd.get() == ad.get()) m_serverAdActive = false;
        return;
    }
    const double percent = duration > 0.0 ? elapsed / duration * 100.0 : 0.0;
    const S s = m_status.load();
    const float rate = threadCheck() != kSDKSuccess          ? 17.0f
                       : (s == S::ERROR || s == S::RELEASED) ? -32767.0f
                                                             : m_rate.load();
    post(new AdPlaybackEvent(kAdProgress, m_owner, adBreak.get(), ad.get(), float(percent), rate, elapsed));
    if (ServerAdTracker* tracker = m_ssaiTracker.load()) tracker->adProgress(ad.get(), percent);
}

void MediaPlayerCore::clearServerAdState() {
    kernel::MutexLocker lock(&m_trackingLock);
    m_inAdPod = false;
    m_currentAdBreak.reset();
    m_currentAd.reset();
    m_lastMarkerTime = 0;
    m_serverAdActive = false;
    m_serverAdBreak.reset();
    m_serverAd.reset();
    m_serverAdStart = 0.0;
}

}  // namespace mediasdk
