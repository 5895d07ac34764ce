// The stream's per-frame update on the main thread: notifications, the stream time, clock resets,
// decoder set-up when due, the frame due at the stream time onto the video object, buffering
// starts, the end of playback and the seek and step completions.
#include <algorithm>
#include <cstdio>
#include <utility>

#include "core/video/FileStream.h"
#include "core/video/MediaSample.h"
#include "core/video/NetStream.h"
#include "core/video/NetStreamHost.h"
#include "platform/PlayerTrace.h"
#include "vm/memory/PlayerTelemetry.h"

namespace {
constexpr int kAudio = TCMessage::kKindAudio;
constexpr uint32_t kNone = NetStreamQueue::kNone;
constexpr double kNoDeadline = 4294967295.0;
// A direct-queue stream without audio shows the newest frame.
constexpr uint32_t kNewestFrame = 0x7FFFFFFE;
constexpr int32_t kStaleAudioMs = 1000;
constexpr uint32_t kDryBelowMs = 2;
constexpr int32_t kDefaultFramePeriodMs = 33;
constexpr int32_t kDeadlineSlackMs = 3;
// Content of this version and older shows a stream on every attached video.
constexpr int32_t kLastAllVideosVersion = 7;
// Local plays of movies up to this version count only the frames they show.
constexpr int32_t kLastSteadyRateVersion = 14;
// Content from this version on hears a "render" event for each frame shown.
constexpr int32_t kFirstRenderEventVersion = 10;
// A StageVideo's render states.
constexpr int32_t kStageVideoUnavailable = 0;
constexpr int32_t kStageVideoSoftware = 1;
constexpr int32_t kStageVideoAccelerated = 2;
// Room for a decoder's description.
constexpr int32_t kCodecInfoBytes = 256;
}  // namespace

uint32_t NetStream::StreamTimeMs() {
    if (timeFrozen) {
        const uint32_t frozen = frozenTime;
        return frozen != kNone ? frozen : uint32_t(int64_t(time * 1000));
    }
    return uint32_t(receiveQueue.GetPlayTime());
}

bool NetStream::Update() {
    if (const bool playing = decoder != nullptr && !paused; playing != m_playingCounted) {
        m_host->UpdateVideoPlaybackState(playing);
        m_playingCounted = playing;
    }
    if (playback) {
        PumpDownload();
        // A status handler may close the stream (and release the file stream) inside the step.
        FileStream* file = playback.get();
        file->AddRef();
        file->DeliverStep();
        file->Release();
    }
    if (recording) {
        FileStream* file = recording.get();
        file->AddRef();
        file->DeliverStep();
        file->Release();
    }
    if (!(paused && fileStream && MovieVersion() <= 14)) receiveQueue.DispatchNotifications(this);
    sendQueue.DispatchNotifications(this);
    CaptureDue();
    // The zero-buffer speaker follows the direct queue (a paused stream keeps what it has).
    if (!paused) UpdateJitterAudio();

    {
        // The feeder's cycle writes what this reads; it holds streamLock for the cycle.
        TMutexLocker streamHold(&streamLock);
        currentTimeMs = int32_t(StreamTimeMs());
        const int32_t received = std::max(lastAudioTs, lastVideoTs);
        time = std::max(time.load(), std::min(received, currentTimeMs) / 1000.0);
    }

    if (listener.replayGop.exchange(false) && decoder && !gopStore.Empty()) {
        TMutexLocker streamHold(&streamLock);
        TMutexLocker directHold(&directQueue.Lock());
        TMutexLocker queueHold(&receiveQueue.Lock());
        ReplayGopStore();
    }
    if (listener.decodeError.exchange(false)) {
        FailPlayback();
        return false;
    }
    if (startRequested || restartPending) {
        if (!RunRestart()) return false;
    }
    // The controller's own step: an owed server pause once enough is buffered, the file seeks
    // counted afresh. It may send a command, so it runs outside the stream's lock.
    if (controller) controller->CheckDelayedPause();
    bool presented = false;
    TCMessage* endMessage = nullptr;
    bool rendered = false;
    {
        // The decoding part of the step is timed while a decoder runs.
        const zvm::TelemetrySpan span(decoder != nullptr ? Telemetry() : nullptr, ".network.decode");
        TMutexLocker streamHold(&streamLock);
        presented = UpdateLocked(&endMessage);
        rendered = std::exchange(frameShown, false);
    }
    if (rendered && m_host && MovieVersion() >= kFirstRenderEventVersion) m_host->DispatchRenderEvent(this);
    // Statuses and the client's end message go out once the stream's lock is free.
    SendDeferredStatuses(endMessage);
    if (std::exchange(playCompleteDue, false)) DispatchPlayComplete();
    if (std::exchange(renderStateDue, false) && m_host) {
        StreamVideoOutput* video = nullptr;
        bool accelerated = false;
        bool onStageVideo = false;
        FrameRecord shown;
        // The decoder's description is for privileged content only.
        const bool privileged = m_host->IsPrivilegedContent();
        char codecInfo[kCodecInfoBytes] = {};
        bool hasCodecInfo = false;
        {
            TMutexLocker streamHold(&streamLock);
            video = attachedVideos.Empty() ? nullptr : attachedVideos.Get(0);
            accelerated = IsHardwareDecoding();
            hasCodecInfo = privileged && video != nullptr && GetDecoderInfo(codecInfo, kCodecInfoBytes - 1);
            onStageVideo = video != nullptr && (video->DisplayFlags() & StreamVideoOutput::kOnStageVideo) != 0;
            shown = currentFrame;
        }
        if (video && onStageVideo) {
            const int32_t status = accelerated                                      ? kStageVideoAccelerated
                                   : shown.planeSurface || video->OnSoftwarePlane() ? kStageVideoSoftware
                                                                                    : kStageVideoUnavailable;
            m_host->ReportStageVideoRenderState(this, video, status, shown.colorSpace, shown.fullRange != 0);
        } else if (video) {
            if (zvm::PlayerTelemetry* telemetry = Telemetry(); telemetry != nullptr && telemetry->active) {
                if (hasCodecInfo) telemetry->WriteStringMetric(".rend.video.codec", codecInfo);
                telemetry->WriteBoolMetric(".rend.video.hwrender", accelerated);
            }
            m_host->ReportRenderState(this, video, accelerated, hasCodecInfo ? codecInfo : nullptr);
        }
    }
    if (seekCompletePending) {
        char text[48];
        std::snprintf(text, sizeof(text), isStep ? "Step Complete%d" : "Seek Complete %d", seekTarget);
        SendStatus(isStep ? "NetStream.Step.Complete" : "NetStream.Seek.Complete", "status", text);
        isStep = false;
        seekCompletePending = false;
        // Kept until the completion names it.
        seekTarget = -1;
    }
    return presented;
}

bool NetStream::UpdateLocked(TCMessage** endMessage) {
    if (playbackEnded && (ActiveHead(TCMessage::kKindAudio) || ActiveHead(TCMessage::kKindVideo))) {
        // New media after the end: a new decoder follows.
        restartPending = true;
        audioFormatByte = videoCodecId = int32_t(kNoCodec);
        if (!(awaitingFirstFrame && streamDescription.videoCodec != int32_t(kNoCodec))) return false;
    }
    if (!decoder) return false;

    {
        TMutexLocker directHold(&directQueue.Lock());
        TMutexLocker queueHold(&receiveQueue.Lock());
        gopStore.Trim(currentTimeMs);
    }
    const bool hasAudio = streamDescription.audioCodec != int32_t(kNoCodec);
    const bool hasVideo = streamDescription.videoCodec != int32_t(kNoCodec);
    if (listener.audioFormatPending) {
        frozenTime = StreamTimeMs();
        timeFrozen = true;
        audioFormat = listener.NewAudioFormat();
        listener.audioFormatPending = false;
    }
    if (receiveQueue.bufferTime != 0 && !receiveQueue.SoundChannel() && !timeFrozen && hasAudio && ActiveHead(kAudio)) {
        std::lock_guard<std::mutex> hold(audioLock);
        frozenTime = uint32_t(std::max(lastFrameTime, audioClockTime));
        timeFrozen = true;
    }

    // A clock reset: the stream restarts its clock at the frozen time once its buffer allows.
    if (timeFrozen && frozenTime != kNone) {
        feederEvent.Set();
        if (!hasVideo && stepOrSeekPending && int32_t(StreamTimeMs()) >= seekTarget) {
            seekCompletePending = true;
            stepOrSeekPending = false;
        }
        if (!paused) {
            if (!directQueue.active) {
                time = frozenTime / 1000.0;
                if (listener.clockResetAllowed && (IsEnded() || !receiveQueue.buffering)) {
                    receiveQueue.CheckBufferFull(nullptr);
                    PlayerTrace("ResetTime=%d\n", int32_t(frozenTime));
                    if (hasAudio) {
                        receiveQueue.StartSound();
                    } else {
                        receiveQueue.StopSound();
                    }
                    {
                        TMutexLocker queueHold(&receiveQueue.Lock());
                        std::lock_guard<std::mutex> hold(audioLock);
                        receiveQueue.clockStart = GetConnectionTime();
                        receiveQueue.clockOffset = int32_t(frozenTime);
                        receiveQueue.audioSamplesPlayed = 0;
                        audioClockTime = 0;
                    }
                    time = frozenTime / 1000.0;
                    frozenTime = kNone;
                    timeFrozen = false;
                    if (decoderPaused) {
                        decoder->Resume();
                        decoderPaused = false;
                    }
                }
            } else {
                timeFrozen = false;
            }
        } else {
            time = frozenTime / 1000.0;
        }
        time = StreamTimeMs() / 1000.0;
    }

    // The buffer ran dry: freeze and wait for it to fill.
    if (receiveQueue.bufferTime != 0 && receiveQueue.buffering && !timeFrozen && !IsEnded() && !audioEmpty) {
        if (receiveQueue.SoundChannel()) receiveQueue.StopSound();
        frozenTime = uint32_t(int64_t(time * 1000));
        timeFrozen = true;
        if (!decoderPaused) {
            decoder->Pause();
            decoderPaused = true;
        }
    }

    if (playedOut && !endReported) {
        endReported = true;
        playbackEnded = true;
        // Handed to the client once the stream's lock is released.
        *endMessage = std::exchange(pendingDataMessage, nullptr);
        // A local file holds no completion message of its own: the stream reports the end.
        playCompleteDue = *endMessage == nullptr && fileStream != nullptr && !recording;
    }

    DecoderStatus status;
    decoder->GetStatus(&status);
    videoBufferBytesExtra = status.videoBytes;
    droppedFrames = status.droppedFrames;
    if (const int32_t kind = listener.decoderKindPending.exchange(0)) {
        if (kind != decoderKind) renderInfoChanged = true;
        decoderKind = kind;
    }

    if (receiveQueue.GetCatchUpLevel() > 0) receiveQueue.EnableTimeStretch();
    bool stale = false;
    int32_t clockTime = 0;
    {
        std::lock_guard<std::mutex> hold(audioLock);
        clockTime = audioClockTime;
        stale = int32_t(GetConnectionTime()) - audioClockWall > kStaleAudioMs ||
                audioClockTime - lastAudioTs > kStaleAudioMs;
    }
    if ((hasVideo && lastVideoTs / 1000.0 <= time) || (lastAudioTs <= clockTime && hasAudio && stale)) {
        if (!listener.decoderDrained) {
            feederEvent.Set();
        } else {
            const uint32_t held = receiveQueue.bufferTime != 0 ? receiveQueue.GetBufferLength(true) : 0;
            // A stream played out to its end runs dry once; it does not buffer again at every step.
            if (!playedOut && (receiveQueue.bufferTime == 0 || held < kDryBelowMs)) receiveQueue.StartBuffering();
            time = std::max(time.load(), std::max(lastAudioTs, lastVideoTs) / 1000.0);
            if (IsEnded() && !playedOut) {
                playedOut = true;
                receiveQueue.StopSound();
            }
        }
    }

    StreamVideoOutput* shown = attachedVideos.Empty() ? nullptr : attachedVideos.Get(0);
    // The decoder hears how the video shows whenever that changes.
    if (shown != nullptr && shown->DisplayFlags() != streamDescription.displayFlags[0]) {
        streamDescription.displayFlags[0] = shown->DisplayFlags();
        decoder->SetDisplayFlags(streamDescription.displayFlags[0]);
    }
    if (listener.flushFrame.exchange(false)) {
        ReleaseCurrentFrame();
        awaitingFirstFrame = true;
    }
    const bool onStageVideo = shown != nullptr && (shown->DisplayFlags() & StreamVideoOutput::kOnStageVideo) != 0;
    const bool presented = PresentFrameLocked(uint32_t(int64_t(time * 1000)), onStageVideo);
    if (presented) {
        // The frames this present passed over count at once, so the stream's figures after the
        // update account for every frame up to the one shown.
        DecoderStatus shownStatus;
        decoder->GetStatus(&shownStatus);
        droppedFrames = shownStatus.droppedFrames;
    }
    if (renderInfoChanged && !attachedVideos.Empty() && currentFrame.HoldsAnything()) {
        renderStateDue = true;
        renderInfoChanged = false;
    }
    return presented;
}

bool NetStream::PresentFrame(uint32_t timeMs, bool onStageVideo) {
    bool presented = false;
    {
        TMutexLocker hold(&streamLock);
        presented = PresentFrameLocked(timeMs, onStageVideo);
    }
    SendDeferredStatuses(nullptr);
    return presented;
}

void NetStream::SendDeferredStatuses(TCMessage* endMessage) {
    if (std::exchange(dimensionChangePending, false)) SendStatus("NetStream.Video.DimensionChange", "status");
    if (endMessage) ProcessDataMessage(endMessage);
}

bool NetStream::ShowFrameLocked(StreamVideoOutput* video, const FrameRecord& frame, bool onStageVideo) {
    if (!video) return true;
    if (!onStageVideo) return video->ShowFrame(frame);
    // The plane already shows this surface in these colours.
    if (frame.planeSurface && frame.planeSurface == currentFrame.planeSurface &&
        frame.colorSpace == currentFrame.colorSpace && frame.fullRange == currentFrame.fullRange)
        return true;
    // A plane that shows a surface keeps it rather than go blank.
    if (currentFrame.planeSurface && !frame.planeSurface) return false;
    return video->ShowOnStageVideo(frame);
}

bool NetStream::PresentFrameLocked(uint32_t timeMs, bool onStageVideo) {
    if (receiveQueue.bufferTime != 0 && receiveQueue.buffering && !IsEnded() && !awaitingFirstFrame) return false;
    if (directQueue.active && streamDescription.audioCodec == int32_t(kNoCodec)) timeMs = kNewestFrame;
    // No new frame this step: the frame-rate meter hears it, so that the rate falls while
    // nothing comes (older movies' local plays keep the rate of their last frames).
    const auto nothingShown = [this] {
        if (MovieVersion() > kLastSteadyRateVersion || !IsLocal()) CountFrame(false);
        return false;
    };
    if ((timeFrozen && frozenTime == kNone) || !decoder) return nothingShown();
    FrameRecord frame;
    if (!decoder->GetFrame(int32_t(timeMs), &frame, awaitingFirstFrame)) return nothingShown();
    if (stepOrSeekPending && frame.time >= seekTarget) {
        seekCompletePending = true;
        stepOrSeekPending = false;
    }
    if (frame.HasPicture() && (!frame.releaseCheck || frame.releaseCheck(&frame))) {
        frameShown = true;
        lastFrameTime = frame.time;
        awaitingFirstFrame = false;
        CountFrame(true);
        StreamVideoOutput* video = attachedVideos.Empty() ? nullptr : attachedVideos.Get(0);
        if (ShowFrameLocked(video, frame, onStageVideo)) {
            // Older content shows the stream on every attached video.
            if (MovieVersion() <= kLastAllVideosVersion) {
                for (uint32_t i = 1; i < attachedVideos.Count(); ++i)
                    ShowFrameLocked(attachedVideos.Get(i), frame, onStageVideo);
            }
            if (currentFrame.HoldsAnything()) decoder->ReleaseFrame(&currentFrame);
            currentFrame = frame;
            if (frame.width != 0 && frame.height != 0 &&
                (frame.width != streamDescription.width || frame.height != streamDescription.height)) {
                renderInfoChanged = true;
                streamDescription.width = frame.width;
                streamDescription.height = frame.height;
                dimensionChangePending = true;
                // The picture's new size is drawn: by the object itself, or by its StageVideo's view.
                if (video != nullptr && onStageVideo) {
                    video->RedrawView();
                } else if (video != nullptr) {
                    video->MarkForRedraw();
                }
            }
            return true;
        }
    }
    decoder->ReleaseFrame(&frame);
    return nothingShown();
}

bool NetStream::CanDrawVideo() const {
    return (audioFormat.videoFlags & AudioFormat::kVideoWaitFirstFrame) == 0 || listener.firstFrameDecoded;
}

double NetStream::GetNextDeadline() {
    if (!decoder || streamDescription.videoCodec == int32_t(kNoCodec)) return kNoDeadline;
    const double now = GetConnectionTime();
    if (!currentFrame.HoldsAnything()) return now;
    if (paused) return kNoDeadline;
    const int32_t period =
        metaFrameRate >= 1 && metaFrameRate <= 1000 ? int32_t(1000 / metaFrameRate) : kDefaultFramePeriodMs;
    const int32_t ahead = period + currentFrame.time - currentTimeMs;
    return now + std::max(ahead, 0) + kDeadlineSlackMs;
}
