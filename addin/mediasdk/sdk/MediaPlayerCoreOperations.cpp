// Further operations of a player core: the rate an application selects, suspension and restore
// with the calls kept meanwhile, the view, the local time and settings by name.
#include "mediasdk/engine/CountedObject.h"
#include "mediasdk/engine/MediaEngine.h"
#include "mediasdk/playback/Presenter.h"
#include "mediasdk/sdk/AdPlaybackTracker.h"
#include "mediasdk/sdk/KSDKEventClasses.h"
#include "mediasdk/sdk/MediaPlayerCore.h"
#include "mediasdk/sdk/MediaPlayerItem.h"
#include "mediasdk/sdk/PlaybackMetrics.h"
#include "mediasdk/streaming/HTTPStreamer.h"

namespace mediasdk {

namespace {

using S = MediaPlayerStatus;

constexpr double kNoValue = -32767.0;
constexpr double kNsPerMs = 1000000.0;

}  // namespace

bool MediaPlayerCore::deferred(std::function<int32_t()> call) {
    if (m_status.load() != S::SUSPENDED) return false;
    auto* operation = new DeferredOperation(std::move(call));
    m_deferredOperations.push_back(holdReference(operation));
    return true;
}

int32_t MediaPlayerCore::setRate(float rate) {
    if (const int32_t check = threadCheck(); check != kSDKSuccess) return check;
    const S s = m_status.load();
    if (s != S::PREPARED && s != S::PLAYING && s != S::PAUSED && s != S::COMPLETED) return kSDKIllegalState;
    if (s == S::COMPLETED && rate > 0.0f) return kSDKIllegalState;
    if (m_presenter == nullptr) return kSDKIllegalState;
    if (m_item && delaysAdLoading() && !m_adsResolved) return kSDKLazyAdResolutionInProgress;
    // Inside an ad, streamed by the client or by the server, only play and pause.
    if (rate != 0.0f && rate != 1.0f) {
        bool inAd = m_adPlaybackTracker && m_adPlaybackTracker->isInAd();
        {
            kernel::MutexLocker lock(&m_trackingLock);
            inAd = inAd || m_serverAdActive;
        }
        if (inAd) return kSDKUnsupportedOperation;
    }
    if (rate == 0.0f) {
        startTimeTimer();
        setStatus(S::PAUSED, nullptr);
    } else if (rate == 1.0f) {
        startTimeTimer();
        setStatus(S::PLAYING, nullptr);
    }
    return applyRate(rate);
}

double MediaPlayerCore::getCurrentTimeUpdateInterval() {
    if (threadCheck() != kSDKSuccess) return 17.0;
    const S s = m_status.load();
    if (s == S::ERROR || s == S::RELEASED) return kNoValue;
    return m_currentTimeUpdateInterval;
}

int32_t MediaPlayerCore::setCurrentTimeUpdateInterval(double) {
    if (const int32_t check = threadCheck(); check != kSDKSuccess) return check;
    const S s = m_status.load();
    if (s == S::ERROR || s == S::RELEASED || s == S::SUSPENDED) return kSDKIllegalState;
    return kSDKUnsupportedFeature;
}

int32_t MediaPlayerCore::suspend() {
    if (const int32_t check = threadCheck(); check != kSDKSuccess) return check;
    const S s = m_status.load();
    if (s == S::ERROR || s == S::RELEASED) return kSDKIllegalState;
    if (s == S::SUSPENDED) return kSDKSuccess;
    if (s == S::PLAYING || s == S::SEEKING) pause();
    if (m_presenter) m_presenter->suspend();
    stopTimeTimer();
    m_statusBeforeSuspend = s;
    return setStatus(S::SUSPENDED, nullptr);
}

int32_t MediaPlayerCore::restore() {
    if (const int32_t check = threadCheck(); check != kSDKSuccess) return check;
    if (m_status.load() != S::SUSPENDED) return kSDKIllegalState;
    if (m_presenter) m_presenter->restore();
    const S before = m_statusBeforeSuspend;
    const S next = before == S::PLAYING || before == S::PAUSED || before == S::SEEKING || before == S::SUSPENDED
                       ? S::PAUSED
                       : before;
    setStatus(next, nullptr);
    // Replayed in arrival order; a replayed call that suspends again keeps its own new entries.
    std::vector<SdkRef<DeferredOperation>> replay;
    replay.swap(m_deferredOperations);
    for (const SdkRef<DeferredOperation>& operation : replay) operation->invoke();
    replay.clear();
    startTimeTimer();
    return kSDKSuccess;
}

double MediaPlayerCore::getLocalTime() {
    if (threadCheck() != kSDKSuccess) return 17.0;
    const S s = m_status.load();
    if (s == S::ERROR || s == S::RELEASED) return kNoValue;
    if (m_presenter == nullptr) return 0.0;
    const double local = localTimeAt(currentTime());
    return local == -1.0 ? 0.0 : local;
}

double MediaPlayerCore::localTimeAt(double time) {
    if (m_item == nullptr) return -1.0;
    if (isLive()) return time;
    PeriodManager* manager = nullptr;
    if (m_source == nullptr || m_source->getPeriodManager(&manager) != kSuccess || manager == nullptr) return -1.0;
    const std::vector<PeriodManager::TimelinePeriod> periods = manager->timelinePeriods();
    if (periods.empty()) return -1.0;
    const bool cues = m_config && m_config->adSignalingMode == int32_t(AdSignalingMode::MANIFEST_CUES);
    // The main content's local clock stands still through an inserted ad: its time there is
    // where the content before it ended.
    double contentEnd = 0.0;
    for (size_t i = 0; i < periods.size(); ++i) {
        const PeriodManager::TimelinePeriod& p = periods[i];
        const bool content = p.userData == m_resourceId;
        if (content) contentEnd = double(p.localStart + p.duration) / kNsPerMs;
        const double start = double(p.virtualStart) / kNsPerMs;
        const bool hit = start <= time && time <= start + double(p.duration) / kNsPerMs;
        if (!hit && i + 1 < periods.size()) continue;
        if (content) return time - start + double(p.localStart) / kNsPerMs;
        return cues ? time : contentEnd;
    }
    return -1.0;
}

void MediaPlayerCore::setView(const MediaPlayerView& view) {
    if (view.holder != nullptr) view.holder->addRef();
    dropView();
    m_view = view;
    m_hasView = true;
}

void MediaPlayerCore::dropView() {
    CountedObject* holder = m_hasView ? m_view.holder : nullptr;
    m_hasView = false;
    m_view = MediaPlayerView();
    if (holder != nullptr) holder->release();
}

int32_t MediaPlayerCore::setViewChecked(const MediaPlayerView* view) {
    if (const int32_t check = threadCheck(); check != kSDKSuccess) return check;
    const S s = m_status.load();
    if (s == S::ERROR || s == S::RELEASED || s == S::SUSPENDED) return kSDKIllegalState;
    if (view == nullptr) {
        // Pictures and sound stop going to the dropped view's outputs before its holder may go.
        if (m_hasView && m_view.holder != nullptr) {
            if (m_externalVideoSink != nullptr && !m_sinkFromRenderer && m_externalVideoSink == m_view.object) {
                if (m_presenter) m_presenter->setVideoOutput(nullptr);
                m_externalVideoSink = nullptr;
            }
            if (m_audioOutput != nullptr && !m_audioOwned && m_audioOutput == m_view.audio) {
                if (m_presenter) m_presenter->setAudioOutput(nullptr);
                m_audioOutput = nullptr;
            }
        }
        dropView();
        return kSDKInvalidArgument;
    }
    setView(*view);
    if (view->kind == MediaPlayerView::kExternalSinkKind && view->object) {
        m_externalVideoSink = view->object;
        if (view->audio) m_audioOutput = view->audio;
        if (m_presenter) {
            m_presenter->setVideoOutput(m_externalVideoSink);
            if (m_audioOutput) m_presenter->setAudioOutput(m_audioOutput);
        }
    }
    return kSDKSuccess;
}

int32_t MediaPlayerCore::notifyClick() {
    // The tracker of client-side ads takes the click on the dispatcher's thread.
    postPlain(kCoreClick);
    return kSDKSuccess;
}

int32_t MediaPlayerCore::setCustomSetting(const char* name) {
    if (m_engine == nullptr) return kSDKIllegalState;
    if (name == nullptr || name[0] == '\0') return kSDKNullPointer;
    const std::string setting = name;
    if (setting == "forceOMXAL") {
        // The engine keeps no such flag; the core remembers the request.
        m_forceOMXAL = true;
        return kSDKSuccess;
    }
    if (setting == "setForcePTSCheckForABR") return kSDKSuccess;
    return kSDKInvalidArgument;
}

int32_t MediaPlayerCore::registerCurrentItemInBackground(MediaPlayerItemConfig* config) {
    if (m_item == nullptr) return kSDKSuccess;
    assignCounted(&m_backgroundConfig, config);
    (void)m_item->getResource(&m_backgroundResource);
    return kSDKSuccess;
}

int32_t MediaPlayerCore::unregisterCurrentBackgroundItem() {
    assignCounted(&m_backgroundConfig, static_cast<MediaPlayerItemConfig*>(nullptr));
    m_backgroundResource = MediaResource();
    dropBackgroundItem();
    return kSDKSuccess;
}

}  // namespace mediasdk
