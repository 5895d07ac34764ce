// The presenter's timed work: the "VideoHeartBeat" loop, the master clock, buffering, the decoder
// feed, frame presentation and the audio pull.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "mediasdk/engine/samples/MediaSample.h"
#include "mediasdk/engine/video/VideoFrameBase.h"
#include "mediasdk/playback/Presenter.h"

namespace mediasdk {

namespace {

constexpr int64_t kNsPerMs = 1000000;
constexpr int64_t kNsPerSecond = 1000000000;
constexpr int64_t kUnderflowThreshold = 80 * kNsPerMs;
constexpr int64_t kFirstFrameWaitMs = 2000;
constexpr int64_t kAnchorSeekReach = 30 * kNsPerSecond;
constexpr int64_t kClockDriftLimitMs = 201;
constexpr int64_t kPullSlewMs = 400;
// How far the clock may run past the first request's samples before the output's second
// request comes: past this the sound counts as late and starts again at the clock.
constexpr int64_t kLateSoundSlackMs = 100;
constexpr int64_t kWallClockStepLimit = 500 * kNsPerMs;
constexpr int64_t kAudioStaleMs = 1000;
constexpr int64_t kPullDriftLimit = 50000001;
constexpr int32_t kFeedLimit = 20;
constexpr uint32_t kUntilWokenLong = 321456789;
constexpr uint32_t kUntilWokenPaused = 213456789;
constexpr int32_t kKindProfileSwitch = 17;
constexpr int32_t kKindFormatMarker = 18;
constexpr int32_t kKindAudioFormatMarker = 23;
constexpr int32_t kKindVideoFormatMarker = 24;
constexpr int64_t kTakeNewest = INT64_MAX;
constexpr int64_t kTakeNext = INT64_MAX - 2;

bool isVideoConfigKind(int32_t kind) { return kind == kSampleAVCConfig || kind == kSampleHEVCConfig; }

}  // namespace

void Presenter::heartbeatMain(kernel::Thread*, void* self) { static_cast<Presenter*>(self)->heartbeatLoop(); }

void Presenter::heartbeatLoop() {
    while (m_threadRunning) {
        const bool mayWait = heartbeatStep();
        deliverNotices();
        const uint32_t ms = msUntilNextFrame();
        if (!mayWait || ms == 0) continue;
        VideoOutput* video = m_videoOutput;
        if (ms <= 99 && video != nullptr && video->ownsFrames()) continue;
        (void)m_wakeEvent.wait(int64_t(ms) * kNsPerMs);
    }
}

bool Presenter::heartbeatStep() {
    kernel::MutexLocker state(&m_stateLock);
    updateBufferState();
    if (m_held) return true;
    m_position = currentPosition();
    const int64_t r = std::min(std::max(m_lastAudioFed.load(), m_lastVideoFed.load()), m_position.load());
    if (r > m_reportedPosition) reportPosition(r);
    consumeDecoderEvents();
    if (m_newStreamNeeded || m_switchPending) (void)startNewStream();
    // Audio restart: a decoder that plays without its audio output started gets it back.
    if (hasDecoder() && !m_audioStarted && !m_paused && !m_resync && withAudio() &&
        !m_timeline.pendingEmpty(kMediaAudio) && !m_decoderErrored && !m_suspended) {
        GateGuard gate(&m_outputGate, kGateShared);
        if (m_audioOutput != nullptr) {
            m_anchor = std::max(m_lastFrameTime.load(), m_audioTime.load());
            m_resync = true;
        }
    }
    if (m_resync) checkResume();
    endOfContentCheck();
    bool mayWait = true;
    {
        kernel::MutexLocker pull(&m_pullLock);
        MediaDecoder* decoder = m_decoder;
        if (decoder != nullptr) {
            decoder->addRef();
            DecoderStatistics statistics;
            decoder->getStatistics(&statistics);
            m_droppedFrames = statistics.droppedFrames;
            if (presentFrame(decoder, m_position) && m_firstFrameLogPending) {
                m_firstFrameLogPending = false;
                char detail[128];
                std::snprintf(detail, sizeof detail, "Frame: %.3fms, position: %.3fms", double(m_lastFrameTime) / 1e6,
                              double(m_position) / 1e6);
                trace("presenter.firstFrame", detail);
            }
            if (!(m_resync && m_anchor < 0)) mayWait = feedDecoder();
            decoder->release();
        }
    }
    postStepNotifications();
    return mayWait;
}

uint32_t Presenter::msUntilNextFrame() {
    if (m_suspended) return kUntilWokenLong;
    if (m_resync) return 250;
    if (m_firstFrameLogPending || !withVideo()) return m_paused ? kUntilWokenPaused : 100;
    const int64_t frameTime = m_frameOnScreen ? m_lastFrameTime.load() : 0;
    const uint32_t due = uint32_t((m_nextFrameDue - frameTime) / kNsPerMs) + uint32_t(m_frameShownAtMs);
    const uint32_t now = uint32_t(nowMs());
    if (int32_t(due - now) < 0) return 1;
    return std::min<uint32_t>(due - now, 60);
}

int64_t Presenter::currentPosition() {
    const int64_t previous = m_position;
    if (m_paused || m_resync) return previous;
    const int64_t now = nowMs();
    const bool ended = soundEnded();
    if (withAudio() && !ended) {
        const int64_t audioTime = m_audioTime;
        // Before the sound's first sample the pictures go by the wall clock from the first picture
        // shown: a sound server may take a second or more to ask for its first samples, and the
        // pictures do not wait for it (the samples the clock passed meanwhile are dropped).
        if (audioTime == 0 && (!withVideo() || m_clockAnchorMs == INT32_MAX || !m_clockStarted)) return previous;
    }
    if (withAudio() && !ended && m_audioTime != 0) {
        const int64_t audioTime = m_audioTime;
        // An output that answered one request and then went quiet (a sound server that asks once
        // at connect) has not started the sound: the pictures go on by the wall clock meanwhile.
        const int64_t slew = !withVideo() || m_pullsSinceAnchor >= 2 ? kPullSlewMs : INT32_MAX;
        int64_t e = 0;
        if (m_framesPulled > 0) e = std::clamp(now - m_audioPulledAtMs - m_outputLatencyMs, -slew, slew) * kNsPerMs;
        const int64_t p = audioTime + e;
        const int64_t outputTime = m_outputTime;
        if (outputTime != kTimeNone) {
            const int64_t q = m_firstAudioTime + outputTime + (now - m_outputTimeAtMs) * kNsPerMs;
            const int64_t apart = (q > p ? q - p : p - q) / kNsPerMs;
            if (apart < kClockDriftLimitMs || m_outputFormat.outputCodec == kCodecAC3 ||
                m_outputFormat.outputCodec == kCodecEAC3)
                return std::max<int64_t>(q, 0);
            m_outputTime = outputTime - (q - p);
        }
        return std::max<int64_t>(p, 0);
    }
    if (m_clockAnchorMs == INT32_MAX) return previous;
    const int64_t wall = (now - m_clockAnchorMs) * kNsPerMs + m_clockAnchorTime;
    const int64_t stepped = std::max<int64_t>(std::min(wall, previous + kWallClockStepLimit), 0);
    // Where the sound handed over, the clock goes on from where the sound left it.
    return withAudio() ? std::max(stepped, previous) : stepped;
}

bool Presenter::soundEnded() {
    if (!withAudio() || !withVideo() || !m_endOfStream || m_audioTime == 0) return false;
    if (m_audioEndTime < m_lastAudioFed) return false;
    m_timeline.lock();
    const bool none = m_timeline.pendingEmpty(kMediaAudio);
    m_timeline.unlock();
    return none;
}

void Presenter::updateBufferState() {
    const int64_t e = m_timeline.nextPendingTime();
    const int64_t l = m_timeline.pendingEnd();
    const int64_t b = m_timeline.bufferTime();
    const int64_t m = std::min(b + 5 * kNsPerSecond, 2 * b);
    int64_t queued = 0;
    if (e != kTimeNone) {
        int64_t base = e;
        if (m_anchor >= 0)
            base = m_seekTarget == kTimeNone ? m_anchor.load() : std::max(m_anchor.load(), m_seekTarget.load());
        queued = l == kTimeNone ? 0 : l - base;
        m_bufferFullAt = base + m;
        m_bufferTargetAt = base + b;
    }
    if (m_audioStarved) {
        m_audioStarved = false;
        checkUnderflow(false);
    }
    const int32_t current = m_bufferState;
    if (queued < b && current != kBufferBuffering && current != kBufferFilling && current != kBufferSeeking) {
        m_bufferState = kBufferFilling;
        callSource([](PresenterSource* s) { s->setPlayMode(kBufferFilling); });
    }
    const int32_t now = m_bufferState;
    if (now != m_announcedState) {
        m_announcedState = now;
        post([now](PresenterListener* l) { l->onBufferState(now); });
    }
}

void Presenter::checkUnderflow(bool force) {
    const bool audio = withAudio() && !soundEnded(), video = withVideo();
    bool outOfStep = false;
    if (audio && video && m_lastVideoFed >= 0) {
        MediaSample* head = m_timeline.pendingHead(kMediaVideo);
        const int64_t v = head != nullptr && head->kind == kKindProfileSwitch ? head->time : m_lastVideoFed.load();
        outOfStep = v < m_audioTime && !m_audioStarved && !m_drained;
    }
    const bool option = force || (m_outputFormat.renderKind & kRenderKindLowLatency) != 0;
    const int64_t a = m_timeline.pendingSpan(option, m_lastAudioFed, kMediaAudio);
    const int64_t w = m_timeline.pendingSpan(option, m_lastVideoFed, kMediaVideo);
    const int64_t bufferTime = m_timeline.bufferTime();
    if (!hasDecoder() || bufferTime == 0 || m_endOfStream || m_resync) return;
    if (!((audio && a < kUnderflowThreshold) || (video && w < kUnderflowThreshold) || outOfStep)) return;
    pauseDecoder();
    m_resync = true;
    m_anchor = m_seekTarget != kTimeNone ? m_seekTarget.load() : m_position.load();
    const int32_t announced = m_announcedState;
    if (announced != kBufferBuffering && announced != kBufferSeeking && bufferTime > 0) {
        m_bufferState = m_announcedState = kBufferBuffering;
        post([](PresenterListener* l) { l->onBufferState(kBufferBuffering); });
    }
    if (!m_paused) m_notifyStart = true;
}

void Presenter::checkResume() {
    if (m_anchor == kTimeUnknown) {
        int64_t next = m_timeline.nextPendingTime();
        if (next == kTimeNone) next = kTimeUnknown;
        if (next == kTimeUnknown && m_endOfStream) next = std::max(m_lastFrameTime.load(), m_audioTime.load());
        if (next == kTimeUnknown) return;
        m_anchor = next;
        applyAnchor();
        if (m_anchor == kTimeUnknown) return;
    }
    const int64_t anchor = m_anchor;
    const int64_t target = m_seekTarget;
    const int64_t a = target != kTimeNone && anchor <= target ? target : anchor;
    const int64_t end = m_timeline.bufferedEnd();
    const int64_t queued = end == kTimeNone ? 0 - a : end - a;
    const int64_t bufferTime = m_timeline.bufferTime(), startBufferTime = m_timeline.startBufferTime();
    int64_t threshold = bufferTime;
    if (m_announcedState != kBufferBuffering && startBufferTime < threshold) threshold = startBufferTime;
    if (!m_ready)
        m_ready =
            (queued >= threshold || bufferTime == 0 || m_endOfStream || (m_holdStart && queued > startBufferTime)) &&
            m_startAllowed;
    if (withVideo() && m_firstFramePending && nowMs() - m_anchorAppliedAtMs <= kFirstFrameWaitMs) return;
    if (!m_ready || m_paused) return;
    m_announcedState = kBufferNone;
    if (m_bufferState == kBufferSeeking || m_bufferState == kBufferBuffering) m_bufferState = kBufferFilling;
    if (m_notifyStart) {
        m_notifyStart = false;
        if (!m_suspended) {
            const int32_t event = m_trickRate != 0.0f ? kPlayTrickStarted : kPlayStarted;
            post([event](PresenterListener* l) { l->onPlayState(event); });
        }
    }
    stopAudio();
    m_audioTime = m_audioEndTime = 0;
    m_clockAnchorMs = nowMs();
    m_clockAnchorTime = m_anchor.load();
    m_framesPulled = 0;
    m_clockStarted = !withVideo() || !m_firstFramePending;
    m_soundDueFrom = kTimeNone;
    m_pullsSinceAnchor = 0;
    resumeDecoder();
    m_anchor = kTimeUnknown;
    m_resync = false;
    m_ready = false;
    if (withAudio()) startAudio();
}

void Presenter::applyAnchor() {
    {
        kernel::MutexLocker output(&m_outputLock);
        MediaDecoder* decoder = decoderRef();
        if (decoder != nullptr && m_decoderSeekPending) {
            const int64_t target = m_seekTarget;
            const int64_t t = target != kTimeNone && target - m_anchor <= kAnchorSeekReach ? target : m_anchor.load();
            decoder->flush(t);
            m_decoderFloor = t;
            m_decoderSeekPending = false;
            m_anchor = t;
        }
        if (decoder != nullptr) decoder->release();
    }
    m_anchorAppliedAtMs = nowMs();
    m_position = m_anchor.load();
    m_firstFrameLogPending = true;
    reportPosition(m_anchor);
    if (!m_stepping && !withVideo()) {
        if (m_seekPending)
            seekCompleted();
        else
            m_seekTarget = kTimeNone;
    }
}

void Presenter::startAudio() {
    m_seekBusy = false;
    if (m_audioStarted || !m_started || !withAudio() || !hasDecoder()) return;
    GateGuard gate(&m_outputGate, kGateShared);
    AudioOutput* target = audioTarget();
    if (target == nullptr) return;
    // The output may pull from within open: the flag is up first.
    m_audioStarted = true;
    target->open(this, m_outputFormat);
    target->setVolume(this, m_trickRate == 0.0f ? m_volume.load() : 0);
    target->setRate(m_playbackRate, 0.0f);
}

bool Presenter::feedDecoder() {
    if (m_switchPending) return true;
    MediaDecoder* decoder = m_decoder;  // pullLock is held by the step
    m_timeline.lock();
    int64_t limit = INT64_MAX;
    int32_t delivered = 0;
    bool blocked[3] = {false, false, false};
    bool first = true;
    while (m_threadRunning && delivered < kFeedLimit) {
        MediaSample* heads[3] = {nullptr, m_timeline.pendingHead(kMediaAudio), m_timeline.pendingHead(kMediaVideo)};
        const bool audioAvailable = heads[kMediaAudio] != nullptr && !blocked[kMediaAudio];
        const bool videoAvailable = heads[kMediaVideo] != nullptr && !blocked[kMediaVideo];
        int32_t which = 0;
        if (audioAvailable && (!videoAvailable || heads[kMediaAudio]->time < heads[kMediaVideo]->time))
            which = kMediaAudio;
        else if (videoAvailable)
            which = kMediaVideo;
        if (which == 0) {
            if (m_endOfStream && !m_paused) {
                // "No more data" is told only once nothing of either stream waits: video pushed
                // after the drain would follow the decoder's end.
                if (!m_timeline.pendingEmpty(kMediaAudio) || !m_timeline.pendingEmpty(kMediaVideo)) break;
                if (!m_drained) {
                    decoder->endOfStream();
                    m_drained = true;
                }
                if (!withAudio()) checkUnderflow(false);
            }
            break;
        }
        MediaSample* head = heads[which];
        const bool wasBlocked = blocked[which];
        if (handleFormatChange(heads, which)) {
            if (wasBlocked || m_switchPending) break;
            limit = head->time;
            blocked[which] = true;
            continue;
        }
        if (applyFormatMarker(heads, which)) continue;
        if (which == kMediaAudio && m_firstAudioFed == kTimeNone && head->kind == kSampleAudioFrame)
            m_firstAudioFed = head->time;
        if (which == kMediaAudio)
            m_lastAudioFed = head->time;
        else
            m_lastVideoFed = head->time;
        if (head->time > limit) break;
        if (deliverToDecoder(decoder, head, first)) {
            ++delivered;
        } else {
            first = false;
            blocked[which] = true;
            const int32_t other = which == kMediaAudio ? kMediaVideo : kMediaAudio;
            if (blocked[other] || m_timeline.pendingEmpty(other)) break;
        }
    }
    m_timeline.unlock();
    return delivered < kFeedLimit;
}

bool Presenter::deliverToDecoder(MediaDecoder* decoder, MediaSample* sample, bool) {
    sample->addRef();
    bool taken = false;
    if (decoder != nullptr && decoder->push(sample, false)) {
        taken = true;
        m_timeline.popFront(sample);
        m_timeline.recordPresented(sample);
        sample->release();  // the queue's reference
        noteDeliveredBytes(sample);
    }
    sample->release();
    return taken;
}

bool Presenter::handleFormatChange(MediaSample* heads[3], int32_t which) {
    MediaSample* head = heads[which];
    if (m_eventSink.newStreamForced.exchange(false)) {
        m_switchPending = true;
        m_switchPause = false;
        m_switchValue = 0;
        return true;
    }
    if (which == kMediaAudio) {
        if (head->kind == kKindProfileSwitch) return true;
        const bool codecChange = (head->kind == kSampleAudioConfig || head->kind == kSampleAudioFrame) &&
                                 head->audioCodec >= 2 && head->audioCodec != m_format.audioCodec;
        if (codecChange || m_timeline.audioConfigDiffers(head)) return tryInPlaceSwitch(head, which, heads);
        return false;
    }
    if (head->kind == kKindProfileSwitch) {
        MediaSample* audio = heads[kMediaAudio];
        if (audio == nullptr || audio->kind != kKindProfileSwitch) return true;
        const int64_t target = m_seekTarget;
        m_seekTarget = target == kTimeNone ? head->time : std::max(target, head->time);
        if (head->videoCodec == kNoCodec) {
            m_format.videoCodec = kNoCodec;
            m_videoCodec = kNoCodec;
        }
        if (head->data != nullptr && head->size >= 200 && head->data[184] != 0) {
            m_switchPause = true;
            int64_t value;
            std::memcpy(&value, head->data + 192, sizeof value);
            m_switchValue = value;
        }
        m_timeline.dropUntil(head, false);
        m_timeline.dropUntil(audio, false);
        m_timeline.dropStoredConfigs();
        m_timeline.popFront(head);
        m_timeline.popFront(audio);
        head->release();
        audio->release();
        m_switchPending = true;
        m_decoderSeekPending = true;
        return true;
    }
    if (isVideoConfigKind(head->kind) &&
        (m_timeline.videoConfigDiffers(head) || m_format.videoCodec == kNoCodec || m_audioOnlyProfile))
        return tryInPlaceSwitch(head, which, heads);
    return false;
}

// The engine's threaded decoder takes a new configuration of the same codec in its stream; any
// other change needs a new decoder, the old one drained first.
bool Presenter::tryInPlaceSwitch(MediaSample* head, int32_t which, MediaSample* heads[3]) {
    const bool sameCodec = which == kMediaAudio ? head->audioCodec < 2 || head->audioCodec == m_format.audioCodec
                                                : m_format.videoCodec >= 2 && !m_audioOnlyProfile;
    if (sameCodec && m_decoder != nullptr) {
        auto* marker =
            new MediaSample(which, which == kMediaAudio ? kKindAudioFormatMarker : kKindVideoFormatMarker, head->time);
        const bool taken = m_decoder->push(marker, true);
        if (!taken) marker->release();
        if (taken) {
            m_timeline.storeConfig(head);
            return false;
        }
    }
    const int32_t other = which == kMediaAudio ? kMediaVideo : kMediaAudio;
    MediaSample* otherHead = heads[other];
    if (otherHead != nullptr && otherHead->time < head->time && !isVideoConfigKind(otherHead->kind)) return true;
    m_timeline.storeConfig(head);
    m_switchPending = true;
    m_firstFrameLogPending = true;
    m_switchPause = false;
    m_switchValue = 0;
    return true;
}

bool Presenter::applyFormatMarker(MediaSample* heads[3], int32_t which) {
    MediaSample* head = heads[which];
    if (head->kind != kKindFormatMarker) return false;
    for (int32_t type : {which, which == kMediaAudio ? int32_t(kMediaVideo) : int32_t(kMediaAudio)}) {
        MediaSample* s = type == which ? head : m_timeline.pendingHead(type);
        if (s == nullptr || s->kind != kKindFormatMarker) continue;
        if (s->data != nullptr && s->size >= 32) {
            int32_t words[5];
            std::memcpy(words, s->data, sizeof words);
            applyStreamFormat(words[1], words[0], words[2], words[3], words[4], s->data[20], s->data[21],
                              *reinterpret_cast<const int32_t*>(s->data + 24), false);
        }
        m_timeline.popFront(s);
        s->release();
    }
    return true;
}

bool Presenter::audioStale() {
    return nowMs() - m_audioPulledAtMs > kAudioStaleMs || m_audioTime - m_lastAudioFed > kNsPerSecond;
}

void Presenter::endOfContentCheck() {
    if (!m_drained || m_switchPending) return;
    bool reached = false;
    if (m_eventSink.decoderEnded) {
        if (withVideo())
            reached = m_position >= m_lastVideoFed;
        else if (withAudio())
            reached = m_audioEndTime >= m_lastAudioFed && audioStale();
        else
            // The source ended before it gave a stream to decode: nothing is left to present, and
            // the end comes in play as a drained stream's does. (After trick play the format is
            // cleared with its fed times still set: not this case.)
            reached = !m_paused && m_lastVideoFed < 0 && m_lastAudioFed == 0;
    }
    if (!reached) return;
    const int64_t last = std::max(m_lastAudioFed.load(), m_lastVideoFed.load());
    if (last > m_reportedPosition) m_reportedPosition = last;
    if (m_endHandled) return;
    if (m_trickRate != 0.0f) {
        const float rate = m_trickRate;
        m_stateLock.unlock();  // held once by the step
        stopTrickPlay(4, true);
        m_stateLock.lock();
        if ((rate > 0.0f && rate < 1.0f) || m_trickEndCode == kResultEOF)
            post([](PresenterListener* l) { l->onPlayState(kPlayEnded); });
    } else {
        stopAudio();
        post([](PresenterListener* l) { l->onPlayState(kPlayEnded); });
    }
    m_endHandled = true;
}

bool Presenter::presentFrame(MediaDecoder* decoder, int64_t p) {
    if (m_resync) {
        if (!m_firstFramePending) return false;
        if (m_anchor < 0) return false;
    }
    int64_t t = p;
    if (m_timeline.bufferTime() == 0 && !withAudio()) t = kTakeNewest;
    if (m_drained && withAudio() && m_audioEndTime >= m_lastAudioFed && audioStale()) t = kTakeNext;
    // The decoder's end gives out the pictures it held back for reordering, late when the sound
    // goes on after them: each is shown in turn, none passed over for the newest.
    int64_t head;
    if (m_drained && t != kTakeNewest && decoder->peekFrameTime(&head) && head <= t) t = kTakeNext;
    FrameEntry record;
    bool taken;
    while ((taken = decoder->takeFrame(t, &record, m_firstFramePending)) &&
           (record.time < m_decoderFloor || takeDecodeOnly(record.time)))
        decoder->releaseFrame(&record);
    if (!taken) {
        if (m_audioOnlyProfile) {
            if (m_seekPending && m_audioTime >= m_metadataSeekTarget) seekCompleted();
        } else if (m_seekPending && m_drained && m_eventSink.decoderEnded) {
            seekCompleted();
        }
        return false;
    }
    const int64_t now = nowMs();
    const int64_t lateMs = (t - record.time) / kNsPerMs;
    if (t == kTakeNext || t == kTakeNewest)
        m_frameShownAtMs = now;
    else if (m_firstFramePending)
        m_frameShownAtMs = now - lateMs;
    else
        m_frameShownAtMs = t > record.time ? now - lateMs : now;
    int64_t next;
    if (decoder->peekFrameTime(&next))
        m_nextFrameDue = next;
    else if (m_frameOnScreen)
        m_nextFrameDue = record.time + std::min(record.time - m_lastFrameTime, 40 * kNsPerMs);
    else
        m_nextFrameDue = record.time + 15 * kNsPerMs;
    m_lastFrameTime = record.time;
    if (!m_clockStarted && !m_resync) {
        // The first picture after the clock was anchored came late: the clock starts with it. The
        // anchor's wall time moves before the flag is seen, so the clock never counts the wait.
        if (m_clockAnchorMs != INT32_MAX) m_clockAnchorMs = now;
        m_clockStarted = true;
    }
    m_firstFramePending = false;
    m_decoderFloor = INT64_MIN;
    if (m_seekPending) {
        if (record.time >= m_seekTarget) seekCompleted();
    } else if (!m_decoderSeekPending) {
        m_seekTarget = kTimeNone;
    }
    auto* frame = reinterpret_cast<VideoFrameBase*>(record.words[0]);
    {
        GateGuard gate(&m_outputGate, kGateShared);
        if (VideoOutput* output = m_videoOutput) {
            output->showFrame(frame, reinterpret_cast<void*>(record.words[1]), record.time);
            output->present();
        }
    }
    FrameEntry previous;
    bool hadFrame;
    {
        std::lock_guard<std::mutex> hold(m_frameLock);
        previous = m_currentFrame;
        hadFrame = m_frameOnScreen;
        m_currentFrame = record;
        m_frameOnScreen = true;
    }
    if (hadFrame) decoder->releaseFrame(&previous);
    if (frame != nullptr && (frame->getDisplayWidth() != m_width || frame->getDisplayHeight() != m_height)) {
        m_pendingWidth = frame->getDisplayWidth();
        m_pendingHeight = frame->getDisplayHeight();
    }
    noteShownFrame();
    return true;
}

void Presenter::clearDisplayedFrame() {
    kernel::MutexLocker output(&m_outputLock);
    if (!m_frameOnScreen) return;
    {
        GateGuard gate(&m_outputGate, kGateShared);
        if (VideoOutput* video = m_videoOutput) video->showFrame(nullptr, nullptr, -1);
    }
    m_width = m_height = 0;
    m_pendingWidth = m_pendingHeight = 0;
    post([](PresenterListener* l) { l->onDimensions(0, 0); });
    FrameEntry shown;
    {
        std::lock_guard<std::mutex> hold(m_frameLock);
        shown = m_currentFrame;
        m_currentFrame = FrameEntry();
        m_frameOnScreen = false;
    }
    // The frame goes back to the decoder that lent it (its owner holds the decoder's reference).
    if (MediaDecoder* decoder = decoderRef()) {
        decoder->releaseFrame(&shown);
        decoder->release();
    } else if (shown.owner != nullptr) {
        shown.owner->release();
    }
}

void Presenter::DecoderEventSink::clearFrameEvents() {
    decoderState = 2;
    pendingVideoDecodeKind = 0;
    errorCode = 0;
    decoderEnded = false;
    errorPending = false;
    errorTime = INT64_MAX;
    blankPending = false;
}

void Presenter::DecoderEventSink::clearAll() {
    clearFrameEvents();
    pendingWidth = pendingHeight = 0;
    audioFormatPending = false;
    errorFatal = false;
    newStreamForced = false;
    pendingRenderKind = 0;
}

void Presenter::clearFrameState(bool keepAnchor) {
    if (!keepAnchor) m_anchor = kTimeUnknown;
    m_endHandled = false;
    m_bufferFullAt = m_bufferTargetAt = kTimeNone;
    m_bufferState = kBufferNone;
    m_lastFrameTime = -1;
    m_firstAudioTime = m_audioTime = m_audioEndTime = m_lastAudioFed = 0;
    m_firstAudioFed = kTimeNone;
    m_lastVideoFed = -1;
    m_drained = false;
    m_audioPulledAtMs = 0;
    m_resync = true;
    m_decoderSeekPending = true;
    m_decoderFloor = INT64_MIN;
    m_switchPause = false;
    m_switchValue = 0;
    m_eventSink.clearFrameEvents();
    m_firstFramePending = true;
    m_holdStart = false;
    if (m_format.bufferMs != 0 && !m_decoderPaused) m_decoderPaused = true;
    m_outputTime = kTimeNone;
    m_firstFrameLogPending = true;
}

void Presenter::consumeDecoderEvents() {
    if (m_eventSink.errorPending) {
        const int32_t code = m_eventSink.errorCode;
        if (m_eventSink.errorFatal) {
            flushOutputs();
            const int64_t time = m_timelineOffset + m_eventSink.errorTime;
            callSource([code, time](PresenterSource* s) { s->seekToClamped(code, time); });
        } else {
            post([code](PresenterListener* l) { l->onNotification(code, false); });
        }
        m_eventSink.errorTime = INT64_MAX;
        m_eventSink.errorPending = false;
        m_decoderErrored = true;
    }
    if (m_eventSink.audioFormatPending.exchange(false)) {
        if (!m_resync) {
            m_anchor = currentPosition();
            m_resync = true;
        }
        kernel::MutexLocker pull(&m_pullLock);
        std::lock_guard<std::mutex> hold(m_eventSink.formatLock);
        m_outputFormat.outputSampleRate = int32_t(m_eventSink.pendingAudioFormat.sampleRate);
        m_outputFormat.outputChannels = m_eventSink.pendingAudioFormat.channels;
        m_outputFormat.outputBytesPerSample = m_eventSink.pendingAudioFormat.bytesPerSample;
        m_outputFormat.outputCodec = m_eventSink.pendingAudioFormat.outputKind;
    }
    if (m_eventSink.blankPending.exchange(false)) {
        clearDisplayedFrame();
        m_firstFramePending = true;
    }
}

// ---- decoder events (decoder threads) ----

void Presenter::DecoderEventSink::videoDecoderChanged(int32_t, int32_t infoB) {
    pendingVideoDecodeKind = infoB;
    m_owner->m_wakeEvent.set();
}

void Presenter::DecoderEventSink::endOfStream(int32_t) {
    decoderEnded = true;
    m_owner->m_wakeEvent.set();
}

void Presenter::DecoderEventSink::audioFormatChanged(const AudioFormat* format) {
    if (format == nullptr) return;
    {
        std::lock_guard<std::mutex> hold(formatLock);
        pendingAudioFormat = *format;
    }
    audioFormatPending = true;
    m_owner->m_wakeEvent.set();
}

void Presenter::DecoderEventSink::error(int32_t, int32_t code, int64_t value, bool) {
    errorCode = code;
    errorTime = value;
    // The threaded decoder marks every error it hands on; taken as fatal, a damaged segment would
    // flush and seek back to itself for ever. Decoder errors are told to the listeners.
    errorFatal = false;
    errorPending = true;
    m_owner->m_wakeEvent.set();
}

void Presenter::DecoderEventSink::notify(int32_t, int64_t) { m_owner->m_wakeEvent.set(); }

// ---- the audio pull (the audio output's thread) ----

bool Presenter::audioGated() {
    if (m_paused || m_eventSink.audioFormatPending || m_resync || m_seekBusy) return true;
    if (withVideo() && m_lastFrameTime == -1 && !m_audioOnlyProfile && !m_drained) return true;
    if (withAudio() && withVideo() && m_lastVideoFed >= 0) {
        m_timeline.lock();
        MediaSample* head = m_timeline.pendingHead(kMediaVideo);
        const int64_t v = head != nullptr && head->kind == kKindProfileSwitch ? head->time : m_lastVideoFed.load();
        m_timeline.unlock();
        if (v < m_audioTime && !m_audioStarved && !m_drained) {
            m_audioStarved = true;
            return true;
        }
    }
    return false;
}

int32_t Presenter::pullAudio(uint8_t* buffer, int32_t frames, int32_t latencyMs) {
    if (buffer == nullptr || frames <= 0) return 0;
    kernel::MutexLocker pull(&m_pullLock);
    MediaDecoder* decoder = m_decoder;
    if (decoder == nullptr) return 0;
    decoder->addRef();
    int32_t written = 0;
    if (!audioGated()) written = pullOnce(decoder, buffer, frames, latencyMs);
    decoder->release();
    return written;
}

int32_t Presenter::pullOnce(MediaDecoder* decoder, uint8_t* buffer, int32_t frames, int32_t latencyMs) {
    const int32_t frameSize = int32_t(m_outputFormat.outputChannels) * m_outputFormat.outputBytesPerSample;
    const int32_t rate = m_outputFormat.outputSampleRate;
    int32_t total = 0;
    if (frameSize > 0 && rate > 0) {
        restartLateSound();
        total = silenceBeforeSound(buffer, frames, frameSize, rate);
        while (total < frames) {
            AudioChunk chunk{buffer + size_t(total) * size_t(frameSize), uint32_t(frames - total) * uint32_t(frameSize),
                             0, 0};
            decoder->readAudio(&chunk);
            int32_t n = int32_t(chunk.produced) / frameSize;
            if (n > 0 && (n = dropPassedSamples(&chunk, n, frameSize, rate)) == 0) continue;
            if (n == 0) {
                if (m_eventSink.decoderEnded)
                    m_audioTime = m_audioEndTime = m_lastAudioFed.load();
                else if (m_audioTime != 0)
                    m_audioStarved = true;
                break;
            }
            const int64_t expected = int64_t((double(m_framesPulled) * 1e9 + 0.5) / rate) + m_clockAnchorTime;
            const int64_t audioTime = m_audioTime;
            if (audioTime != 0 &&
                (expected > audioTime ? expected - audioTime : audioTime - expected) >= kPullDriftLimit)
                m_clockAnchorTime = m_clockAnchorTime - (expected - audioTime);
            m_framesPulled = m_framesPulled + n;
            if (chunk.time != 0) {
                m_audioTime = chunk.time;
                m_audioEndTime = chunk.time + int64_t(double(n) / rate * 1e9 + 0.5) - 1;
            }
            m_audioPulledAtMs = nowMs();
            if (m_framesPulled > int64_t(rate) * 3600) {
                m_framesPulled = m_framesPulled - int64_t(rate) * 3600;
                m_clockAnchorTime = m_clockAnchorTime + 3600 * kNsPerSecond;
            }
            total += n;
        }
    }
    m_outputLatencyMs = latencyMs;
    if (total > 0 && m_pullsSinceAnchor < 2) m_pullsSinceAnchor = m_pullsSinceAnchor + 1;
    if (total > 0 && (m_resync || m_paused || m_firstFrameLogPending || m_trickRate > 1.0f || m_trickRate < -1.0f))
        m_wakeEvent.set();
    if (m_firstAudioTime == 0) m_firstAudioTime = m_audioTime.load();
    if (m_outputTime == kTimeNone) {
        GateGuard gate(&m_outputGate, kGateShared);
        if (AudioOutput* target = audioTarget()) {
            const int64_t played = target->playedTime();
            if (played != 0 && played != kTimeNone) {
                m_outputTime = played;
                m_outputTimeAtMs = nowMs();
            }
        }
    }
    return total;
}

void Presenter::restartLateSound() {
    if (m_pullsSinceAnchor != 1 || !withVideo() || m_audioTime == 0 || m_clockAnchorMs == INT32_MAX) return;
    // The second request came after the clock passed what the first one played: the sound starts
    // again from here, at the clock's position, as at a first pull.
    const int64_t position = m_position;
    if (position <= m_audioEndTime + kLateSoundSlackMs * kNsPerMs) return;
    m_clockAnchorMs = nowMs();
    m_clockAnchorTime = position;
    m_audioTime = m_audioEndTime = 0;
    m_framesPulled = 0;
    m_pullsSinceAnchor = 0;
}

int32_t Presenter::dropPassedSamples(AudioChunk* chunk, int32_t frames, int32_t frameSize, int32_t rate) {
    // Only the sound's first samples since the clock was anchored: an output that asked late
    // finds the clock already past them, and playing them would hold the pictures back.
    if (m_audioTime != 0 || !withVideo() || chunk->time == 0 || m_outputFormat.outputCodec == kCodecAC3 ||
        m_outputFormat.outputCodec == kCodecEAC3)
        return frames;
    const int64_t due = m_soundDueFrom;
    if (due == kTimeNone || chunk->time >= due) return frames;
    const int64_t passed = std::min<int64_t>(frames, (due - chunk->time) * rate / kNsPerSecond);
    if (passed <= 0) return frames;
    const size_t kept = size_t(frames - passed) * size_t(frameSize);
    std::memmove(chunk->data, chunk->data + size_t(passed) * size_t(frameSize), kept);
    chunk->produced = uint32_t(kept);
    chunk->time += int64_t(double(passed) * 1e9 / rate + 0.5);
    return frames - int32_t(passed);
}

int32_t Presenter::silenceBeforeSound(uint8_t* buffer, int32_t frames, int32_t frameSize, int32_t rate) {
    if (m_audioTime != 0 || !withVideo() || m_outputFormat.outputCodec == kCodecAC3 ||
        m_outputFormat.outputCodec == kCodecEAC3)
        return 0;
    int64_t first = m_firstAudioFed;
    if (first == kTimeNone) {
        m_timeline.lock();
        const MediaSample* head = m_timeline.findPending(kMediaAudio, kSampleAudioFrame, kTimeNone);
        first = head != nullptr ? head->time : kTimeNone;
        m_timeline.unlock();
    }
    if (first == kTimeNone && m_endOfStream) return 0;  // no sound is coming: the clock is the wall's
    if (m_framesPulled == 0) {
        // The first pull since the clock started: frames pulled count from here, where the wall
        // clock is (or the first picture, shown ahead of it).
        const int64_t now = nowMs();
        const int64_t wall =
            m_clockAnchorMs == INT32_MAX ? m_position.load() : (now - m_clockAnchorMs) * kNsPerMs + m_clockAnchorTime;
        m_soundDueFrom = m_clockAnchorMs == INT32_MAX ? kTimeNone : wall;
        m_clockAnchorTime = std::max({wall, m_position.load(), m_lastFrameTime.load()});
        m_clockAnchorMs = now;
    }
    const int64_t due = int64_t((double(m_framesPulled) * 1e9 + 0.5) / rate) + m_clockAnchorTime;
    int64_t silent = frames;
    if (first != kTimeNone) silent = first <= due ? 0 : std::min<int64_t>(frames, (first - due) * rate / kNsPerSecond);
    if (silent <= 0) return 0;
    std::memset(buffer, 0, size_t(silent) * size_t(frameSize));
    m_framesPulled = m_framesPulled + silent;
    m_audioPulledAtMs = nowMs();
    return int32_t(silent);
}

MediaSample* Presenter::nextAudioSample() {
    MediaDecoder* decoder = decoderRef();
    if (decoder == nullptr) return nullptr;
    // The engine's decoders hand out no coded audio; outputs that render it themselves get none.
    if (!audioGated() && m_eventSink.decoderEnded) m_audioTime = m_audioEndTime = m_lastAudioFed.load();
    decoder->release();
    return nullptr;
}

}  // namespace mediasdk
