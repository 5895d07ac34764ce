// stopTrickPlay is called without stateLock held: it takes it and lets it go around the source's
// endTrickPlay, so the source may call back into the sink meanwhile.
// The presenter's playback control: play, pause, trick play, slow motion, seeks, frame steps,
// the source's seek and end reports, and the installation of a decoder for a new stream.
#include <algorithm>
#include <cstdio>

#include "mediasdk/engine/MediaEngine.h"
#include "mediasdk/engine/decoding/ThreadedDecoder.h"
#include "mediasdk/engine/samples/MediaSample.h"
#include "mediasdk/playback/Presenter.h"

namespace mediasdk {

namespace {

constexpr int64_t kNsPerMs = 1000000;
constexpr int64_t kFormatMarkerWindow = 1000 * kNsPerMs;
constexpr int32_t kKindFormatMarker = 18;
constexpr int32_t kMaxBufferMs = 3000;
constexpr int32_t kDecoderQueueMs = 100;  // the threaded decoder's own queue limit
constexpr int32_t kSeekFlagKeyFrame = 1;
constexpr int32_t kSeekFlagLocal = 2;
constexpr int32_t kSeekFlagUser = 4;

enum TrickStopReason : int32_t {
    kStopPlay = 0,
    kStopPause = 1,
    kStopSlowMotion = 2,
    kStopSeek = 3,
    kStopEndOfContent = 4,
    kStopEndOfOutput = 5,
    kStopEndTrickPlay = 6,
};

}  // namespace

int32_t Presenter::play() {
    const int32_t answer = playInternal(true);
    deliverNotices();
    return answer;
}

int32_t Presenter::playInternal(bool startThread) {
    trace("presenter.play", "");
    bool trickStopped = false;
    if (m_trickRate != 0.0f) {
        m_trickEndCode = 0;
        stopTrickPlay(kStopPlay, false);
        m_trickRate = 0.0f;
        trickStopped = true;
    } else if (PresenterSource* source = m_source) {
        source->resumeAfterEnd();
    }
    {
        // Under the lock, so that no heartbeat step sees the pause lifted before the clock is
        // told to restart from the anchor.
        kernel::MutexLocker state(&m_stateLock);
        m_started = true;
        m_firstFrameLogPending = true;
        m_paused = false;
        m_held = false;
        if (hasDecoder()) {
            m_notifyStart = true;
            if (!trickStopped) m_resync = true;
            m_stepping = false;
        } else {
            m_newStreamNeeded = true;
        }
        m_notifyStart = true;
    }
    if (startThread) startHeartbeat();
    return kResultSuccess;
}

int32_t Presenter::pause() {
    trace("presenter.pause", "");
    if (m_paused) {
        if (PresenterSource* source = m_source) source->resumeAfterEnd();
        return kResultSuccess;
    }
    if (m_trickRate != 0.0f) {
        m_trickEndCode = 0;
        stopTrickPlay(kStopPause, false);
    }
    {
        kernel::MutexLocker state(&m_stateLock);
        m_paused = true;
        {
            kernel::MutexLocker output(&m_outputLock);
            pauseDecoder();
            m_clockAnchorMs = INT32_MAX;
        }
        if (!m_resync) {
            m_anchor = m_seekTarget != kTimeNone ? m_seekTarget.load() : m_position.load();
            m_resync = true;
        }
        stopAudio();
        post([](PresenterListener* l) { l->onPlayState(kPlayPaused); });
    }
    m_wakeEvent.set();
    deliverNotices();
    return kResultSuccess;
}

int32_t Presenter::endTrickPlay() {
    trace("presenter.endTrickPlay", "");
    if (m_trickRate != 0.0f) {
        m_trickEndCode = 0;
        stopTrickPlay(kStopEndTrickPlay, true);
    }
    return pause();
}

void Presenter::stopTrickPlay(int32_t reason, bool wait) {
    kernel::MutexLocker state(&m_stateLock);
    if (m_playbackRate != 1.0f) {
        setPlaybackRateLocked(false, 1.0f);
        m_trickRate = 0.0f;
        m_trickEndCode = 0;
        m_trickBase = kTimeNone;
        m_positionRate = 1.0f;
        const int64_t p = getPosition();
        post([p](PresenterListener* l) { l->onTrickPlayEnded(0, p); });
        return;
    }
    if (m_trickRate == 0.0f) return;
    m_reportedPosition = getPosition() - m_timelineOffset;
    m_trickBase = kTimeNone;
    m_trickRate = 0.0f;
    m_positionRate = 1.0f;
    if (PresenterSource* source = m_source) {
        // The source may call back into the sink while it ends trick play.
        m_stateLock.unlock();
        const int64_t p = source->endTrickPlay(reason, wait);
        m_stateLock.lock();
        m_reportedPosition = p - m_timelineOffset;
        const int32_t code = m_trickEndCode;
        post([code, p](PresenterListener* l) { l->onTrickPlayEnded(code, p); });
    }
    m_timeline.flush(true);
    flushOutputs();
    kernel::MutexLocker output(&m_outputLock);
    m_newStreamNeeded = true;
    clearStreamFormat();
}

int32_t Presenter::setTrickRate(float rate) {
    PresenterSource* source = m_source;
    if (source == nullptr) return kResultInvalidOperation;
    rate = rate >= 0.0f ? std::clamp(rate, 0.1f, 128.0f) : std::clamp(rate, -128.0f, -1.0f);
    if (rate == m_trickRate) return kResultSuccess;
    const int64_t p = getPosition();
    bool slowMotion = rate > 0.0f && rate < 1.0f;
    if (slowMotion) {
        if (m_trickRate != 0.0f && m_playbackRate == 1.0f) stopTrickPlay(kStopSlowMotion, false);
        setPlaybackRateLocked(true, rate);
    } else if (!source->canPlayAtRate(rate)) {
        return kResultUnsupported;
    }
    const float previous = m_trickRate;
    m_trickRate = 0.0f;
    const bool startAfter = m_paused || !m_started;
    if (startAfter) (void)playInternal(false);
    m_trickRate = rate;
    if (slowMotion) {
        if (startAfter) startHeartbeat();
        deliverNotices();
        return kResultSuccess;
    }
    setPlaybackRate(true, 1.0f);
    const int32_t r = source->startTrickPlay(p, rate);
    {
        kernel::MutexLocker state(&m_stateLock);
        if (r == kResultSuccess) {
            m_seekBusy = true;
            m_endOfStream = false;
            m_timeline.flush(true);
            reposition(p);
            m_stepping = true;
            m_reportedPosition = 0;
            m_trickBase = p - m_timelineOffset;
            if (previous == 0.0f) {
                flushOutputs();
                kernel::MutexLocker output(&m_outputLock);
                m_newStreamNeeded = true;
                clearStreamFormat();
            }
        }
    }
    if (startAfter) startHeartbeat();
    deliverNotices();
    return r;
}

void Presenter::reposition(int64_t p) {
    m_anchor = p;
    clearFrameState(true);
    m_seekTarget = p;
    m_metadataSeekTarget = p;
    applyAnchor();
    m_bufferState = kBufferFull;
    m_decoderSeekPending = true;
}

int32_t Presenter::seek(int32_t period, int64_t position, int32_t flags) {
    char detail[64];
    std::snprintf(detail, sizeof detail, "Position: %.3fms, period: %d, flags: %x", double(position) / 1e6, period,
                  unsigned(flags));
    trace("presenter.seek", detail);
    PresenterSource* source = m_source;
    if (source == nullptr) return kResultGenericError;
    log("KME seek to %f, flags = %x\n", double(position) / double(kNsPerMs), unsigned(flags));
    if (period == -2) {
        position = source->getLiveStartPosition();
        period = -1;
    }
    {
        kernel::MutexLocker state(&m_stateLock);
        m_seekLogTarget = position;
        m_seekStartMs = nowMs();
        m_userSeekFlag = (flags & kSeekFlagUser) != 0;
    }
    if (m_trickRate != 0.0f) stopTrickPlay(kStopSeek, false);
    if ((flags & kSeekFlagLocal) && period == -1) {
        bool done = false;
        {
            kernel::MutexLocker state(&m_stateLock);
            if (position < 0) position = 0;
            m_seekBusy = true;
            // The timeline lock is let go before the reposition, which takes the output lock and
            // flushes the decoder: the heartbeat takes those before the timeline.
            m_timeline.lock();
            int64_t p = position;
            const bool within = m_seekFloor < p && m_timeline.seekWithin(&p, (flags & kSeekFlagKeyFrame) != 0);
            m_timeline.unlock();
            if (within && m_trickRate == 0.0f) {
                reposition(p);
                if (!m_paused) m_notifyStart = true;
                m_stepping = false;
                m_seekPending = true;
                done = true;
            }
            m_seekBusy = false;
        }
        if (done) {
            m_wakeEvent.set();
            deliverNotices();
            return kResultSuccess;
        }
    }
    deliverNotices();
    const int32_t r =
        period == -1 ? source->seekToTime(position, (flags & kSeekFlagKeyFrame) != 0) : source->seek(period, position);
    return r == kResultAsyncInProgress ? kResultSuccess : r;
}

int32_t Presenter::step(int32_t frames) {
    if (!m_paused) return kResultOnlyWhenPaused;
    if (!m_format.hasVideo()) return kResultAudioOnly;
    if (m_stepping) return kResultStepInProgress;
    int32_t answer = kResultRangeError;
    {
        kernel::MutexLocker state(&m_stateLock);
        // As for a seek inside the buffer: the reposition runs with the timeline let go.
        m_timeline.lock();
        const int32_t n = m_timeline.presentedDepth();
        int64_t t = kTimeNone;
        if (frames > 0 || (frames < 0 && -int64_t(frames) <= n)) {
            const int64_t base = m_frameOnScreen ? m_lastFrameTime.load() : m_position.load();
            t = m_timeline.frameTimeAfter(frames, base);
            if (t != kTimeNone && !m_timeline.seekWithin(&t, false)) t = kTimeNone;
        }
        m_timeline.unlock();
        if (t != kTimeNone) {
            reposition(t);
            m_stepping = true;
            m_seekPending = true;
            answer = kResultSuccess;
        }
    }
    if (answer == kResultSuccess) m_wakeEvent.set();
    deliverNotices();
    return answer;
}

void Presenter::setPlaybackRate(bool muted, float rate) {
    setPlaybackRateLocked(muted, rate);
    deliverNotices();
}

void Presenter::setPlaybackRateLocked(bool muted, float rate) {
    rate = rate >= 0.0f ? std::clamp(rate, 0.1f, 4.0f) : std::clamp(rate, -4.0f, -0.1f);
    m_playbackRate = rate;
    GateGuard gate(&m_outputGate, kGateShared);
    if (AudioOutput* target = audioTarget()) {
        target->setRate(rate, 0.0f);
        target->setVolume(this, muted ? 0 : m_volume.load());
    }
}

void Presenter::seekStarted(int64_t position, int32_t seekType) {
    {
        kernel::MutexLocker state(&m_stateLock);
        if (!hasDecoder() && seekType != 1) m_newStreamNeeded = true;
        if (seekType != 4 && m_trickRate != 0.0f) {
            post([position](PresenterListener* l) { l->onTrickPlayEnded(0, position); });
            if (m_playbackRate != 1.0f) setPlaybackRateLocked(false, 1.0f);
            m_trickRate = 0.0f;
            m_trickBase = kTimeNone;
            m_positionRate = 1.0f;
        }
        m_seekBusy = true;
        m_timeline.flush(seekType == 3);
        clearFrameState(false);
        m_pendingGap = kTimeNone;
        m_timelineOffset = 0;
        m_endOfStream = false;
        if (seekType == 1) {
            m_bufferState = kBufferFull;
            m_announcedState = kBufferNone;
        } else {
            m_bufferState = m_announcedState = kBufferSeeking;
            post([](PresenterListener* l) { l->onBufferState(kBufferBuffering); });
        }
        if (!m_paused) m_notifyStart = true;
        m_stepping = false;
        m_seekFloor = position;
        if (position < 0) {
            m_seekPending = false;
            m_decoderSeekPending = false;
            m_metadataSeekTarget = kTimeUnknown;
            m_seekTarget = kTimeNone;
        } else {
            if (seekType == 1 || m_userSeekFlag) m_seekPending = true;
            m_decoderSeekPending = true;
            m_seekTarget = m_metadataSeekTarget = position;
            if (hasDecoder()) pauseDecoder();
        }
        m_userSeekFlag = false;
    }
    m_wakeEvent.set();
    deliverNotices();
}

void Presenter::endOfOutput(int32_t code) {
    bool endTrick = false;
    {
        kernel::MutexLocker state(&m_stateLock);
        m_endOfStream = true;
        m_trickEndCode = code;
        if (m_bufferState != kBufferFull) {
            m_bufferState = kBufferFull;
            callSource([](PresenterSource* s) { s->setPlayMode(kBufferFull); });
            post([](PresenterListener* l) { l->onBufferState(kBufferFull); });
        }
        endTrick = m_trickRate != 0.0f && code != kResultEndOfPeriod && code != kResultSuccess && code != kResultEOF &&
                   code != kResultLiveHold;
    }
    if (endTrick) {
        stopTrickPlay(kStopEndOfOutput, false);
        (void)pause();
        post([](PresenterListener* l) { l->onNotification(kResultTrickEndedByError, false); });
    }
    m_wakeEvent.set();
    deliverNotices();
}

bool Presenter::startNewStream() {
    // A switch that paused the presentation shows the new stream's first frame only once play
    // goes on.
    bool pauseApplied = false;
    if (m_switchPending) {
        MediaDecoder* old = decoderRef();
        if (old != nullptr) {
            if (!m_drained) {
                old->endOfStream();
                m_drained = true;
            }
            const bool videoLeft = m_lastVideoFed >= 0 && !m_eventSink.decoderEnded;
            old->release();
            if (videoLeft) return false;
        }
        pauseApplied = m_switchPause;
        if (pauseApplied) {
            const int64_t value = m_switchValue;
            m_stateLock.unlock();
            (void)pause();
            m_stateLock.lock();
            post([value](PresenterListener* l) { l->onSwitchValue(value); });
        }
        m_switchPause = false;
        m_switchValue = 0;
        checkUnderflow(false);
        m_announcedState = kBufferNone;
    }
    bool withAudio = m_format.hasAudio();
    const bool withVideo = m_format.hasVideo();
    // Content without audio waits for video instead of a coded audio frame.
    const bool dataWaiting = withAudio ? m_timeline.findPending(kMediaAudio, kSampleAudioFrame, kTimeNone) != nullptr
                                       : !m_timeline.pendingEmpty(kMediaVideo);
    if (m_suspended || (m_format.videoCodec == 0 && m_format.audioCodec == 0) || !dataWaiting) {
        if (m_endOfStream) {
            m_drained = true;
            m_eventSink.decoderEnded = true;
        }
        return false;
    }
    trace("presenter.newStream", "");
    flushOutputs();
    {
        kernel::MutexLocker pull(&m_pullLock);
        m_outputFormat = OutputAudioFormat();
    }
    if (!withAudio && !withVideo) return false;
    clearFrameState(false);
    m_format.decoderKind = 2;
    m_format.decoderFlags = m_hardwareAllowed ? 0 : 1;
    m_format.videoOutput = m_videoOutput;
    m_format.bufferMs = int32_t(std::min<int64_t>(m_timeline.bufferTime() / kNsPerMs, kMaxBufferMs));
    m_timeline.lock();
    if (MediaSample* head = m_timeline.pendingHead(kMediaVideo);
        head != nullptr && head->kind == kSampleEndOfSequence) {
        m_timeline.popFront(head);
        head->release();
    }
    for (int32_t type : {int32_t(kMediaAudio), int32_t(kMediaVideo)}) {
        MediaSample* marker = m_timeline.findPending(type, kKindFormatMarker, kFormatMarkerWindow);
        if (marker == nullptr || marker->data == nullptr || marker->size < 32) continue;
        int32_t words[8];
        std::memcpy(words, marker->data, sizeof words);
        applyStreamFormat(words[1], words[0], words[2], words[3], words[4], marker->data[20], marker->data[21],
                          words[6], false);
        break;
    }
    m_timeline.unlock();

    MediaEngine* engine = m_engineRef != nullptr ? m_engineRef : this->engine();
    MediaComponent* component = engine != nullptr ? engine->createComponent(kThreadedDecoderType) : nullptr;
    auto* decoder = dynamic_cast<MediaDecoder*>(component);
    bool configured = false;
    if (decoder != nullptr) {
        StreamDescription description{m_format.videoCodec >= 2 ? m_format.videoCodec : kNoCodec,
                                      m_format.audioCodec >= 2 ? m_format.audioCodec : kNoCodec, 0, !m_hardwareAllowed};
        description.listener = &m_eventSink;
        description.mode = kModeReadyFrames;
        description.maxQueuedMs = kDecoderQueueMs;
        description.firstReference = dynamic_cast<DescribedObject*>(m_contentRefs[0]);
        description.secondReference = m_contentRefs[1];
        OutputFormat output;
        configured = decoder->open(&description, &output);
        if (!configured && withVideo) {
            if (withAudio) {
                // Sound that no decoder takes is left out rather than the pictures with it.
                description.audioCodec = kNoCodec;
                configured = decoder->open(&description, &output);
                if (configured) {
                    refuseAudio();
                    withAudio = false;
                }
            }
            // Pictures refused on their own: their codec or profile is not supported, which is
            // no decoding failure.
            if (!configured) m_eventSink.errorCode = kResultProfileNotSupported;
        }
        // The threaded decoder opens on the sound alone when no decoder takes the video codec;
        // the presenter would then wait for a first picture for ever and hold the sound back.
        if (auto* threaded = dynamic_cast<ThreadedDecoder*>(decoder);
            configured && withVideo && threaded != nullptr && threaded->videoDecoder() == nullptr) {
            configured = false;
            m_eventSink.errorCode = kResultProfileNotSupported;
        }
        if (configured) {
            kernel::MutexLocker pull(&m_pullLock);
            m_outputFormat.outputSampleRate = int32_t(output.sampleRate);
            m_outputFormat.outputChannels = output.channels;
            m_outputFormat.outputBytesPerSample = output.bytesPerSample;
            m_outputFormat.audioDecodeKind = 1;
            m_outputFormat.videoDecodeKind = 1;
        }
    } else if (component != nullptr) {
        engine->destroyComponent(component);
    }
    if (!configured) {
        if (decoder != nullptr) decoder->release();
        flushOutputs();
        m_decoderFailed = true;
        m_newStreamNeeded = m_switchPending = m_switchPause = false;
        m_switchValue = 0;
        return false;
    }
    m_resync = true;
    if (withAudio) {
        m_timeline.ensureAudioConfigAtFront();
        decoder->setVolume(uint8_t(m_volume & 0xff));
    }
    if (withVideo) {
        m_timeline.ensureVideoConfigAtFront();
        m_firstFramePending = !pauseApplied;
    }
    if (m_format.bufferMs != 0) {
        decoder->pause();
        m_decoderPaused = true;
    }
    m_decoderKindsChanged = true;
    m_newStreamNeeded = m_switchPending = m_switchPause = false;
    m_switchValue = 0;
    {
        kernel::MutexLocker pull(&m_pullLock);
        if (m_decoder != nullptr) m_decoder->release();
        m_decoder = decoder;
    }
    const float rate = m_playbackRate;
    if (rate > 0.0f && rate < 1.0f) setPlaybackRateLocked(true, rate);
    return true;
}

}  // namespace mediasdk
