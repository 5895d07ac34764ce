#include "mediasdk/playback/Presenter.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "mediasdk/engine/MediaEngine.h"
#include "mediasdk/engine/samples/MediaSample.h"
#include "mediasdk/kernel/IKernel.h"

namespace mediasdk {

namespace {

constexpr int32_t kKindForwardGap = 20;
constexpr int32_t kKindBackwardShift = 21;
constexpr int64_t kNsPerMs = 1000000;

// The head of the source's stream format as it lays it out: codecs, size, sample fields and the
// extra word in its first 32 bytes.
struct SourceFormatHead {
    int32_t audioCodec;
    int32_t videoCodec;
    int32_t width;
    int32_t height;
    int32_t sampleRate;
    uint8_t channels;
    uint8_t bytesPerSample;
    uint8_t pad[2];
    int32_t formatExtra;
    int32_t pad2;
};
static_assert(sizeof(SourceFormatHead) == 32);

int64_t clampSettingMs(int64_t ms, int64_t below, int64_t floor) {
    if (ms == 0) return 0;
    if (ms < below) return floor;
    return std::min(ms, Presenter::kMaxSettingMs);
}

}  // namespace

void Presenter::install() { MediaEngine::setComponentConstructor(kPresenter, &construct); }

MediaComponent* Presenter::construct(MediaEngine* engine) { return new Presenter(engine); }

int64_t Presenter::monotonicMs(void*) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

Presenter::Presenter(MediaEngine* engine) : m_engineRef(engine), m_timeline(engine) {
    kernel::Thread::create(&m_heartbeat);
    m_format.eventSink = &m_eventSink;
    resetMode(kResetConstruct);
}

Presenter::~Presenter() {
    resetMode(kResetDestroy);
    kernel::Thread::destroy(&m_heartbeat);
    for (CountedObject*& ref : m_contentRefs)
        if (ref != nullptr) ref->release(), ref = nullptr;
}

void Presenter::setClock(PresenterClock clock, void* context) {
    m_clockContext = context;
    m_clock = clock;
}

void Presenter::trace(const char* name, const char* detail) {
    PresenterTraceSink* sink = m_traceSink;
    if (sink == nullptr) return;
    const int64_t start = nowMs();
    void* span = sink->beginSpan(name, detail, start);
    sink->endSpan(span, nowMs() - start);
}

// ---- notices ----

void Presenter::post(std::function<void(PresenterListener*)> each) {
    std::lock_guard<std::mutex> hold(m_noticeLock);
    m_notices.push_back(Notice{std::move(each), nullptr, std::string()});
}

void Presenter::log(const char* format, ...) {
    kernel::IKernel* k = kernel::getKernel();
    if (k == nullptr || k->hostHook() == nullptr) return;
    char line[kLogLineBytes];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    std::lock_guard<std::mutex> hold(m_noticeLock);
    m_notices.push_back(Notice{nullptr, nullptr, line});
}

void Presenter::callSource(std::function<void(PresenterSource*)> call) {
    std::lock_guard<std::mutex> hold(m_noticeLock);
    m_notices.push_back(Notice{nullptr, std::move(call), std::string()});
}

void Presenter::deliverNotices() {
    std::unique_lock<std::mutex> hold(m_noticeLock);
    if (m_delivering) return;  // the thread delivering now drains what was added
    m_delivering = true;
    while (!m_notices.empty()) {
        Notice notice = std::move(m_notices.front());
        m_notices.pop_front();
        hold.unlock();
        if (!notice.logLine.empty()) {
            if (kernel::IKernelHost* host = kernel::getKernel() ? kernel::getKernel()->hostHook() : nullptr)
                host->log("%s", notice.logLine.c_str());
        } else if (notice.source) {
            if (PresenterSource* source = m_source) notice.source(source);
        } else {
            std::vector<PresenterListener*> listeners;
            {
                std::lock_guard<std::mutex> list(m_listenerLock);
                listeners = m_listeners;
            }
            for (PresenterListener* listener : listeners) notice.each(listener);
        }
        hold.lock();
    }
    m_delivering = false;
}

void Presenter::addListener(PresenterListener* listener) {
    std::lock_guard<std::mutex> hold(m_listenerLock);
    if (std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
        m_listeners.push_back(listener);
}

void Presenter::removeListener(PresenterListener* listener) {
    std::lock_guard<std::mutex> hold(m_listenerLock);
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
}

// ---- reset and the heartbeat thread ----

void Presenter::stopHeartbeat() {
    m_threadRunning = false;
    m_wakeEvent.set();
    (void)kernel::Thread::join(&m_heartbeat, kernel::kWaitForever);
}

void Presenter::resetMode(ResetMode mode) {
    stopHeartbeat();
    std::string closing;
    {
        kernel::MutexLocker state(&m_stateLock);
        if (mode == kResetConstruct) {
            m_source = nullptr;
            m_videoOutput = nullptr;
            m_audioOutput = nullptr;
            m_started = m_held = false;
            m_suspended = m_newStreamNeeded = false;
            m_capabilityMask = -1;
            m_hardwareAllowed = true;
            m_ready = false;
        } else {
            flushOutputs();
            // The closing statistics are kept once for two resets in a row.
            m_qosLineWritten = !m_qosLineWritten;
            if (m_qosLineWritten) closing = closingQosLine();
        }
        m_trickRate = 0.0f;
        m_trickBase = kTimeNone;
        m_positionRate = 1.0f;
        m_trickEndCode = 0;
        m_playbackRate = 1.0f;
        m_audioStarved = m_seekBusy = false;
    }
    seekStarted(-1, 1);
    {
        kernel::MutexLocker state(&m_stateLock);
        m_announcedState = kBufferNone;
        m_notifyStart = false;
        m_bufferFullAt = m_bufferTargetAt = kTimeNone;
        m_outputLatencyMs = 0;
        m_clockAnchorMs = INT32_MAX;
        m_paused = false;
        m_metadataSeekTarget = kTimeUnknown;
        m_decoderFailed = m_decoderKindsChanged = false;
        m_droppedFrames = 0;
        m_audioStarted = false;
        m_position = m_reportedPosition = 0;
        m_switchPending = m_switchPause = false;
        m_switchValue = 0;
        m_decoderSeekPending = false;
        m_timelineOffset = 0;
        m_seekPending = false;
        m_firstFramePending = true;
        m_resync = false;
        m_stepping = false;
        m_seekTarget = kTimeNone;
        m_decoderPaused = false;
        {
            kernel::MutexLocker pull(&m_pullLock);
            if (m_decoder != nullptr) m_decoder->release();
            m_decoder = nullptr;
        }
        clearStreamFormat();
        m_lastAudioFed = 0;
        m_lastVideoFed = -1;
        m_audioTime = m_audioEndTime = m_firstAudioTime = 0;
        m_lastFrameTime = -1;
        m_drained = false;
        m_eventSink.clearAll();
        m_startAllowed = true;
        m_anchor = kTimeUnknown;
        m_decoderErrored = false;
        closeAudioOutput();
        clearQos();
        m_nextFrameDue = kTimeNone;
        m_outputTime = kTimeNone;
        m_userSeekFlag = false;
    }
    // No lock is held here: the line goes out at once, also when the presenter is going.
    if (kernel::IKernelHost* host =
            closing.empty() || kernel::getKernel() == nullptr ? nullptr : kernel::getKernel()->hostHook())
        host->log("%s", closing.c_str());
    if (mode != kResetDestroy) deliverNotices();
}

void Presenter::clearStreamFormat() {
    for (CountedObject*& ref : m_contentRefs)
        if (ref != nullptr) ref->release(), ref = nullptr;
    m_format = PresenterStreamFormat();
    m_format.eventSink = &m_eventSink;
    m_audioCodec = 0;
    m_videoCodec = 0;
    m_refusedAudioCodec = 0;
    m_timeline.setStreamFormat(m_format);
}

void Presenter::refuseAudio() {
    m_refusedAudioCodec = m_format.audioCodec;
    m_format.audioCodec = kNoCodec;
    m_audioCodec = kNoCodec;
    m_timeline.setStreamFormat(m_format);
    m_timeline.dropType(kMediaAudio);
    log("KME audio codec %d not supported: playing the video alone\r\n", int(m_refusedAudioCodec.load()));
    post([](PresenterListener* l) { l->onNotification(kResultCodecNotSupported, false); });
}

void Presenter::startHeartbeat() {
    if (PresenterSource* source = m_source) source->setPlayMode(m_bufferState);
    if (!m_started || m_threadRunning) {
        m_wakeEvent.set();
        return;
    }
    stopHeartbeat();
    m_threadRunning = true;
    if (!kernel::Thread::start(&m_heartbeat, "VideoHeartBeat", &Presenter::heartbeatMain, this)) {
        m_threadRunning = false;
        return;
    }
    (void)kernel::Thread::setPriority(&m_heartbeat, kHeartbeatPriority);
}

void Presenter::prepare() {
    m_started = m_held = true;
    startHeartbeat();
}

// ---- links ----

void Presenter::setSource(PresenterSource* source) {
    const bool hadSource = m_source != nullptr;
    m_threadRunning = false;
    m_wakeEvent.set();
    if (hadSource) (void)kernel::Thread::join(&m_heartbeat, kernel::kWaitForever);
    GateGuard gate(&m_outputGate, kGateExclusive);
    m_source = source;
}

AudioOutput* Presenter::audioTarget() {
    return !m_audioProcessors.empty() ? m_audioProcessors.front() : m_audioOutput.load();
}

void Presenter::closeAudioOutput() {
    GateGuard gate(&m_outputGate, kGateShared);
    if (AudioOutput* target = audioTarget()) target->close(this);
}

void Presenter::stopAudio() {
    if (!m_audioStarted) return;
    closeAudioOutput();
    m_audioStarted = false;
    m_firstAudioTime = 0;
    m_outputTime = kTimeNone;
}

void Presenter::flushOutputs() {
    stopAudio();
    clearDisplayedFrame();
    {
        kernel::MutexLocker pull(&m_pullLock);
        if (m_decoder != nullptr) m_decoder->release();
        m_decoder = nullptr;
    }
    m_firstFrameLogPending = true;
}

void Presenter::pauseDecoder() {
    kernel::MutexLocker pull(&m_pullLock);
    m_decoderPaused = true;
    if (m_decoder != nullptr) m_decoder->pause();
}

void Presenter::resumeDecoder() {
    kernel::MutexLocker pull(&m_pullLock);
    if (m_decoderPaused && m_decoder != nullptr) m_decoder->resume();
    m_decoderPaused = false;
}

bool Presenter::setVideoOutput(VideoOutput* output) {
    if (PresenterSource* source = m_source) m_capabilityMask = source->getCapabilitiesFor(output);
    releaseDecoderUnlessKept();
    {
        kernel::MutexLocker state(&m_stateLock);
        // The audio output's close waits for its pull, so it is closed before pullLock is taken.
        flushOutputs();
        kernel::MutexLocker pull(&m_pullLock);
        GateGuard gate(&m_outputGate, kGateExclusive);
        clearFrameState(false);
        if (VideoOutput* old = m_videoOutput) old->setPresenter(nullptr);
        m_videoOutput = output;
        if (output != nullptr) output->setPresenter(this);
    }
    if (output != nullptr) reacquireDecoder();
    deliverNotices();
    return true;
}

bool Presenter::setAudioOutput(AudioOutput* output) {
    kernel::MutexLocker state(&m_stateLock);
    stopAudio();
    AudioOutput* last = nullptr;
    {
        GateGuard gate(&m_outputGate, kGateExclusive);
        m_audioOutput = output;
        if (!m_audioProcessors.empty()) last = m_audioProcessors.back();
    }
    // A processor's lock comes before pullLock and the gate (its pull calls ours), so it is not
    // taken inside the gate; the sound is stopped, nothing pulls through the chain now.
    if (last != nullptr) last->setNext(output);
    return true;
}

void Presenter::setAudioProcessors(const std::vector<AudioOutput*>& processors) {
    kernel::MutexLocker state(&m_stateLock);
    const bool wasStarted = m_audioStarted;
    if (wasStarted) {
        closeAudioOutput();
        m_audioStarted = false;
    }
    std::vector<AudioOutput*> previous;
    AudioOutput* output = nullptr;
    {
        GateGuard gate(&m_outputGate, kGateExclusive);
        previous.swap(m_audioProcessors);
        m_audioProcessors = processors;
        output = m_audioOutput.load();
    }
    // Chained outside the gate, as in setAudioOutput: the sound is closed while this runs.
    for (AudioOutput* old : previous) old->setNext(nullptr);
    for (size_t i = 0; i < processors.size(); ++i)
        processors[i]->setNext(i + 1 < processors.size() ? processors[i + 1] : output);
    if (wasStarted) startAudio();
}

void Presenter::restrictOutputs(int32_t mask) { m_capabilityMask = m_capabilityMask & mask; }

void Presenter::setContentRefs(CountedObject* a, CountedObject* b) {
    kernel::MutexLocker state(&m_stateLock);
    CountedObject* fresh[2] = {a, b};
    for (int i = 0; i < 2; ++i) {
        if (fresh[i] != nullptr) fresh[i]->addRef();
        if (m_contentRefs[i] != nullptr) m_contentRefs[i]->release();
        m_contentRefs[i] = fresh[i];
        m_format.contentRefs[i] = fresh[i];
    }
}

// ---- simple queries and settings ----

int64_t Presenter::getCurrentFrameTime() {
    std::lock_guard<std::mutex> hold(m_frameLock);
    return m_frameOnScreen ? m_timelineOffset + m_currentFrame.time : -1;
}

int32_t Presenter::getBufferedMs() { return int32_t(m_timeline.pendingSpan(false, 0, -1) / kNsPerMs); }

int32_t Presenter::getPresentedMs() { return int32_t(m_timeline.presentedSpan() / kNsPerMs); }

void Presenter::getBufferStatus(BufferStatus* record) {
    if (record == nullptr) return;
    record->position = getPosition();
    const int64_t trickBase = m_trickBase;
    const float rate = m_positionRate;
    const int64_t offset = m_timelineOffset;
    record->rate = trickBase == kTimeNone ? 1.0f : rate;
    m_timeline.fillQueueTimes(&record->queues);
    // Stream times to the timeline: shifted, and in trick play scaled from the trick's base.
    auto map = [&](int64_t& t) {
        if (t == kTimeNone) return;
        t = trickBase == kTimeNone ? t + offset : int64_t(float(t) * rate + float(trickBase)) + offset;
    };
    record->fullAt = m_bufferFullAt;
    record->filledAt = m_bufferTargetAt;
    map(record->fullAt);
    map(record->filledAt);
    QueueTimes& q = record->queues;
    for (int t = 0; t < 4; ++t) {
        map(q.presentedFirst[t]);
        map(q.presentedLast[t]);
        map(q.pendingFirst[t]);
        map(q.pendingLast[t]);
    }
}

void Presenter::setStartBufferTime(int64_t ms) {
    const int64_t c = ms == 0 ? 0 : (ms < 100 ? 100 : std::min(ms, kMaxSettingMs));
    m_timeline.setStartBufferTime(c * kNsPerMs);
}

void Presenter::setBufferTime(int64_t ms) {
    const int64_t c = clampSettingMs(ms, 1000, 1000);
    m_timeline.setBufferTime(c * kNsPerMs);
    if (PresenterSource* source = m_source) source->setBufferTime(int32_t(c));
}

void Presenter::setLookAhead(int64_t ms) { m_timeline.setLookAhead(clampSettingMs(ms, 1000, 1000) * kNsPerMs); }

bool Presenter::hasDecoder() {
    kernel::MutexLocker pull(&m_pullLock);
    return m_decoder != nullptr;
}

bool Presenter::isPresenting() { return hasDecoder() && !m_paused && !m_eventSink.decoderEnded; }

bool Presenter::setHardwareDecodingAllowed(bool flag) {
    m_hardwareAllowed = flag;
    return true;
}

void Presenter::setVolume(const int32_t* value) {
    if (value == nullptr) return;
    m_volume = *value;
    {
        GateGuard gate(&m_outputGate, kGateShared);
        if (m_audioStarted)
            if (AudioOutput* target = audioTarget()) target->setVolume(this, m_volume);
    }
    kernel::MutexLocker output(&m_outputLock);
    kernel::MutexLocker pull(&m_pullLock);
    if (m_decoder != nullptr) m_decoder->setVolume(uint8_t(m_volume & 0xff));
}

int64_t Presenter::timeSinceMarker(int64_t time, int32_t id) {
    m_timeline.lock();
    MediaSample* s = m_timeline.findPresentedVideo(time - m_timelineOffset);
    const int64_t answer = s != nullptr && s->markerId == id ? m_position - s->duration : INT64_MAX - 1;
    m_timeline.unlock();
    return answer;
}

int64_t Presenter::getPosition() {
    if (m_trickBase != kTimeNone)
        return m_timelineOffset + int64_t(float(m_trickBase) + float(m_reportedPosition) * m_positionRate);
    return m_timelineOffset + m_reportedPosition;
}

void Presenter::setStartTime(int64_t time) {
    if (m_clockAnchorMs == INT32_MAX) m_reportedPosition = time;
}

void Presenter::extendTimeline(int64_t time) {
    int64_t floor = m_seekFloor;
    while (time > floor && !m_seekFloor.compare_exchange_weak(floor, time)) {
    }
}

void Presenter::setTimeBase(int64_t time) {
    m_trickBase = time;
    m_reportedPosition = 0;
    m_positionRate = m_trickRate.load();
}

MediaDecoder* Presenter::decoderRef() {
    kernel::MutexLocker pull(&m_pullLock);
    if (m_decoder != nullptr) m_decoder->addRef();
    return m_decoder;
}

// ---- delivery ----

void Presenter::deliver(MediaSample* sample, int32_t noWake, int64_t) {
    if (sample == nullptr) return;
    m_holdStart = false;
    if (sample->mediaType == kMediaData && sample->kind == kKindBackwardShift) {
        kernel::MutexLocker state(&m_stateLock);
        m_timelineOffset = m_timelineOffset + sample->duration + (m_pendingGap == kTimeNone ? 0 : m_pendingGap.load());
        m_pendingGap = kTimeNone;
        sample->release();
        return;
    }
    if (sample->mediaType == kMediaData && sample->kind == kKindForwardGap) {
        kernel::MutexLocker state(&m_stateLock);
        if (m_reportedPosition > sample->time - m_timelineOffset || m_endOfStream) {
            m_pendingGap = (m_pendingGap == kTimeNone ? 0 : m_pendingGap.load()) + sample->duration;
            sample->release();
            return;
        }
    }
    const int32_t mediaType = sample->mediaType;
    const int64_t time = sample->time;
    if (mediaType == kMediaVideo && (sample->flags & kSampleFlagDecodeOnly) != 0) noteDecodeOnly(time);
    if (mediaType == kMediaVideo && time >= 0) noteDeliveredVideo(sample);
    if (mediaType == kMediaAudio && m_refusedAudioCodec != 0) {
        sample->release();
        return;
    }
    m_timeline.enqueue(sample);  // the sample may be gone from here on
    if (mediaType != kMediaAudio && m_audioCodec >= 2) {
        if (!noWake) m_wakeEvent.set();
        return;
    }
    {
        kernel::MutexLocker state(&m_stateLock);
        if (m_bufferFullAt == kTimeNone) updateBufferState();
        if (time > m_bufferFullAt) {
            if (m_bufferState != kBufferFull) {
                m_bufferState = kBufferFull;
                callSource([](PresenterSource* s) { s->setPlayMode(kBufferFull); });
            }
            if (m_announcedState != kBufferFull && m_timeline.bufferTime() > 0) {
                m_announcedState = kBufferFull;
                post([](PresenterListener* l) { l->onBufferState(kBufferFull); });
            }
        }
    }
    if (!noWake) m_wakeEvent.set();
    deliverNotices();
}

void Presenter::setStreamFormat(const demux::StreamFormat& format) {
    SourceFormatHead head;
    std::memcpy(&head, &format, sizeof head);
    applyStreamFormat(head.videoCodec, head.audioCodec, head.width, head.height, head.sampleRate, head.channels,
                      head.bytesPerSample, head.formatExtra, true);
    deliverNotices();
}

void Presenter::applyStreamFormat(int32_t videoCodec, int32_t audioCodec, int32_t width, int32_t height,
                                  int32_t sampleRate, uint8_t channels, uint8_t bytesPerSample, int32_t formatExtra,
                                  bool resetFirst) {
    {
        kernel::MutexLocker state(&m_stateLock);
        if (audioCodec >= 2 && videoCodec >= 2 && audioCodec == m_refusedAudioCodec) audioCodec = kNoCodec;
        if (audioCodec >= 2 && audioCodec != m_refusedAudioCodec) m_refusedAudioCodec = 0;
        const bool codecsDiffer = videoCodec != m_format.videoCodec || audioCodec != m_format.audioCodec;
        const bool hasStream = m_format.videoCodec != 0 || m_format.audioCodec != 0;
        if (!(resetFirst && codecsDiffer && hasStream)) {
            const bool same = !codecsDiffer && (width == 0 || width == m_format.width) &&
                              (height == 0 || height == m_format.height) && sampleRate == m_format.sampleRate &&
                              channels == m_format.channels && bytesPerSample == m_format.bytesPerSample &&
                              formatExtra == m_format.formatExtra;
            if (same) return;
            if (m_format.videoCodec == kNoCodec && videoCodec != kNoCodec) m_lastVideoFed = -1;
            m_format.videoCodec = videoCodec;
            m_format.audioCodec = audioCodec;
            if (width != 0) m_format.width = width;
            if (height != 0) m_format.height = height;
            m_format.sampleRate = sampleRate;
            m_format.channels = channels;
            m_format.bytesPerSample = bytesPerSample;
            m_format.formatExtra = formatExtra;
            m_videoCodec = videoCodec;
            m_audioCodec = audioCodec;
            m_timeline.setStreamFormat(m_format);
            return;
        }
    }
    // A new pair of codecs ends the stream that plays; the reset joins the heartbeat, so it runs
    // without stateLock held.
    resetMode(kResetStop);
    applyStreamFormat(videoCodec, audioCodec, width, height, sampleRate, channels, bytesPerSample, formatExtra, false);
}

void Presenter::setBufferState(int32_t state) {
    if (state == m_bufferState) return;
    {
        kernel::MutexLocker hold(&m_stateLock);
        m_bufferState = state;
        callSource([state](PresenterSource* s) { s->setPlayMode(state); });
        if (state != m_announcedState) {
            m_announcedState = state;
            post([state](PresenterListener* l) { l->onBufferState(state); });
        }
    }
    deliverNotices();
}

void Presenter::reportError(int32_t code) {
    m_trickEndCode = code;
    if (code == kResultSeekFailed || code == kResultInvalidSeekTime) {
        post([code](PresenterListener* l) { l->onNotification(code, false); });
        m_seekPending = false;
        m_decoderSeekPending = false;
    }
    deliverNotices();
}

// ---- suspend and resume ----

void Presenter::releaseOutputs() {
    kernel::MutexLocker state(&m_stateLock);
    flushOutputs();
    m_suspended = true;
    callSource([](PresenterSource* s) { s->pauseThread(); });
}

void Presenter::releaseDecoder() {
    if (m_suspended) return;
    clearDisplayedFrame();
    if (hasDecoder()) releaseOutputs();
    deliverNotices();
}

void Presenter::releaseDecoderUnlessKept() {
    if (m_suspended) return;
    const bool withDecoder = hasDecoder();
    // The engine's decoders keep no state across a release.
    clearDisplayedFrame();
    if (withDecoder) releaseOutputs();
    deliverNotices();
}

void Presenter::releaseDecoderIfRefused(intptr_t) {
    if (!m_suspended && hasDecoder()) releaseOutputs();
    deliverNotices();
}

// Nothing is flushed: the queued samples and the position stay, so a restore neither repeats nor
// drops a frame.
void Presenter::suspend() {
    {
        kernel::MutexLocker state(&m_stateLock);
        if (m_suspended) return;
        m_suspended = true;
        callSource([](PresenterSource* s) { s->pauseThread(); });
    }
    deliverNotices();
}

void Presenter::restore() {
    {
        kernel::MutexLocker state(&m_stateLock);
        if (!m_suspended) return;
        m_suspended = false;
        callSource([](PresenterSource* s) { s->resumeThread(); });
    }
    m_wakeEvent.set();
    deliverNotices();
}

void Presenter::reacquireDecoder() {
    {
        kernel::MutexLocker state(&m_stateLock);
        if (!m_suspended) flushOutputs();
        m_suspended = false;
        if (!hasDecoder() && (m_format.hasAudio() || m_format.hasVideo())) m_newStreamNeeded = true;
        callSource([](PresenterSource* s) { s->resumeThread(); });
        if (!(m_switchPending && m_decoderSeekPending)) {
            int64_t p = m_position;
            (void)m_timeline.seekWithin(&p, false);
        }
    }
    m_wakeEvent.set();
    deliverNotices();
}

void Presenter::reacquireDecoderWith(intptr_t) {
    {
        kernel::MutexLocker state(&m_stateLock);
        if (!m_suspended) flushOutputs();
        m_suspended = false;
        if (!hasDecoder() && (m_format.hasAudio() || m_format.hasVideo())) m_newStreamNeeded = true;
        callSource([](PresenterSource* s) { s->resumeThread(); });
        int64_t p = m_position;
        (void)m_timeline.seekWithin(&p, false);
    }
    deliverNotices();
}

void Presenter::recomputeBufferState() { updateBufferState(); }

}  // namespace mediasdk
