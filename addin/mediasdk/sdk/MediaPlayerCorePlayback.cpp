// Playback control of a player core: preparing, playing, pausing, rates and seeks, and the time
// ticks that report the position while the content plays.
#include <algorithm>
#include <cmath>
#include <vector>

#include "mediasdk/engine/MediaEngine.h"
#include "mediasdk/playback/PeriodManager.h"
#include "mediasdk/playback/Presenter.h"
#include "mediasdk/sdk/AdManager.h"
#include "mediasdk/sdk/AdMetadata.h"
#include "mediasdk/sdk/AdPlaybackTracker.h"
#include "mediasdk/sdk/ContentTracker.h"
#include "mediasdk/sdk/CustomAdPlaybackHandler.h"
#include "mediasdk/sdk/DefaultContentFactory.h"
#include "mediasdk/sdk/KSDK.h"
#include "mediasdk/sdk/KSDKEventClasses.h"
#include "mediasdk/sdk/MediaPlayerCore.h"
#include "mediasdk/sdk/MediaPlayerItem.h"
#include "mediasdk/sdk/PlaybackMetrics.h"
#include "mediasdk/streaming/HTTPStreamer.h"
#include "mediasdk/streaming/MediaResult.h"

namespace mediasdk {

namespace {

using S = MediaPlayerStatus;

constexpr double kLivePoint = -2.0;
constexpr double kNoPosition = -3.0;
constexpr float kRateUnset = -32767.0f;
constexpr double kNsPerMs = 1000000.0;
// Seek flags of the presenter.
constexpr int32_t kSeekInPeriod = 2;
constexpr int32_t kSeekEndsTrickPlay = 4;

bool stopped(S s) { return s == S::ERROR || s == S::RELEASED || s == S::SUSPENDED; }

bool isTrickRate(float r) { return r != 1.0f && r != 0.0f && r != kRateUnset; }

}  // namespace

bool MediaPlayerCore::isLive() {
    PeriodManager* periods = nullptr;
    if (m_source == nullptr || m_source->getPeriodManager(&periods) != kSuccess || periods == nullptr) return false;
    return periods->isLive();
}

void MediaPlayerCore::updateMetrics() {
    if (m_metrics) m_metrics->update();
}

bool MediaPlayerCore::contentRange(double* begin, double* end) {
    if (m_item == nullptr) return false;
    m_metrics->update();
    if (!m_metrics->hasTimeline()) return false;
    *begin = m_metrics->seekableRange().begin;
    *end = m_metrics->seekableRange().end;
    return *end >= *begin;
}

int32_t MediaPlayerCore::prepareToPlay(double position) {
    if (const int32_t check = threadCheck(); check != kSDKSuccess) return check;
    const S s = m_status.load();
    if (stopped(s) || m_resource.url.isNull() || m_resource.url.length() == 0 ||
        m_resource.type == int32_t(MediaResourceType::UNKNOWN) || s != S::INITIALIZED || m_item == nullptr)
        return kSDKIllegalState;
    setStatus(S::PREPARING, nullptr);
    double begin = 0.0;
    double end = 0.0;
    const bool ranged = contentRange(&begin, &end);
    const bool live = isLive();
    double start = position;
    if (position == kLivePoint || (ranged && (position < begin || position > end)))
        start = live && ranged ? end : (ranged ? begin : 0.0);
    if (!ranged && position < 0.0) start = 0.0;
    m_startPosition.store(start);
    m_startPeriodIndex = -1;
    m_startNeedsSeek = live || (ranged && start != begin);
    if (m_config) applyAdMetadata(m_resource.metadata, m_config);
    ContentFactory* factory = m_config ? dynamic_cast<ContentFactory*>(m_config->advertisingFactory) : nullptr;
    if (factory != nullptr) {
        factory->addRef();
    } else {
        factory = new DefaultContentFactory;
        factory->addRef();
    }
    if (m_timeline) {
        auto* tracker = new AdPlaybackTracker(this, m_timeline);
        tracker->addRef();
        // A factory that gives no selector has every break skipped.
        SdkRef<AdPolicySelector> selector;
        if (factory->retrieveAdPolicySelector(m_item, selector.slot()) != kSDKSuccess) selector.reset();
        auto* policy = new DefaultAdPolicyState(this, m_timeline, selector.get());
        policy->addRef();
        tracker->setAdPolicyState(policy);
        policy->release();
        if (m_adPlaybackTracker) {
            m_adPlaybackTracker->stop();
            m_adPlaybackTracker->release();
        }
        m_adPlaybackTracker = tracker;
        m_trackingSuspended = false;
    }
    // The ad manager resolves the ads of the playback range; preparation finishes when nothing it
    // placed is still reserved where playback starts (at once with nothing to resolve).
    stopAdManager();
    m_adManager = new AdManager(m_item, factory, m_timeline, this);
    stopCustomAdHandler();
    m_customAdHandler = new CustomAdPlaybackHandler(m_timeline, m_adPlaybackTracker);
    SdkRef<CustomAdHandlerList> handlers;
    if (factory->retrieveCustomAdPlaybackHandlers(m_item, handlers.slot()) == kSDKSuccess && handlers)
        m_customAdHandler->setPlaybackHandlers(handlers.get(), m_item, [this](int32_t notice) {
            post(new CoreEvent(kCoreCustomAdPlayback, m_owner, notice));
        });
    factory->release();
    if (m_timeline) m_timeline->setCustomAds(m_customAdHandler);
    m_rangeRefreshedAfterResolution = false;
    m_policyAnswersDue = 0;
    m_seekBreaksToPlay.clear();
    return m_adManager->start(m_startPeriodIndex, start, delaysAdLoading());
}

void MediaPlayerCore::preparationFinished() {
    if (deferred([this] {
            preparationFinished();
            return int32_t(kSDKSuccess);
        }))
        return;
    if (m_preparedOnce) return;
    m_preparedOnce = true;
    // With delayed ad loading the ads are resolved once playback has started.
    if (!delaysAdLoading()) finishAdResolution(true);
    setStatus(S::PREPARED, nullptr);
}

void MediaPlayerCore::finishAdResolution(bool force) {
    if (m_adsResolved || isLive()) return;
    AdvertisingMetadata* itemSettings = m_config ? m_config->advertisingMetadata : nullptr;
    if (!force && delaysAdLoading() && (itemSettings == nullptr || itemSettings->preroll)) {
        if (!m_adResolutionStarted || !m_rangeRefreshedAfterResolution) return;
        m_adsResolved = true;
        postPlain(kAdResolutionComplete);
        return;
    }
    m_adsResolved = true;
    m_adResolutionStarted = true;
    postPlain(kAdResolutionComplete);
}

int32_t MediaPlayerCore::prepareBuffer(double position) {
    if (const int32_t check = threadCheck(); check != kSDKSuccess) return check;
    const S s = m_status.load();
    if (stopped(s) || m_resource.url.isNull() || s != S::PREPARED || m_item == nullptr) return kSDKIllegalState;
    const double start = m_startNeedsSeek ? localToContent(m_startPosition.load()) : kNoPosition;
    // A live item at its live point is not sought: its buffer fills where it stands.
    if (m_startNeedsSeek && !(m_presenter && m_source && keepsLivePoint(start, start))) {
        m_startNeedsSeek = false;
        m_startSeekIssued = true;
        internalSeek(-1, start);
    } else if (m_presenter) {
        m_startNeedsSeek = false;
        (void)position;
        m_presenter->prepare();
    }
    m_bufferPrepareRequested.store(true);
    return kSDKSuccess;
}

int32_t MediaPlayerCore::play() {
    if (const int32_t check = threadCheck(); check != kSDKSuccess) return check;
    const S s = m_status.load();
    if (stopped(s)) return kSDKIllegalState;
    if (s == S::COMPLETED) {
        // Played to the end: start again from the beginning.
        m_startNeedsSeek = true;
        m_startPeriodIndex = -1;
        m_startPosition.store(0.0);
        startTimeTimer();
        setStatus(S::PLAYING, nullptr);
        m_startNeedsSeek = false;
        const int32_t sought = internalSeek(-1, localToContent(0.0));
        if (sought != kSDKSuccess) return sought;
        return applyRate(1.0f);
    }
    if (m_customAdHandler && m_customAdHandler->isActivePlayback()) {
        m_customAdHandler->resume();
        post(new MediaPlayerStatusChangeEvent(kStatusChanged, m_owner, int32_t(S::PLAYING), nullptr));
        return kSDKSuccess;
    }
    if (s != S::PREPARED && s != S::PLAYING && s != S::PAUSED && s != S::SEEKING) return kSDKIllegalState;
    startTimeTimer();
    setStatus(S::PLAYING, nullptr);
    return applyRate(1.0f);
}

int32_t MediaPlayerCore::pause() {
    if (const int32_t check = threadCheck(); check != kSDKSuccess) return check;
    const S s = m_status.load();
    if (stopped(s)) return kSDKIllegalState;
    if (m_customAdHandler && m_customAdHandler->isActivePlayback()) {
        m_customAdHandler->pause();
        post(new MediaPlayerStatusChangeEvent(kStatusChanged, m_owner, int32_t(S::PAUSED), nullptr));
        return kSDKSuccess;
    }
    if (s != S::PLAYING && s != S::PAUSED && s != S::SEEKING) return kSDKIllegalState;
    startTimeTimer();
    setStatus(S::PAUSED, nullptr);
    return applyRate(0.0f);
}

void MediaPlayerCore::onCustomAdPlaybackEvent(KSDKEvent* event) {
    auto* e = dynamic_cast<CoreEvent*>(event);
    if (e == nullptr || m_customAdHandler == nullptr) return;
    const bool wasActive = m_customAdHandler->isActivePlayback();
    const bool userPaused = m_customAdHandler->isPaused();
    m_customAdHandler->customAdNotification(int32_t(e->value));
    if (!wasActive || m_customAdHandler->isActivePlayback() || stopped(m_status.load())) return;
    // The stream stopped where the custom ad began: it goes on now, unless the viewer paused the
    // ad, in which case the player stays paused.
    if (userPaused) {
        setStatus(S::PAUSED, nullptr);
        (void)applyRate(0.0f);
        return;
    }
    if (m_rate == 1.0f) (void)applyRateToEngine(1.0f);
}

int32_t MediaPlayerCore::applyRate(float r) {
    if (r != 1.0f && r != 0.0f) {
        if (r < 0.0f) r = std::clamp(r, -128.0f, -1.0f);
        if (r > 1.0f) r = std::min(r, 128.0f);
    }
    if (r > 0.0f && r < 1.0f && (m_engine == nullptr || !m_engine->supportsSlowMotion())) return kSDKUnsupportedFeature;
    if (isTrickRate(r) && (m_source == nullptr || !m_source->canPlayAtRate(r))) return kSDKUnsupportedOperation;
    // Inside an ad only play and pause.
    if (isTrickRate(r) && m_adPlaybackTracker && m_adPlaybackTracker->isInAd()) return kSDKUnsupportedOperation;
    if (r == m_rate) return kSDKSuccess;
    const float previous = m_rate;
    m_rate = r;
    postRateSelected();
    if (isTrickRate(r)) {
        m_trickPlayStartPosition =
            previous == 1.0f ? currentTime() : (m_startNeedsSeek ? m_startPosition.load() : -1.0);
        m_trickPlayRequests.fetch_add(1);
        m_slowMotion = r > 0.0f && r < 1.0f;
        m_trickPlayActive.store(true);
        suspendAdTracking();
    } else {
        m_leavingTrickPlay = m_trickPlayActive.load();
    }
    const int32_t answer = applyRateToEngine(r);
    // Trick play that did not start ends nothing later: the tracking goes on at once.
    if (answer != kSDKSuccess && isTrickRate(r)) resumeAdTracking();
    return answer;
}

int32_t MediaPlayerCore::applyRateToEngine(float r) {
    if (m_presenter == nullptr) return kSDKSuccess;
    // Prepared without prepareBuffer: the first rate starts from the asked start.
    if (m_startNeedsSeek) {
        m_startNeedsSeek = false;
        (void)internalSeek(-1, localToContent(m_startPosition.load()));
    }
    int32_t answer = kSuccess;
    if (r == 1.0f) {
        answer = m_presenter->play();
        // From here the position is the presenter's.
        m_timeFromPresenter = true;
    } else if (r == 0.0f) {
        answer = m_presenter->pause();
    } else {
        answer = m_presenter->setTrickRate(r);
        // Fast, backwards or slow, the player plays.
        if (answer == kSuccess || answer == kAsyncOperationInProgress) setStatus(S::PLAYING, nullptr);
    }
    return answer == kSuccess || answer == kAsyncOperationInProgress ? kSDKSuccess : sdkCodeForEngineResult(answer);
}

void MediaPlayerCore::postRateSelected() {
    m_rateSelectedTime = currentTime();
    m_ratePlayingPending = true;
    post(new PlaybackRateEvent(kRateSelected, m_owner, m_rate));
}

void MediaPlayerCore::postRatePlaying() {
    m_ratePlayingPending = false;
    if (m_ratePlaying != kRateUnset) post(new PlaybackRateEvent(kRatePlaying, m_owner, m_ratePlaying));
}

int32_t MediaPlayerCore::seek(double time) { return seekTo(time, false, int32_t(AdPolicyMode::SEEK)); }

int32_t MediaPlayerCore::seekToLocal(double time) { return seekTo(time, true, int32_t(AdPolicyMode::SEEK)); }

int32_t MediaPlayerCore::seekDirect(double time) { return seekTo(time, false, -1); }

int32_t MediaPlayerCore::seekTo(double time, bool local, int32_t policyMode) {
    if (const int32_t check = threadCheck(); check != kSDKSuccess) return check;
    const S s = m_status.load();
    if (stopped(s)) return kSDKIllegalState;
    if (delaysAdLoading() && !m_adsResolved) return kSDKLazyAdResolutionInProgress;
    if (s < S::PREPARED || s > S::COMPLETED) return kSDKIllegalState;
    if (isTrickRate(m_rate)) {
        // The seek runs when trick play has ended.
        m_seekEndsTrickPlay = true;
        m_trickPlayEndPosition.store(local ? localToContent(time) : time);
        return applyRate(1.0f);
    }
    double target = local ? localToContent(time) : time;
    double begin = 0.0;
    double end = 0.0;
    if (contentRange(&begin, &end)) {
        if (target == kLivePoint) target = isLive() ? end : begin;
        target = std::clamp(target, begin, end);
    } else if (target == kLivePoint) {
        target = 0.0;
    }
    m_requestedSeekTime = target;
    if (m_leavingTrickPlay) m_trickPlayEndPosition.store(target);
    // The ad policy may send the seek through a break first; its answer runs the seek.
    int32_t answer = kSDKSuccess;
    if (policyMode < 0 || !prepareSeekPolicy(target, policyMode)) answer = internalSeek(-1, target);
    startTimeTimer();
    return answer;
}

int32_t MediaPlayerCore::internalSeek(int32_t period, double time) {
    if (period == -1 && time == kNoPosition) return kSDKInvalidArgument;
    if (m_presenter == nullptr || m_source == nullptr) return kSDKIllegalState;
    m_pendingSeekPeriod = period;
    m_pendingSeekTime = time;
    // A time inside a given period is on that period's own clock: moved to the played clock.
    double played = time;
    std::vector<PeriodManager::TimelinePeriod> timeline;
    PeriodManager* periods = nullptr;
    if (m_source->getPeriodManager(&periods) == kSuccess && periods != nullptr) timeline = periods->timelinePeriods();
    if (period != -1)
        for (const PeriodManager::TimelinePeriod& p : timeline)
            if (p.index == period) {
                played = time + double(p.virtualStart - p.localStart) / kNsPerMs;
                break;
            }
    if (keepsLivePoint(played, time)) return kSDKSuccess;
    const auto ns = int64_t(played * kNsPerMs);
    int32_t found = -1;
    for (const PeriodManager::TimelinePeriod& p : timeline)
        if (ns >= p.virtualStart && ns < p.virtualStart + p.duration) {
            found = p.index;
            break;
        }
    // The presenter gets the time on the played clock; a time inside the period sought may be
    // served from what is already buffered. No device asks for key-frame seeks here.
    const int32_t target = period == -1 ? found : period;
    const int32_t flags =
        (found != -1 && found == target ? kSeekInPeriod : 0) | (m_seekEndsTrickPlay ? kSeekEndsTrickPlay : 0);
    const int32_t answer = m_presenter->seek(-1, ns, flags);
    if (answer != kSuccess && answer != kAsyncOperationInProgress) {
        m_pendingSeekPeriod = -1;
        m_pendingSeekTime = kNoPosition;
        return sdkCodeForEngineResult(answer);
    }
    m_timeFromPresenter = true;
    const S s = m_status.load();
    if (s == S::PREPARED || s == S::SEEKING || (m_leavingTrickPlay && !m_seekEndsTrickPlay)) return kSDKSuccess;
    m_seekInProgress = true;
    post(new SeekEvent(kSeekBegin, m_owner, time, time, true));
    m_statusBeforeSeek.store(s);
    setStatus(S::SEEKING, nullptr);
    m_buffering.store(true);
    post(new BufferEvent(kBufferingBegin, m_owner));
    return kSDKSuccess;
}

bool MediaPlayerCore::keepsLivePoint(double engineTime, double time) {
    // A live item not yet playing from the presenter's clock starts at its live point by itself:
    // a seek there would only restart the stream.
    double begin = 0.0;
    double end = 0.0;
    if (m_timeFromPresenter || engineTime != time || !isLive() || !contentRange(&begin, &end) || time < end)
        return false;
    m_timeFromPresenter = true;
    m_pendingSeekPeriod = -1;
    m_pendingSeekTime = kNoPosition;
    return true;
}

double MediaPlayerCore::localToContent(double time) {
    // A live item's clock has no inserted periods to skip.
    if (isLive()) return time;
    PeriodManager* periods = nullptr;
    if (m_source == nullptr || m_source->getPeriodManager(&periods) != kSuccess || periods == nullptr) return 0.0;
    // The resource's own periods in order; the ads spliced between them move its later times on.
    double content = 0.0;
    for (const PeriodManager::TimelinePeriod& p : periods->timelinePeriods()) {
        if (p.userData != m_resourceId) continue;
        const double local = double(p.localStart) / kNsPerMs;
        const double start = double(p.virtualStart) / kNsPerMs;
        const double length = double(p.duration) / kNsPerMs;
        if (time <= local) return start;
        if (time <= local + length) return time - local + start;
        content = start + length;
    }
    return content;
}

void MediaPlayerCore::addPendingAdBreak(AdBreakPlacement* placement) {
    if (placement) m_pendingAdBreaks.push_back(holdReference(placement));
}

void MediaPlayerCore::reportPassedAdBreaks(bool atEnd) {
    constexpr double kNear = 500.0;
    const double t = currentTime();
    for (size_t i = 0; i < m_pendingAdBreaks.size();) {
        const SdkRef<AdBreakPlacement> entry = m_pendingAdBreaks[i];
        Placement placement;
        const bool known = entry->getPlacement(&placement) == kSDKSuccess;
        const bool passed = known && (std::abs(placement.time - t) <= kNear ||
                                      (placement.type == int32_t(PlacementType::POST_ROLL) && atEnd));
        if (!passed) {
            ++i;
            continue;
        }
        m_pendingAdBreaks.erase(m_pendingAdBreaks.begin() + long(i));
        AdBreak* adBreak = entry->adBreak();
        auto* tracker = adBreak ? dynamic_cast<ContentTracker*>(adBreak->tracker()) : nullptr;
        if (tracker) tracker->onAdBreakStart(adBreak);
        post(new AdBreakPlaybackEvent(kAdBreakStarted, m_owner, adBreak));
        if (tracker) tracker->onAdBreakComplete(adBreak);
        post(new AdBreakPlaybackEvent(kAdBreakCompleted, m_owner, adBreak));
    }
}

void MediaPlayerCore::onTimeTickEvent(KSDKEvent*) {
    {
        kernel::MutexLocker lock(&m_coreLock);
        if (!m_timerRunning || m_timerStopped) return;
    }
    if (m_status.load() == S::RELEASED) return;
    // Read before the lock: the live question takes the period manager's lock.
    const bool live = isLive();
    KSDK* root = KSDK::existingInstance();
    const double now = root ? root->currentTime() : 0.0;
    {
        kernel::MutexLocker lock(&m_coreLock);
        m_metrics->update();
        if (m_usageReporter) m_usageReporter->tick(now, m_status.load() == S::PLAYING, live);
    }
    const double t = currentTime();
    if (m_ratePlayingPending && (t != m_rateSelectedTime || m_rate == 0.0f)) {
        m_ratePlaying = m_rate;
        postRatePlaying();
        const S s = m_status.load();
        if ((s == S::PLAYING || s == S::PAUSED) && !m_adResolutionStarted) refreshPlaybackRange();
    }
    // The ad tracker hears the time update and reports the breaks passed; without one the core does.
    if (m_adPlaybackTracker) m_adPlaybackTracker->onTime(t);
    reportServerAdProgress(t);
    post(new TimeChangeEvent(kTimeChanged, m_owner, currentTime()));
    // The tracker hears the time once more after the time change, which may have moved its period.
    if (m_adPlaybackTracker) m_adPlaybackTracker->onTime(t);
    if (m_adPlaybackTracker == nullptr) reportPassedAdBreaks(false);
    if (m_customAdHandler && m_customAdTimeUpdates) m_customAdHandler->timeUpdate(t);
}

void MediaPlayerCore::suspendAdTracking() {
    if (m_trackingSuspended) return;
    // The tracker is the event thread's, as every caller here.
    if (m_adPlaybackTracker) m_adPlaybackTracker->suspendTracking();
    m_metrics->update();
    m_trackingSuspended = true;
}

void MediaPlayerCore::resumeAdTracking() {
    if (!m_trackingSuspended) return;
    // The tracker is the event thread's, as every caller here.
    if (m_adPlaybackTracker) m_adPlaybackTracker->resumeTracking();
    m_metrics->update();
    m_trackingSuspended = false;
}

void MediaPlayerCore::onTrickPlayEndedEvent(KSDKEvent*) {
    resumeAdTracking();
    double position = m_trickPlayEndPosition.load();
    if (position == -1.0) position = currentTime();
    m_trickPlayActive.store(false);
    m_rate = m_rate == 0.0f ? 0.0f : 1.0f;
    m_ratePlaying = m_rate;
    m_trickPlayEndPosition.store(-1.0);
    const bool slowMotion = m_slowMotion;
    m_slowMotion = false;
    if (slowMotion && !m_seekEndsTrickPlay) {
        // The pictures go on from where slow motion left them: a seek there would decode and
        // show the current one again.
        m_leavingTrickPlay = false;
        m_trickPlayStartPosition = -1.0;
        postRatePlaying();
        return;
    }
    const S s = m_status.load();
    if (s >= S::PREPARED && s <= S::COMPLETED) (void)seekTo(position, true, int32_t(AdPolicyMode::TRICK_PLAY));
    // When the ad policy was asked, its answer reports the rate.
    if (m_policyAnswersDue == 0) postRatePlaying();
}

void MediaPlayerCore::onClickEvent(KSDKEvent*) {
    if (m_adPlaybackTracker) m_adPlaybackTracker->onClick();
}

}  // namespace mediasdk
