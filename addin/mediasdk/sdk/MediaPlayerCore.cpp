#include "mediasdk/sdk/MediaPlayerCore.h"
#include "mediasdk/net/NetworkSession.h"
#include "mediasdk/sdk/MediaPlayerItem.h"

#include <span>
#include <utility>

#include "mediasdk/engine/CountedObject.h"
#include "mediasdk/kernel/IKernel.h"
#include "mediasdk/playback/PeriodManager.h"
#include "mediasdk/playback/Presenter.h"
#include "mediasdk/sdk/AdManager.h"
#include "mediasdk/sdk/CustomAdPlaybackHandler.h"
#include "mediasdk/sdk/KSDK.h"
#include "mediasdk/sdk/KSDKEventClasses.h"
#include "mediasdk/sdk/KSDKEventQueue.h"
#include "mediasdk/sdk/PlaybackMetrics.h"
#include "mediasdk/sdk/ServerAdTracker.h"
#include "mediasdk/sdk/SignallingFactories.h"
#include "mediasdk/sdk/TextConversions.h"
#include "mediasdk/sdk/Timeline.h"
#include "mediasdk/sdk/TimelineOperationQueue.h"
#include "mediasdk/streaming/HTTPStreamer.h"
#include "mediasdk/streaming/MediaResult.h"

namespace mediasdk {

namespace {

using S = MediaPlayerStatus;

kernel::UTF8String text(const char* s) { return kernel::UTF8String::fromCString(s); }

kernel::UTF8String number(int32_t value) { return kernel::UTF8String::fromInt(value); }

void setCode(Metadata* m, const char* key, int32_t code) {
    if (m) m->setValue(text(key), number(code));
}

void setText(Metadata* m, const char* key, const char* value) {
    if (m) m->setValue(text(key), text(value));
}

}  // namespace

// --- listener -------------------------------------------------------------------------------

void KSDKMediaListener::onBufferNotification(int32_t kind) {
    if (m_background) return;
    MediaPlayerCore* core = m_core;
    const S status = core->status();
    const bool buffering = core->m_buffering.load();
    const bool prepareRequested = core->m_bufferPrepareRequested.load();
    if (kind == 3 && (buffering || prepareRequested) && status != S::PAUSED) {
        core->m_bufferPrepareRequested.store(false);
        if (status == S::PREPARED) {
            core->postPlain(kBufferPrepared);
            onPlaybackState(9);
        } else {
            onPlaybackState(3);
        }
    } else if (kind == 1 && status == S::PLAYING) {
        onPlaybackState(2);
    } else if (kind == 2 && (prepareRequested || core->keepsBufferingLive(status))) {
        // A preloaded live item keeps buffering while it waits for its player, when its loader
        // asks for that; otherwise only a requested buffer preparation waits.
        onPlaybackState(2);
    }
    core->m_lastBufferKind.store(kind);
}

bool MediaPlayerCore::keepsBufferingLive(MediaPlayerStatus status) {
    if (status != S::PREPARED || !m_preload.load() || !m_keepBufferingForLive.load()) return false;
    MediaPlayerItem* item = lockedItem();
    if (item == nullptr) return false;
    const bool live = item->isLive();
    item->release();
    return live;
}

void KSDKMediaListener::onPlaybackState(int32_t state) {
    if (m_background) return;
    m_core->post(
        new CoreEvent(kCoreEngineState, m_core->m_owner, state, m_core->m_trickPlayRequests.load(), 0.0, this));
}

void KSDKMediaListener::onErrorCode(int32_t code, bool isError) { onNotification(code, nullptr, isError); }

void KSDKMediaListener::onSizeAvailable(int32_t width, int32_t height) {
    if (m_background || width == 0 || height == 0) return;
    m_core->post(new SizeAvailableEvent(kSizeAvailable, m_core->m_owner, height, width));
}

void KSDKMediaListener::onSeekResult(int32_t code) {
    if (m_background) return;
    m_core->post(new CoreEvent(kCoreSeekResult, m_core->m_owner, code));
}

void KSDKMediaListener::onTrickPlayEnd(int64_t timeNs) {
    if (m_background) return;
    MediaPlayerCore* core = m_core;
    bool active = true;
    if (!core->m_trickPlayActive.compare_exchange_strong(active, false)) return;
    // An unknown end (-1) is read as the current time by the handler, on the main thread.
    core->m_trickPlayEndPosition.store(double(timeNs / 1000000));
    core->postPlain(kCoreTrickPlayEnded);
}

void KSDKMediaListener::onProfileChange(int64_t timeNs, bool noProfileEvent, const Profile& profile, int32_t value,
                                        const char* description, int32_t periodIndex) {
    if (m_background) return;
    MediaPlayerCore* core = m_core;
    const double timeMs = double(timeNs) / 1000000.0;
    if (periodIndex != core->m_currentPeriodIndex.load() && core->status() != S::COMPLETED) {
        core->m_currentPeriodIndex.store(periodIndex);
        core->post(new CoreEvent(kCorePeriodChanged, core->m_owner, periodIndex, 0, timeMs));
    }
    if (noProfileEvent) return;
    // Without an item there is no profile list to find the rendition in.
    int32_t index = -1;
    if (MediaPlayerItem* item = core->lockedItem()) {
        index = item->selectProfileMatching(profile);
        item->release();
    }
    core->m_currentBitRate.store(profile.bitRate);
    const kernel::UTF8String said = description && description[0] ? kernel::UTF8String::fromCString(description)
                                                                  : kernel::UTF8String::fromCString("MBR changed");
    core->post(new ProfileEvent(kProfileChanged, core->m_owner, index, timeMs, profile, said, value));
}

void KSDKMediaListener::onCustomAdNotification(int32_t value) {
    if (m_background) return;
    m_core->post(new CoreEvent(kCoreCustomAdNotification, m_core->m_owner, value));
}

void KSDKMediaListener::onNotification(int32_t code, const char* description, bool isError) {
    // The background item's failures do not touch the player.
    if (m_background) return;
    m_core->onNotification(code, description, isError);
}

void KSDKMediaListener::onLoadComplete(int32_t code, const char* description) {
    if (m_background) {
        if (code == 0) m_core->postPlain(kCoreBackgroundContentLoaded);
        return;
    }
    if (code == 0) {
        m_core->postPlain(kCoreContentLoaded);
    } else {
        onNotification(code, description, true);
    }
}

void KSDKMediaListener::onLoadInformation(const char* description) {
    if (m_background) return;
    m_core->onLoadInformation(description);
}

void KSDKMediaListener::onTracksChanged(int32_t kind) {
    if (m_background) {
        m_core->postPlain(kCoreBackgroundTracksReady);
        return;
    }
    m_core->post(new CoreEvent(kCoreTracksChanged, m_core->m_owner, kind, 0, 0.0, this));
}

void KSDKMediaListener::onStreamNotification(int32_t engineCode, void* data, int32_t value, int64_t timeNs) {
    if (m_background) return;
    // The data pointer is the reporting component's; the ad layer reads it while handling the event.
    m_core->post(new CoreEvent(kCoreStreamNotification, m_core->m_owner, sdkCodeForEngineResult(engineCode), value,
                               double(timeNs) / 1000000.0, nullptr, data));
}

// --- core -----------------------------------------------------------------------------------

MediaPlayerCore::MediaPlayerCore(KSDKEventDispatcher* dispatcher)
    : m_dispatcher(dispatcher), m_metrics(new PlaybackMetrics(this)) {
    m_metrics->addRef();
    if (m_dispatcher) m_dispatcher.load()->addRef();
    // The stream's ad markers report to a tracker of the core's own where the program has one.
    if (SignallingFactories* factories = KSDK::signallingFactories()) {
        m_ownServerAdTracker.reset(factories->createServerAdTracker());
        m_ssaiTracker.store(m_ownServerAdTracker.get());
    }
}

MediaPlayerCore::~MediaPlayerCore() {
    m_destroying = true;
    releasePlayer();
    // The pipeline is gone: nothing reaches the view's outputs any more.
    dropView();
    if (m_config) m_config->release();
    if (m_networkConfiguration) m_networkConfiguration->release();
    if (m_networkSession) m_networkSession->release();
    if (m_backgroundConfig) m_backgroundConfig->release();
    if (m_dispatcher.load()) m_dispatcher.load()->release();
    if (m_retiredDispatcher) m_retiredDispatcher->release();
    m_metrics->release();
    m_ssaiTracker.store(nullptr);
    m_ownServerAdTracker.reset();
}

int32_t MediaPlayerCore::threadCheck() const {
    if (m_dispatcher && m_dispatcher.load()->queue() == nullptr) return kSDKAccessFromDifferentThreadError;
    return m_dispatcher ? m_dispatcher.load()->validateThreadBinding() : kSDKSuccess;
}

void MediaPlayerCore::post(KSDKEvent* event) {
    KSDKEventDispatcher* dispatcher = m_dispatcher.load();
    // Engine threads post here too. The queue takes the event's only reference, so the event and
    // the owner it names are released on the queue's thread: a reference kept here could be the
    // owner's last one and destroy the owner, and this core, under the engine thread still
    // calling into them.
    if (dispatcher != nullptr && dispatcher->queue() != nullptr && dispatcher->dispatchEvent(event) == kSDKSuccess)
        return;
    event->addRef();
    if (dispatcher != nullptr && dispatcher->queue() == nullptr) dispatcher->dispatchEvent(event);
    event->release();
}

void MediaPlayerCore::postPlain(int32_t type) { post(new KSDKEvent(type, m_owner)); }

void MediaPlayerCore::postOperationFailed(int32_t code, MetadataInterface* metadata) {
    auto* notification = new Notification(NotificationType::WARNING, code, metadata);
    notification->addRef();
    post(new NotificationEvent(kOperationFailed, m_owner, notification));
    notification->release();
}

int32_t MediaPlayerCore::setStatus(MediaPlayerStatus status, MetadataInterface* metadata) {
    // Engine threads end in ERROR while the main thread moves the status: each change is made
    // from the status it was checked against.
    S current = m_status.load();
    do {
        if (status != S::IDLE && status == current) return kSDKSuccess;
        if (!isAllowedStatusChange(current, status)) return kSDKIllegalState;
    } while (!m_status.compare_exchange_weak(current, status));
    if (status != S::SEEKING) m_statusBeforeSeek.store(status);
    if (status == S::PLAYING) {
        // The embedding runtime's log, when it installed one.
        kernel::IKernel* k = kernel::getKernel();
        if (kernel::IKernelHost* host = k ? k->hostHook() : nullptr)
            host->log("\nStatus changed to playing with BufferControlParameters = (%f:%f)\n",
                      m_bufferControlParameters.initialBufferTime, m_bufferControlParameters.playBufferTime);
    }
    if (m_destroying) return kSDKSuccess;
    // A custom ad's playback announces its own status.
    if (m_customAdHandler && m_customAdHandler->customAdInProgress()) return kSDKSuccess;
    post(new MediaPlayerStatusChangeEvent(kStatusChanged, m_owner, int32_t(status), metadata));
    return kSDKSuccess;
}

MediaPlayerStatus MediaPlayerCore::playerStatus() const {
    if (m_customAdHandler && m_customAdHandler->isActivePlayback())
        return m_customAdHandler->isPaused() ? S::PAUSED : S::PLAYING;
    return m_status.load();
}

double MediaPlayerCore::currentTime() {
    if (threadCheck() != kSDKSuccess) return 17.0;
    const S s = m_status.load();
    if (s == S::ERROR || s == S::RELEASED) return -32767.0;
    if (m_timeFromPresenter) return m_metrics->time();
    const double start = m_startPosition.load();
    return start == -3.0 ? 0.0 : start;
}

void MediaPlayerCore::registerHandlers() {
    if (m_handlersRegistered || m_dispatcher == nullptr) return;
    m_handlersRegistered = true;
    for (const auto& [type, handler] : handlerSlots())
        m_dispatcher.load()->addEventListener(new KSDKMemberListener<MediaPlayerCore>(type, this, handler));
}

void MediaPlayerCore::unregisterHandlers() {
    if (!m_handlersRegistered || m_dispatcher == nullptr) return;
    m_handlersRegistered = false;
    for (const auto& [type, handler] : handlerSlots()) {
        KSDKMemberListener<MediaPlayerCore> key(type, this, handler);
        m_dispatcher.load()->removeEventListener(&key);
    }
}

std::span<const std::pair<int32_t, void (MediaPlayerCore::*)(KSDKEvent*)>> MediaPlayerCore::handlerSlots() {
    static const std::pair<int32_t, void (MediaPlayerCore::*)(KSDKEvent*)> slots[] = {
        {kCoreEngineState, &MediaPlayerCore::onEngineStateEvent},
        {kCoreSeekResult, &MediaPlayerCore::onSeekResultEvent},
        {kCoreContentComplete, &MediaPlayerCore::onContentCompleteEvent},
        {kCoreTimeTick, &MediaPlayerCore::onTimeTickEvent},
        {kCoreClick, &MediaPlayerCore::onClickEvent},
        {kCoreTrickPlayEnded, &MediaPlayerCore::onTrickPlayEndedEvent},
        {kCoreTracksChanged, &MediaPlayerCore::onTracksChangedEvent},
        {kCoreBackgroundTracksReady, &MediaPlayerCore::onBackgroundLoadedEvent},
        {kCoreItemUpdated, &MediaPlayerCore::onItemUpdatedEvent},
        {TimelineOperationQueue::kEventQueueEmpty, &MediaPlayerCore::onAdOperationsDoneEvent},
        {Timeline::kEventReservationsChanged, &MediaPlayerCore::onTimelineUpdatedEvent},
        {AdManager::kEventResolverAnswer, &MediaPlayerCore::onResolverAnswerEvent},
        {kSeekPositionAdjusted, &MediaPlayerCore::onSeekPositionAdjustedEvent},
        {kCoreCustomAdNotification, &MediaPlayerCore::onPauseAtPeriodEndEvent},
        {kCoreCustomAdPlayback, &MediaPlayerCore::onCustomAdPlaybackEvent},
    };
    return slots;
}

void MediaPlayerCore::onSeekResultEvent(KSDKEvent* event) {
    auto* e = dynamic_cast<CoreEvent*>(event);
    if (e) onSeekFinished(int32_t(e->value));
}

void MediaPlayerCore::onSeekFinished(int32_t result) {
    m_timeFromPresenter = true;
    m_metrics->update();
    m_seekInProgress = false;
    if (result != 0 || m_statusBeforeSeek.load() != S::COMPLETED) {
        setStatus(m_statusBeforeSeek.load(), nullptr);
    } else if (m_status.load() == S::SEEKING) {
        setStatus(S::PLAYING, nullptr);
    }
    bool buffering = true;
    if (m_buffering.compare_exchange_strong(buffering, false)) post(new BufferEvent(kBufferingEnd, m_owner));
    if (result != 0) {
        SdkRef<Metadata> m = newNotificationMetadata();
        setText(m.get(), notification::kError, "Seeking operation has failed.");
        setCode(m.get(), notification::kNativeErrorCode, result);
        setCode(m.get(), "DESIRED_SEEK_PERIOD", m_pendingSeekPeriod);
        if (m) m->setValue(text("DESIRED_SEEK_POSITION"), kernel::doubleToString(m_pendingSeekTime));
        raiseError(m.get());
    } else {
        // A seek into a period lands at the period's place on the virtual timeline.
        double actual = m_pendingSeekTime;
        PeriodManager* periods = nullptr;
        if (m_pendingSeekPeriod != -1 && m_source && m_source->getPeriodManager(&periods) == kSuccess && periods) {
            for (const PeriodManager::TimelinePeriod& p : periods->timelinePeriods()) {
                if (p.index != m_pendingSeekPeriod) continue;
                actual = double(p.virtualStart) / 1e6 + (m_pendingSeekTime - double(p.localStart) / 1e6);
                break;
            }
        }
        post(new SeekEvent(kSeekEnd, m_owner, m_pendingSeekTime, actual, true));
        m_seekEndsTrickPlay = false;
    }
    m_pendingSeekPeriod = -1;
    m_pendingSeekTime = -3.0;
}

void MediaPlayerCore::onContentCompleteEvent(KSDKEvent*) {
    reportPassedAdBreaks(true);
    stopTimeTimer();
    setStatus(S::COMPLETED, nullptr);
}

void MediaPlayerCore::onEngineStateEvent(KSDKEvent* event) {
    auto* e = dynamic_cast<CoreEvent*>(event);
    if (e == nullptr || e->listener == nullptr) return;
    const auto state = int32_t(e->value);
    if (state == e->listener->m_lastState) return;
    e->listener->m_lastState = state;
    applyEngineState(state, e->second == m_trickPlayRequests.load());
}

void MediaPlayerCore::applyEngineState(int32_t state, bool sinceTrickPlayAsked) {
    m_metrics->update();
    switch (state) {
    case 2:
        if (m_status.load() == S::COMPLETED) return;
        m_buffering.store(true);
        post(new BufferEvent(kBufferingBegin, m_owner));
        return;
    case 3:
        endBuffering();
        startTimeTimer();
        postPlain(kPlayStart);
        if (m_status.load() == S::COMPLETED) setStatus(S::PLAYING, nullptr);
        if (m_currentPeriodIndex.load() == -1) adoptPeriodAtCurrentTime();
        return;
    case 4: {
        endBuffering();
        // The presenter paused in trick play: it ended there. A pause from before the trick play
        // was asked for is not its end.
        bool active = true;
        if (sinceTrickPlayAsked && m_trickPlayActive.compare_exchange_strong(active, false)) {
            m_trickPlayEndPosition.store(currentTime());
            postPlain(kCoreTrickPlayEnded);
        }
        return;
    }
    case 5: postPlain(kCoreContentComplete); return;
    case 7:
        endBuffering();
        startTimeTimer();
        return;
    case 9: endBuffering(); return;
    default: return;
    }
}

void MediaPlayerCore::adoptPeriodAtCurrentTime() {
    PeriodManager* periods = nullptr;
    if (m_source == nullptr || m_source->getPeriodManager(&periods) != kSuccess || periods == nullptr) return;
    const double time = currentTime();
    for (const PeriodManager::TimelinePeriod& p : periods->timelinePeriods()) {
        const double start = double(p.virtualStart) / 1e6;
        if (time < start || time > start + double(p.duration) / 1e6) continue;
        m_currentPeriodIndex.store(p.index);
        post(new CoreEvent(kCorePeriodChanged, m_owner, p.index, 0, time));
        return;
    }
}

void MediaPlayerCore::endBuffering() {
    if (m_seekInProgress) return;
    bool buffering = true;
    if (m_buffering.compare_exchange_strong(buffering, false)) post(new BufferEvent(kBufferingEnd, m_owner));
}

void MediaPlayerCore::onTimerFired(void* data) {
    auto* core = static_cast<MediaPlayerCore*>(data);
    if (core->m_dispatcher) core->postPlain(kCoreTimeTick);
}

bool MediaPlayerCore::isTimerRunning() {
    kernel::MutexLocker lock(&m_coreLock);
    return m_timerRunning;
}

void MediaPlayerCore::startTimeTimer() {
    kernel::MutexLocker lock(&m_coreLock);
    if (m_timerRunning) return;
    m_timerRunning = true;
    m_timerStopped = false;
    if (m_timeUpdateTimer) kernel::DispatchTimer::destroy(m_timeUpdateTimer);
    const auto interval = int64_t(m_currentTimeUpdateInterval * 1000000.0);
    m_timeUpdateTimer = kernel::DispatchTimer::create(&interval, &MediaPlayerCore::onTimerFired, true, this);
}

void MediaPlayerCore::stopTimeTimer() {
    kernel::MutexLocker lock(&m_coreLock);
    m_timerStopped = true;
    m_timerRunning = false;
    if (m_timeUpdateTimer) {
        // The timer's callback takes no lock of the core, so waiting for it here cannot deadlock.
        kernel::DispatchTimer::destroy(m_timeUpdateTimer);
        m_timeUpdateTimer = nullptr;
    }
}

void MediaPlayerCore::tearDown() {
    unregisterHandlers();
    stopTimeTimer();
    tearDownPipeline();
    m_metrics->reset();
    m_pendingAdBreaks.clear();
    m_deferredOperations.clear();
    clearServerAdState();
    if (m_dispatcher && m_dispatcher.load()->queue() && m_owner) m_dispatcher.load()->queue()->removeEventsFor(m_owner);
    m_startPosition.store(-3.0);
    m_seekInProgress = false;
    m_pendingSeekPeriod = -1;
    m_pendingSeekTime = -3.0;
    m_buffering.store(false);
    m_bufferPrepareRequested.store(false);
    m_trickPlayActive.store(false);
    m_trickPlayEndPosition.store(-1.0);
    m_currentPeriodIndex.store(-1);
    m_rate = -32767.0f;
    m_ratePlaying = -32767.0f;
    m_ratePlayingPending = false;
    m_startNeedsSeek = false;
    m_startSeekIssued = false;
    m_timeFromPresenter = false;
    m_seekEndsTrickPlay = false;
    m_leavingTrickPlay = false;
    m_slowMotion = false;
    m_adsResolved = false;
    m_adResolutionStarted = false;
    m_rangeRefreshedAfterResolution = false;
    m_trickPlayStartPosition = -1.0;
    m_requestedSeekTime = -3.0;
    m_mainListener.m_lastState = -1;
    m_backgroundListener.m_lastState = -1;
}

int32_t MediaPlayerCore::reset() {
    if (const int32_t check = threadCheck(); check != kSDKSuccess) return check;
    const S s = m_status.load();
    if (s == S::RELEASED || s == S::SUSPENDED) return kSDKIllegalState;
    tearDown();
    return setStatus(S::IDLE, nullptr);
}

int32_t MediaPlayerCore::releasePlayer() {
    if (m_status.load() == S::RELEASED) return kSDKSuccess;
    tearDown();
    dropUsageReporter();
    return setStatus(S::RELEASED, nullptr);
}

// --- errors ---------------------------------------------------------------------------------

bool MediaPlayerCore::handledAsAudioTrackError(const LoadInformation& li) {
    using namespace notification;
    if (li.type != LoadInformationType::TRACK || li.trackType.isNull() || li.trackType.compareCString("AUDIO") != 0)
        return false;
    // A track of another name (or no item) leaves the name and language empty.
    const Track* track = m_item ? m_item->audioTrackNamed(li.trackName) : nullptr;
    SdkRef<Metadata> m = newNotificationMetadata();
    setText(m.get(), kError, kAudioTrackErrorText);
    setCode(m.get(), kSdkErrorCode, kSDKAudioTrackError);
    setText(m.get(), kSdkError, kSDKErrorName(kSDKAudioTrackError));
    setText(m.get(), kAudioTrackName, track && !track->name.isNull() ? track->name.c_str() : "");
    setText(m.get(), kAudioTrackLanguage, track && !track->language.isNull() ? track->language.c_str() : "");
    postOperationFailed(kSDKAudioTrackError, m.get());
    return true;
}

void MediaPlayerCore::onNotification(int32_t code, const char* description, bool isError) {
    using namespace notification;
    if (code == 25) post(new CoreEvent(kCoreSeekResult, m_owner, 25));
    const bool described = description != nullptr && description[0] != '\0';
    LoadInformation li;
    const bool parsed = described && parseLoadDescription(text(description), &li);
    if (isError) {
        SdkRef<Metadata> m = newNotificationMetadata();
        const int32_t mapped = sdkCodeForEngineResult(code);
        setText(m.get(), kNativeError, kNativeErrorText);
        setCode(m.get(), kNativeErrorCode, code);
        setCode(m.get(), kSdkErrorCode, mapped);
        setText(m.get(), kSdkError, kSDKErrorName(mapped));
        if (described) setText(m.get(), kDescription, description);
        if (parsed && li.type == LoadInformationType::MANIFEST && m) {
            SdkRef<Metadata> inner = downloadErrorMetadata(li);
            if (inner) m->setMetadata(text(kInnerNotification), inner.get());
        }
        if (parsed && handledAsAudioTrackError(li)) return;
        raiseError(m.get());
        return;
    }
    if (code == 54) return;  // live content holding: nothing to tell
    if (code == 5 || code == 64 || code == 66) {
        if (parsed && handledAsAudioTrackError(li)) return;
        SdkRef<Metadata> m = downloadErrorMetadata(parsed ? li : LoadInformation());
        setText(m.get(), kWarning, kRecoverableText);
        postOperationFailed(kSDKPlaybackOperationFailed, m.get());
        return;
    }
    const int32_t mapped = sdkCodeForEngineResult(code);
    SdkRef<Metadata> m = newNotificationMetadata();
    setText(m.get(), kWarning, kGenericWarningText);
    setCode(m.get(), kNativeErrorCode, code);
    setCode(m.get(), kSdkErrorCode, mapped);
    setText(m.get(), kSdkError, kSDKErrorName(mapped));
    if (described) setText(m.get(), kDescription, description);
    postOperationFailed(mapped, m.get());
}

void MediaPlayerCore::onLoadInformation(const char* description) {
    LoadInformation li;
    if (description == nullptr || description[0] == '\0' || !parseLoadDescription(text(description), &li)) return;
    post(new LoadInformationEvent(kLoadInformationAvailable, m_owner, li));
}

void MediaPlayerCore::raiseError(MetadataInterface* m) {
    using namespace notification;
    if (m && isRecoverableFailure(*m)) {
        m->setValue(text(kWarning), text(kRecoverableText));
        postOperationFailed(kSDKPlaybackOperationFailed, m);
        return;
    }
    int32_t code = 0;
    if (m && kernel::parseInt(m->getValue(text(kNativeErrorCode)), &code)) {
        if (code == 85) {
            m->setValue(text(kWarning), text(kAudioOnlyEndText));
            return;
        }
        if (code == 84) {
            m->setValue(text(kWarning), text(kAudioOnlyStartText));
            return;
        }
    }
    setStatus(S::ERROR, m);
    stopTimeTimer();
}

}  // namespace mediasdk
