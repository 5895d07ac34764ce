#include "mediasdk/streaming/HTTPStreamer.h"

#include <chrono>

#include "mediasdk/demux/ElementaryStreamDemuxer.h"
#include "mediasdk/engine/MediaEngine.h"
#include "mediasdk/engine/samples/MediaSample.h"
#include "mediasdk/net/ByteSource.h"
#include "mediasdk/net/NetworkChangeMonitor.h"
#include "mediasdk/streaming/SegmentLoader.h"
#include "mediasdk/streaming/StepSpan.h"
#include "mediasdk/streaming/StreamerURL.h"
#include "mediasdk/streaming/TrickBurst.h"

namespace mediasdk {

namespace {

constexpr int64_t kNanosPerMsStreamer = 1'000'000;
constexpr int64_t kRevalidateWaitNs = 3'000'000'000;
constexpr int32_t kNoManifestParserType = 24;

// The parser component each manifest kind makes; kind 2 names a type nothing builds.
int32_t parserTypeFor(int32_t manifestKind) {
    switch (manifestKind) {
    case 2: return kNoManifestParserType;
    case 3: return kHLSManifestParser;
    case 4: return kProgressiveManifestParser;
    case 5: return kDASHManifestParser;
    default: return -1;
    }
}

}  // namespace

void HTTPStreamer::install() { MediaEngine::setComponentConstructor(kHTTPStreamer, &HTTPStreamer::construct); }

MediaComponent* HTTPStreamer::construct(MediaEngine*) { return new HTTPStreamer(); }

HTTPStreamer::HTTPStreamer() {
    m_engineRef = MediaEngine::instance();
    m_abr = new BitrateSwitcher(m_engineRef);
    m_meterObserver = MeterTransferObserver(m_abr->meter());
    // No stream is known yet: neither codec, and the audio layout a sink assumes by default.
    m_streamFormat.audioCodec = m_streamFormat.videoCodec = 0;
    kernel::Thread::create(&m_thread);
}

HTTPStreamer::~HTTPStreamer() {
    unload();
    if (m_networkMonitor != nullptr) m_networkMonitor->setCallback(nullptr, nullptr);
    delete m_abr;
    m_trick.destroyBurst();
    m_trick.setCompanion(nullptr);
    kernel::Thread::destroy(&m_thread);
    m_engineRef->release();
}

uint32_t HTTPStreamer::nowMs() {
    if (m_wallClock != nullptr) return m_wallClock();
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

int32_t HTTPStreamer::state() {
    kernel::MutexLocker lock(&m_stateLock);
    return m_state;
}

void HTTPStreamer::setState(int32_t value) {
    kernel::MutexLocker lock(&m_stateLock);
    m_state = value;
}

StreamerSink* HTTPStreamer::currentSink() {
    kernel::MutexLocker lock(&m_stateLock);
    return m_sink;
}

PeriodManager* HTTPStreamer::currentPeriodManager() {
    kernel::MutexLocker lock(&m_stateLock);
    return m_periodManager;
}

bool HTTPStreamer::workerRunning() {
    kernel::MutexLocker lock(&m_stateLock);
    // A started worker may have ended at once (its thread's hook refused to run it).
    return m_threadStarted && kernel::Thread::running(&m_thread);
}

int32_t HTTPStreamer::load(const std::string& url, int32_t manifestKind, int32_t loaderType, int64_t loadOption) {
    StepSpan span(m_tracer, "streamer.load", url);
    if (currentSink() == nullptr && m_mode == kModeNormal) return kWaitingForInit;
    if (manifestKind < 2 || manifestKind > 5) return kUnsupportedConfig;
    if (url.empty()) return kInvalidParameter;
    const int32_t urlClass = classifyManifestUrl(url);
    const bool fileOk = urlClass == kUrlLocalPath && loaderType == kLoaderFile;
    const bool httpOk = (urlClass == kUrlHttp || urlClass == kUrlHttps) && loaderType == kLoaderHttp;
    if (!fileOk && !httpOk) return kProtocolNotSupported;

    unload();
    {
        kernel::MutexLocker lock(&m_stateLock);
        const int32_t stateBefore = m_state;
        m_abr->reset();
        m_manifestKind = manifestKind;
        m_loaderType = loaderType;
        m_loadOption = loadOption;
        m_manifestParser = m_engineRef->createComponent(parserTypeFor(manifestKind));
        if (m_manifestParser == nullptr) return kComponentCreationFailure;
        m_url = url;
        resetCycleState();
        m_state = kStreamerLoading;
        m_stopRequested = 0;
        m_cycle.clearFlush();
        if (m_periodManager != nullptr) m_periodManager->resetLoadState();
        m_threadStarted = m_threadStarter(&m_thread, "HTTPStreamer", &HTTPStreamer::threadEntry, this);
        if (!m_threadStarted) {
            // Without the worker nothing would ever finish this load.
            m_state = stateBefore;
            return kGenericError;
        }
    }
    return kAsyncOperationInProgress;
}

void HTTPStreamer::stop(bool cancel) {
    m_stopRequested = 1;
    m_wakeEvent.set();
    m_cycle.requestFlush(PassCycle::kFlushAbort);
    m_threadPaused = 0;
    {
        kernel::MutexLocker lock(&m_stateLock);
        if (cancel) {
            for (uint32_t i = 0; i < m_tracks.trackDemuxers.count(); ++i)
                if (m_tracks.trackDemuxers[i] != nullptr) m_tracks.trackDemuxers[i]->stop();
            if (m_periodManager != nullptr) m_periodManager->cancel();
        }
        // Through the inputs: a loader's close must not meet the worker's open of it.
        for (uint32_t i = 0; i < m_tracks.inputs.count(); ++i)
            if (m_tracks.inputs[i] != nullptr) m_tracks.inputs[i]->stopSource();
        if (m_probe != nullptr) m_probe->stopSource();
    }
    if (PeriodManager* manager = currentPeriodManager(); manager != nullptr) manager->cancel();
    clearCaptionCache();
    bool joined = false;
    {
        kernel::MutexLocker lock(&m_stateLock);
        joined = m_threadStarted;
    }
    if (joined) {
        kernel::Thread::join(&m_thread, kernel::kWaitForever);
        kernel::MutexLocker lock(&m_stateLock);
        m_threadStarted = false;
    }
    m_abr->reset();
}

void HTTPStreamer::unload() {
    stop(true);
    // The further manifests load into the period manager that goes below.
    joinManifestLoads();
    MediaEngine* eng = m_engineRef;
    if (m_manifestParser != nullptr) eng->destroyComponent(m_manifestParser);
    m_manifestParser = nullptr;
    {
        kernel::MutexLocker lock(&m_stateLock);
        for (uint32_t i = 0; i < m_tracks.inputs.count(); ++i)
            if (m_tracks.inputs[i] != nullptr) {
                m_tracks.inputs[i]->detach();
                m_tracks.inputs[i]->release();
            }
        m_tracks.inputs.clear();
        m_tracks.forgetOpened();
    }
    for (uint32_t i = 0; i < m_tracks.trackLoaders.count(); ++i)
        if (m_tracks.trackLoaders[i] != nullptr) eng->destroyComponent(m_tracks.trackLoaders[i]);
    m_tracks.trackLoaders.clear();
    for (uint32_t i = 0; i < m_tracks.trackDemuxers.count(); ++i)
        if (m_tracks.trackDemuxers[i] != nullptr) eng->destroyComponent(m_tracks.trackDemuxers[i]);
    m_tracks.trackDemuxers.clear();
    // A changed track set's old demuxers wait for the send's splice until the cycle ends.
    m_previousTrackDemuxers.destroy(eng);
    PeriodManager* manager = nullptr;
    {
        kernel::MutexLocker lock(&m_stateLock);
        manager = m_periodManager;
        m_periodManager = nullptr;
    }
    if (manager != nullptr) eng->destroyComponent(manager);
}

int32_t HTTPStreamer::getPeriodManager(PeriodManager** out) {
    *out = currentPeriodManager();
    return *out != nullptr ? kSuccess : kNoTimeline;
}

int32_t HTTPStreamer::setPauseAtPeriodEnd(int32_t period, int32_t userData) {
    PeriodManager* manager = currentPeriodManager();
    return manager != nullptr ? manager->setPauseAtPeriodEnd(period, userData) : kNoTimeline;
}

int32_t HTTPStreamer::clearPauseAtPeriodEnd(int32_t period) {
    PeriodManager* manager = currentPeriodManager();
    return manager != nullptr ? manager->clearPauseAtPeriodEnd(period) : kNoTimeline;
}

void HTTPStreamer::addListener(StreamerListener* listener) {
    GateGuard guard(&m_listenerGate, kGateExclusive);
    for (uint32_t i = 0; i < m_listeners.count(); ++i)
        if (m_listeners[i] == listener) return;
    (void)m_listeners.append(listener);
}

void HTTPStreamer::removeListener(StreamerListener* listener) {
    GateGuard guard(&m_listenerGate, kGateExclusive);
    for (uint32_t i = m_listeners.count(); i-- > 0;)
        if (m_listeners[i] == listener) m_listeners.removeAt(i);
}

void HTTPStreamer::setEndLimit(int64_t time) {
    m_endLimit = time == 0 ? kNoTime : time;
    // A lifted or moved hold is for the worker to see now, not after its hold's wait.
    m_wakeEvent.set();
    m_wakeEvent.set();
}

void HTTPStreamer::setTriggerPosition(int64_t nanoseconds) {
    int64_t limit = kNoTime;
    if (nanoseconds != 0) {
        // Measured from where the reservation schedule measured it: the downloads' position plus
        // the look-ahead (the timeline's start without a period list), so the hold falls on the
        // reservation's begin and never before it.
        PeriodManager* manager = currentPeriodManager();
        const int64_t from = manager != nullptr ? (int64_t(manager->getStreamerPosition()) + kTriggerLookAheadMs) *
                                                      PeriodManager::kNanosPerStreamerMs
                                                : 0;
        if (__builtin_add_overflow(from, nanoseconds, &limit) || limit == kNoTime) limit = kNoTime - 1;
    }
    m_triggerLimit = limit;
    m_wakeEvent.set();
}

void HTTPStreamer::setNetworkMonitor(NetworkChangeMonitor* monitor) {
    if (m_networkMonitor != nullptr) m_networkMonitor->setCallback(nullptr, nullptr);
    m_networkMonitor = monitor;
    if (monitor != nullptr) monitor->setCallback(&HTTPStreamer::networkCallback, this);
}

void HTTPStreamer::networkCallback(void* context, bool available) {
    auto* self = static_cast<HTTPStreamer*>(context);
    const uint8_t down = available ? 0 : 1;
    {
        kernel::MutexLocker lock(&self->m_stateLock);
        if (down == self->m_networkDown) return;
        self->m_networkDown = down;
        if (down) self->m_manifestDirty = 1;
    }
    if (down) self->m_relay.onStatus(kNetworkDown, nullptr, 0);
}

void HTTPStreamer::setTrickPlayCompanion(TrickPlayCompanion* companion) {
    m_trick.setCompanion(companion);
    if (PeriodManager* manager = currentPeriodManager(); manager != nullptr) manager->setTrickPlayCompanion(companion);
}

void HTTPStreamer::setNetworkParams(const RequestSettings& settings) {
    m_networking.setCookieHeader(settings.cookieHeader);
    m_networking.useCookieHeaderForAllRequests = settings.useCookieHeaderForAllRequests;
    m_networking.forceNativeNetworking = settings.forceNativeNetworking;
    m_networking.readSetCookieHeader = settings.readSetCookieHeader;
    m_networking.keepAlive = settings.keepAlive;
    m_networking.customHeaders = nullptr;
    m_customHeaders = std::make_unique<CustomHeaders>();
    m_customHeaderValues.clear();
    for (const auto& header : settings.customHeaders) {
        auto values = std::make_unique<kernel::Array<kernel::UTF8String>>();
        for (const std::string& value : header.second)
            if (!values->append(kernel::UTF8String(value.size(), value.data()))) break;
        (void)m_customHeaders->put(kernel::UTF8String(header.first.size(), header.first.data()), values.get());
        m_customHeaderValues.push_back(std::move(values));
        m_networking.customHeaders = m_customHeaders.get();
    }
    m_requestHeaders.networking = &m_networking;
    m_requestHeaders.useRedirectedUrl = settings.useRedirectedUrl;
    m_requestHeaders.useParentManifestQueryParameters = settings.useParentManifestQueryParameters;
}

void HTTPStreamer::setManifestOnlyMode() { m_mode = kModeManifestOnly; }

void HTTPStreamer::setBackgroundMode() {
    kernel::MutexLocker lock(&m_stateLock);
    m_mode = kModeBackground;
    if (m_state == kStreamerManifestOnly) m_state = kStreamerPaused;
}

void HTTPStreamer::setNormalMode() {
    kernel::MutexLocker lock(&m_stateLock);
    m_mode = kModeNormal;
    if (m_state == kStreamerManifestOnly) m_state = kStreamerPaused;
}

void HTTPStreamer::setBlockDuration(int64_t nanoseconds) {
    kernel::MutexLocker lock(&m_stateLock);
    m_blockDuration = nanoseconds;
}

bool HTTPStreamer::setSink(StreamerSink* sink) {
    StreamerSink* old = currentSink();
    if (sink != old) {
        if (old != nullptr) old->setSource(nullptr);
        if (sink == nullptr && old != nullptr) stop(true);
    }
    {
        kernel::MutexLocker lock(&m_stateLock);
        m_sink = sink;
    }
    if (sink != nullptr) sink->setSource(this);
    return true;
}

void HTTPStreamer::setPlayMode(int32_t mode) {
    kernel::MutexLocker lock(&m_stateLock);
    m_playMode = mode;
    if (mode == kPlayModePlaying && (m_state == kStreamerStreaming || m_state == kStreamerPaused)) {
        m_started = 1;
        m_wakeEvent.set();
    }
}

void HTTPStreamer::setBufferTime(int32_t ms) {
    kernel::MutexLocker lock(&m_stateLock);
    m_abr->setBufferTarget(ms);
}

int64_t HTTPStreamer::getLiveStartPosition() {
    PeriodManager* manager = nullptr;
    StreamerSink* sink = nullptr;
    {
        kernel::MutexLocker lock(&m_stateLock);
        manager = m_periodManager;
        sink = m_sink;
    }
    if (manager == nullptr) return 0;
    return manager->liveStartPosition(sink != nullptr ? sink->bufferTimeMs() : kDefaultBufferMs);
}

void HTTPStreamer::resumeAfterEnd() {
    kernel::MutexLocker lock(&m_stateLock);
    if (m_state == kStreamerEnded) m_state = kStreamerStreaming;
    m_wakeEvent.set();
}

void HTTPStreamer::resumeThread() {
    m_threadPaused = 0;
    m_wakeEvent.set();
}

int32_t HTTPStreamer::getStreamFormat(demux::StreamFormat* format) {
    if (currentPeriodManager() == nullptr) return kWaitingForInit;
    if (m_tracks.trackDemuxers.count() == 0 || m_tracks.trackDemuxers[0] == nullptr) {
        *format = m_streamFormat;
        return kSuccess;
    }
    (void)m_tracks.trackDemuxers[0]->getStreamFormat(format);
    for (uint32_t i = 1; i < m_tracks.trackDemuxers.count(); ++i) {
        if (m_tracks.trackDemuxers[i] == nullptr) continue;
        demux::StreamFormat more{};
        (void)m_tracks.trackDemuxers[i]->getStreamFormat(&more);
        if (more.videoCodec != 1) {
            format->videoCodec = more.videoCodec;
            format->width = more.width;
            format->height = more.height;
        }
        if (more.audioCodec != 1) {
            format->audioCodec = more.audioCodec;
            format->sampleRate = more.sampleRate;
            format->channels = more.channels;
            format->bytesPerSample = more.bytesPerSample;
            format->audioTrack = more.audioTrack;
        }
    }
    m_streamFormat = *format;
    return kSuccess;
}

void HTTPStreamer::threadEntry(kernel::Thread*, void* argument) { static_cast<HTTPStreamer*>(argument)->run(); }

void HTTPStreamer::waitLikeManifestOnly() {
    if (!m_wakeEvent.wait(int64_t(m_liveWaitMs) * kNanosPerMsStreamer)) (void)updateLiveManifest();
}

void HTTPStreamer::endSinkOutput(int32_t code) {
    if (StreamerSink* sink = currentSink(); sink != nullptr) {
        auto* marker = new MediaSample(kMediaVideo, kMarkerEndOfStream, m_timeline.position());
        marker->videoCodec = m_streamFormat.videoCodec;
        sink->deliver(marker, 0, kNoTime);
        sink->endOfOutput(code);
    }
}

void HTTPStreamer::runHalted() {
    if (m_retryCount != 0) {
        m_relay.onStatus(kFileNotFound, &m_errorDetail, 1);
        m_retryCount = 0;
    }
    endSinkOutput(m_cycle.error());
    m_idleEvent.set();
    m_wakeEvent.wait(kernel::kWaitForever);
}

void HTTPStreamer::run() {
    while (!m_stopRequested) {
        if (m_manifestDirty) {
            m_manifestDirty = 0;
            sendPendingEditGaps();
            if (m_periodManager != nullptr && m_periodManager->revalidate(m_abr) == kNetworkDown) {
                m_relay.onStatus(kNetworkDown, nullptr, 0);
                m_manifestDirty = 1;
                m_wakeEvent.wait(kRevalidateWaitNs);
            }
        }
        if (pendingSeek() != kNoTime && !m_seek.applied() && state() != kStreamerStopped) {
            applyPendingSeek();
            kernel::MutexLocker lock(&m_stateLock);
            if (!m_seek.applied()) m_seek.setMode(kSeekByPlayer);
        }
        while (m_threadPaused && !m_stopRequested) m_wakeEvent.wait(kernel::kWaitForever);
        if (m_stopRequested) break;

        switch (state()) {
        case kStreamerLoading: loadAndParseMainManifest(); break;
        case kStreamerStreaming: runCycle(); break;
        case kStreamerTrickPlay: runTrickCycle(); break;
        case kStreamerPaused: {
            {
                kernel::MutexLocker lock(&m_stateLock);
                for (uint32_t i = 0; i < m_tracks.trackLoaders.count(); ++i)
                    if (m_tracks.trackLoaders[i] != nullptr) (void)m_tracks.trackLoaders[i]->pause(false);
            }
            waitLikeManifestOnly();
            break;
        }
        case kStreamerManifestOnly: waitLikeManifestOnly(); break;
        case kStreamerHalted: runHalted(); break;
        case kStreamerStopped: m_stopRequested = 1; break;
        case kStreamerSuspended:
            m_idleEvent.set();
            m_wakeEvent.wait(kernel::kWaitForever);
            break;
        case kStreamerEnded: m_wakeEvent.wait(kernel::kWaitForever); break;
        default: m_wakeEvent.wait(kernel::kWaitForever); break;
        }

        {
            kernel::MutexLocker lock(&m_stateLock);
            if (m_mode == kModeNormal || m_mode == kModeBackground) {
                if (m_playMode == kPlayModePaused) {
                    if (m_state == kStreamerStreaming || m_state == kStreamerTrickPlay) m_state = kStreamerPaused;
                } else if (m_state == kStreamerPaused) {
                    m_state = m_trick.running() ? kStreamerTrickPlay : kStreamerStreaming;
                }
            }
        }
        m_wakeEvent.reset();
    }
}

template <typename Call>
void HTTPStreamer::Relay::each(Call call) {
    GateGuard guard(&m_owner->m_listenerGate, kGateShared);
    for (uint32_t i = 0; i < m_owner->m_listeners.count(); ++i) call(m_owner->m_listeners[i]);
}

void HTTPStreamer::Relay::onLoaded(int32_t code, const std::string& detail) {
    each([&](StreamerListener* l) { l->onLoaded(code, detail); });
}
void HTTPStreamer::Relay::onDownloadComplete(const std::string& detail) {
    each([&](StreamerListener* l) { l->onDownloadComplete(detail); });
}
void HTTPStreamer::Relay::onSignal(int32_t value) {
    each([&](StreamerListener* l) { l->onSignal(value); });
}
void HTTPStreamer::Relay::onPeriodNotice1(int32_t kind, int64_t time, int32_t index, int64_t value) {
    each([&](StreamerListener* l) { l->onPeriodNotice1(kind, time, index, value); });
}
void HTTPStreamer::Relay::onPeriodNotice2(int64_t value) {
    each([&](StreamerListener* l) { l->onPeriodNotice2(value); });
}
void HTTPStreamer::Relay::onStatus(int32_t code, const std::string* detail, uint8_t fatal) {
    each([&](StreamerListener* l) { l->onStatus(code, detail, fatal); });
}
void HTTPStreamer::Relay::onPeriodNotice3(int64_t time, int32_t kind, int64_t value) {
    each([&](StreamerListener* l) { l->onPeriodNotice3(time, kind, value); });
}
void HTTPStreamer::Relay::onDownloadError(int32_t code, int32_t subErrorId, const std::string& serverText,
                                          int64_t value) {
    each([&](StreamerListener* l) { l->onDownloadError(code, subErrorId, serverText, value); });
}
void HTTPStreamer::Relay::onPeriodNotice4(int64_t time, int64_t value) {
    each([&](StreamerListener* l) { l->onPeriodNotice4(time, value); });
}
void HTTPStreamer::Relay::onProfileChanged(const StreamProfile* profile) {
    each([&](StreamerListener* l) { l->onProfileChanged(profile); });
}
void HTTPStreamer::Relay::onManifestLoad(int32_t result, int32_t userData, int32_t handle, int64_t duration) {
    each([&](StreamerListener* l) { l->onManifestLoad(result, userData, handle, duration); });
}

}  // namespace mediasdk
