#include "mediasdk/sdk/StreamerTimelineSource.h"

#include "mediasdk/sdk/AdObjects.h"
#include "mediasdk/sdk/KSDKEventClasses.h"
#include "mediasdk/sdk/MediaPlayerCore.h"
#include "mediasdk/sdk/TimelineOperationQueue.h"
#include "mediasdk/streaming/HTTPStreamer.h"

namespace mediasdk {

namespace {

constexpr double kNanosPerMs = 1'000'000.0;
constexpr int32_t kNoTimelineResult = 17;

PeriodManager* managerOf(const MediaPlayerCore* core) {
    HTTPStreamer* source = core != nullptr ? core->source() : nullptr;
    PeriodManager* manager = nullptr;
    if (source == nullptr || source->getPeriodManager(&manager) != kSuccess) return nullptr;
    return manager;
}

std::string textOf(const kernel::UTF8String& s) { return s.isNull() ? std::string() : std::string(s.c_str()); }

bool endsWith(const std::string& s, const char* suffix) {
    const std::string tail(suffix);
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The load kind of an ad's media: its resource type, else its file name.
int32_t manifestKindOf(const MediaResource& resource) {
    const std::string url = textOf(resource.url);
    const std::string path = url.substr(0, url.find('?'));
    switch (MediaResourceType(resource.type)) {
    case MediaResourceType::HLS: return 3;
    case MediaResourceType::DASH: return 5;
    case MediaResourceType::ISOBMFF: return 4;
    default: break;
    }
    if (endsWith(path, ".m3u8")) return 3;
    if (endsWith(path, ".mpd")) return 5;
    if (endsWith(path, ".mp4")) return 4;
    return 0;
}

}  // namespace

PeriodManager* StreamerTimelineSource::periodManager() const { return managerOf(m_core); }

void StreamerTimelineSource::setTriggerPosition(int64_t nanoseconds) {
    if (HTTPStreamer* source = m_core->source(); source != nullptr) source->setTriggerPosition(nanoseconds);
}

bool StreamerTimelineSource::streamerPosition(int64_t* milliseconds) {
    PeriodManager* manager = periodManager();
    if (manager == nullptr) return false;
    *milliseconds = manager->getStreamerPosition();
    return true;
}

bool StreamerTimelineSource::isLive() const {
    PeriodManager* manager = periodManager();
    return manager != nullptr && manager->isLive();
}

std::vector<SourcePeriod> StreamerTimelineSource::periods() const {
    std::vector<SourcePeriod> out;
    PeriodManager* manager = periodManager();
    if (manager == nullptr) return out;
    for (const PeriodManager::TimelinePeriod& p : manager->timelinePeriods()) {
        SourcePeriod s;
        s.index = p.index;
        s.userData = p.userData;
        s.localStart = double(p.localStart) / kNanosPerMs;
        s.virtualStart = double(p.virtualStart) / kNanosPerMs;
        s.duration = double(p.duration) / kNanosPerMs;
        out.push_back(s);
    }
    return out;
}

int32_t StreamerTimelineSource::insertByLocalTime(int32_t period, int64_t localTime, int32_t manifest, int32_t userData,
                                                  int64_t replaceDuration, int32_t* inserted) {
    *inserted = -1;
    PeriodManager* manager = periodManager();
    if (manager == nullptr) return kNoTimelineResult;
    return manager->insertByLocalTime(period, localTime, manifest, userData, replaceDuration, inserted);
}

int32_t StreamerTimelineSource::removeByLocalTime(int32_t period, int64_t begin, int64_t end, bool flag) {
    PeriodManager* manager = periodManager();
    if (manager == nullptr) return kNoTimelineResult;
    return manager->removeByLocalTime(period, begin, end, flag);
}

int32_t StreamerTimelineSource::removeByVirtualTime(int64_t begin, int64_t end, bool first, bool second) {
    PeriodManager* manager = periodManager();
    if (manager == nullptr) return kNoTimelineResult;
    return manager->removeByVirtualTime(begin, end, first, second);
}

int32_t StreamerTimelineSource::setPauseAtPeriodEnd(int32_t period, int32_t userData) {
    HTTPStreamer* source = m_core->source();
    return source != nullptr ? source->setPauseAtPeriodEnd(period, userData) : kNoTimelineResult;
}

int32_t StreamerTimelineSource::clearPauseAtPeriodEnd(int32_t period) {
    HTTPStreamer* source = m_core->source();
    return source != nullptr ? source->clearPauseAtPeriodEnd(period) : kNoTimelineResult;
}

void StreamerTimelineSource::timelineEvent(int32_t type, double) {
    // The player hears when the queue runs empty and when the reservations change; the queue's
    // other events (placements done or failed, removals) stay inside.
    switch (type) {
    case Timeline::kEventTimelineUpdated: m_core->postTimelineUpdated(); break;
    case TimelineOperationQueue::kEventQueueEmpty: m_core->postInternal(new KSDKEvent(type, m_core->owner())); break;
    case Timeline::kEventReservationsChanged:
        if (Timeline* timeline = m_core->timeline())
            m_core->postInternal(new TimelineEvent(type, m_core->owner(), timeline));
        break;
    default: break;
    }
}

bool PlaybackRangeItem::range(TimeRange* out) { return m_core->playbackRange(out) == kSDKSuccess; }

PeriodManager* AdAssetLoader::periodManager() const { return managerOf(m_core); }

int32_t AdAssetLoader::resolve(AdBreak* adBreak) {
    PeriodManager* manager = periodManager();
    if (manager == nullptr) return kSDKIllegalState;
    if (adBreak == nullptr || adBreak->ads() == nullptr) return kSDKInvalidArgument;
    // A new load of the source made a new period manager: the old handles mean nothing to it.
    if (manager != m_loadedInto) m_handles.clear(), m_loadedInto = manager;
    int32_t loaded = 0;
    const AdList& ads = *adBreak->ads();
    for (uint32_t i = 0; i < ads.count(); ++i) {
        const Ad* ad = ads[i];
        if (ad == nullptr || ad->isVPAIDAd() || ad->isCustomAd()) continue;
        const MediaResource& resource = ad->primaryAsset().resource;
        const std::string url = textOf(resource.url);
        if (m_handles.count(url) != 0) {
            ++loaded;
            continue;
        }
        int32_t handle = -1;
        const int32_t kind = manifestKindOf(resource);
        if (kind == 0 || manager->loadManifest(kind, url, &handle) != kSuccess) continue;
        m_handles[url] = handle;
        ++loaded;
    }
    if (loaded == 0) return kSDKDataNotAvailable;
    m_timeline->adsLoaded();
    return kSDKSuccess;
}

int32_t AdAssetLoader::lookup(const Ad* ad, int32_t* manifest, double* durationMs) {
    *manifest = -1;
    *durationMs = 0.0;
    PeriodManager* manager = periodManager();
    if (ad == nullptr || manager == nullptr || manager != m_loadedInto) return kSDKDataNotAvailable;
    const auto found = m_handles.find(textOf(ad->primaryAsset().resource.url));
    if (found == m_handles.end()) return kSDKDataNotAvailable;
    int64_t duration = 0;
    if (!manager->manifestDuration(found->second, &duration)) return kSDKDataNotAvailable;
    *manifest = found->second;
    *durationMs = double(duration) / kNanosPerMs;
    return kSDKSuccess;
}

}  // namespace mediasdk
