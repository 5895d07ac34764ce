// The stream's data feeder: a thread that interleaves the queued audio and video by time and
// hands them to the decoder as media samples, holding a kind back at a switch point and after a
// refusal (the decoder's full queue is the back-pressure), and telling the decoder when no more
// data will come.
#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "core/video/MediaSample.h"
#include "core/video/NetStream.h"
#include "core/video/NetStreamHost.h"
#include "core/video/VideoUtils.h"
#include "platform/PlayerTrace.h"

namespace {
constexpr int kAudio = TCMessage::kKindAudio;
constexpr int kVideo = TCMessage::kKindVideo;
constexpr int kData = TCMessage::kKindData;
constexpr uint8_t kSoundFormat13 = 13;
// An AAC audio message whose second byte is 0 carries the decoder configuration, after 2 bytes.
constexpr uint8_t kAacSequenceHeader = 0;
constexpr uint8_t kAacHeaderSize = 2;
// Video command frames (frame type 5): a client-side seek sequence starts with 0 or 2 and ends
// with 1 or 3.
bool IsSeekStart(uint8_t command) { return command == 0 || command == 2; }
bool IsSeekEnd(uint8_t command) { return command == 1 || command == 3; }
bool IsCommandFrame(const TCMessage* message) {
    return message && message->Kind() == kVideo && VideoFrameType(message) == kVideoFrameInfo;
}
}  // namespace

void StreamEvent::Set() {
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_set = true;
    }
    m_condition.notify_one();
}

bool StreamEvent::Wait(int32_t timeoutMs) {
    std::unique_lock<std::mutex> hold(m_mutex);
    const bool set = m_condition.wait_for(hold, std::chrono::milliseconds(timeoutMs), [this] { return m_set; });
    m_set = false;
    return set;
}

bool NetStream::IsEnded() const { return serverPlayStopped || (IsLocal() && receiveQueue.endOfStream); }

void NetStream::StartFeeder() {
    if (feederRun) return;
    // A thread told to stop may still be finishing its cycle.
    if (feederThread.IsRunning()) feederThread.Stop(kFeederStopMs);
    feederRun = true;
    feederThread.Start(FeederMain, this, 0, "NetStreamDataFeeder");
}

void NetStream::StopFeeder() {
    feederRun = false;
    feederEvent.Set();
    if (feederThread.IsRunning()) feederThread.Stop(kFeederStopMs);
}

void NetStream::FeederMain(void* argument) {
    auto* stream = static_cast<NetStream*>(argument);
    while (stream->feederRun) {
        stream->FeedOnce();
        stream->feederEvent.Wait(kFeederWaitMs);
    }
}

TCMessage* NetStream::ActiveHead(int kind) {
    return directQueue.active ? directQueue.Head(kind) : receiveQueue.Forward(kind).head;
}

TCMessage* NetStream::PopActive(int kind) {
    return directQueue.active ? directQueue.PopHead(kind) : receiveQueue.PopHeadLocked(kind);
}

void NetStream::FeedOnce() {
    TMutexLocker streamHold(&streamLock);
    TMutexLocker directHold(&directQueue.Lock());
    TMutexLocker queueHold(&receiveQueue.Lock());
    ApplyAudioUnderflow();
    const bool local = IsLocal();
    const bool mayFeed = !restartPending && !(directQueue.active && paused);
    if (timeFrozen && frozenTime == NetStreamQueue::kNone && decoder) {
        ComputeRestartTime();
        if (frozenTime == NetStreamQueue::kNone) return;
    }
    if (timeFrozen && decoder && seekDecoderOnReset) {
        seekDecoderOnReset = false;
        decoder->Seek(int32_t(frozenTime));
    }
    if (decoder) DeliverMessage(nullptr, true);
    if (!mayFeed || !decoder) return;

    uint32_t horizon = switchTime;
    bool blocked[2] = {false, false};
    while (feederRun) {
        TCMessage* audio = ActiveHead(kAudio);
        TCMessage* video = ActiveHead(kVideo);
        int kind = kAudio;
        if (!blocked[kVideo]) {
            if (video) {
                kind = (blocked[kAudio] || !audio || audio->Timestamp() >= video->Timestamp()) ? kVideo : kAudio;
            }
        }
        const bool neitherBlocked = !blocked[kAudio] && !blocked[kVideo];
        TCMessage* head = kind == kAudio ? audio : video;
        TCMessage* other = kind == kAudio ? video : audio;
        const int otherKind = 1 - kind;
        if (head) {
            TCMessage* const heads[2] = {audio, video};
            // Audio for the jitter speaker never reaches the decoder, so it cannot change the
            // decoder's codec (its format byte would read as a change on every message).
            const bool toSpeaker = kind == kAudio && directQueue.active && HasJitterAudio();
            if (!toSpeaker && CheckCodecChange(heads, kind)) {
                if (blocked[kind]) break;
                horizon = head->Timestamp();
                blocked[kind] = true;
                continue;
            }
            const uint32_t time = head->Timestamp();
            if (kind == kAudio) {
                lastAudioTs = int32_t(time);
            } else {
                if (fileStream && streamDescription.audioCodec == int32_t(kNoCodec) && !timeFrozen &&
                    lastVideoTs != 0 && uint32_t(time - uint32_t(currentTimeMs)) >= kDiscontinuityMs) {
                    PlayerTrace("NetStream::TimeDiscontinuity in video only stream. Restarting the clock\n");
                    frozenTime = time;
                    timeFrozen = true;
                }
                lastVideoTs = int32_t(time);
                lastVideoArrival = GetConnectionTime();
            }
            if (time > horizon) break;
            if (toSpeaker && BypassToJitterAudio(head)) continue;
            if (DeliverMessage(head, neitherBlocked)) continue;
            blocked[kind] = true;
            if (blocked[otherKind] || !other) {
                if (kind == kVideo && !audio && !blocked[kAudio] && streamDescription.audioCodec != int32_t(kNoCodec) &&
                    lastAudioTs < int32_t(time) && lastAudioTs < currentTimeMs + 100 && !audioEmpty) {
                    // Audio stopped coming while video goes on: play on as a video-only stream.
                    frozenTime = uint32_t(currentTimeMs);
                    streamDescription.audioCodec = int32_t(kNoCodec);
                    audioFormatByte = int32_t(kNoCodec);
                    timeFrozen = true;
                }
                break;
            }
            continue;
        }
        // Nothing of the chosen kind: the end of data, or a buffer running dry.
        const bool noHeads = !audio && !video;
        const bool endDue =
            (noHeads && (serverPlayStopped || pendingDataMessage || (local && receiveQueue.endOfStream))) ||
            (other && local && receiveQueue.endOfStream);
        if (endDue && !paused) {
            if (audio || video) break;
            if (!endOfDataSignalled) {
                endOfDataSignalled = true;
                decoder->EndOfData();
            }
        }
        if (receiveQueue.bufferTime != 0 && receiveQueue.GetBufferLength(true) < kRebufferBelowMs &&
            !ActiveHead(kData) && !receiveQueue.endOfStream && !audioEmpty) {
            receiveQueue.StartBuffering();
        }
        if (paused && !local && !endOfDataSignalled && !video && receiveQueue.endOfStream &&
            (!audio || blocked[kAudio])) {
            decoder->EndOfData();
            endOfDataSignalled = true;
        }
        if (blocked[otherKind] || !other) break;
    }
}

bool NetStream::HasJitterAudio() {
    std::lock_guard<std::mutex> hold(jitterLock);
    return jitterAudio != nullptr;
}

bool NetStream::BypassToJitterAudio(TCMessage* message) {
    {
        std::lock_guard<std::mutex> hold(jitterLock);
        if (!jitterAudio) return false;
    }
    if (message->Length() == 0) {
        // The publisher's sound stopped: the stream plays on without audio.
        streamDescription.audioCodec = int32_t(kNoCodec);
        audioFormatByte = int32_t(kNoCodec);
    } else if (streamDescription.audioCodec == kSoundFormatAac * 16 && message->Length() > 1 &&
               message->PayloadByte(1) == kAacSequenceHeader) {
        if (audioConfig) audioConfig->Release();
        audioConfig = new MediaSample(kSampleAudio, message->Clone());
        audioConfig->frameKind = kFrameConfig;
        audioConfig->headerSize = kAacHeaderSize;
    }
    PopActive(kAudio);
    {
        std::lock_guard<std::mutex> hold(audioLock);
        audioClockTime = int32_t(message->Timestamp());
    }
    PostJitterAudio(message);
    return true;
}

void NetStream::RequeueVideoConfig() {
    if (streamDescription.videoCodec != kVideoCodecAvc || !videoConfig) return;
    const TCMessage* head = ActiveHead(kVideo);
    if (head && head->PayloadByte(1) == kAvcSequenceHeader) return;
    videoConfig->AddRef();
    videoConfig->timestamp = head ? int32_t(head->Timestamp()) : int32_t(int64_t(time * 1000));
    pendingSamples.Append(videoConfig);
}

void NetStream::HandleCommandFrame(TCMessage* message, MediaSample* sample) {
    const uint8_t command = message->PayloadByte(1);
    const uint32_t time = message->Timestamp();
    if (IsSeekStart(command)) {
        const TCMessage* next = message->next;
        const bool endsAtOnce = IsCommandFrame(next) && IsSeekEnd(next->PayloadByte(1));
        if (!endsAtOnce && !stepOrSeekPending && awaitingFirstFrame && decoder) {
            decoder->Seek(int32_t(time + 1));
            RequeueVideoConfig();
            const TCMessage* audio = ActiveHead(kAudio);
            if (streamDescription.audioCodec == kSoundFormatAac * 16 && audio && audio->PayloadByte(1) != 0 &&
                audioConfig) {
                audioConfig->AddRef();
                audioConfig->timestamp = int32_t(audio->Timestamp());
                pendingSamples.Append(audioConfig);
            } else if (!audio && streamDescription.audioCodec != int32_t(kNoCodec)) {
                auto* marker = new MediaSample(kSampleEmptyAudio, nullptr);
                marker->timestamp = int32_t(time + 1);
                pendingSamples.Append(marker);
            }
        }
        inClientSeek = true;
    } else if (IsSeekEnd(command)) {
        inClientSeek = false;
    }
    PopActive(kVideo);
    sample->Release();  // deletes the message with it
}

bool NetStream::DeliverMessage(TCMessage* message, bool neitherBlocked) {
    if (!decoder) return false;
    // Pending samples first: everything but video, then video, each pass stopping at a refusal.
    // An accepted sample's reference (the array's) goes to the decoder.
    auto isVideo = [](const MediaSample* sample) {
        return sample->type == kSampleVideo || sample->type == kSampleVideoCodecChange;
    };
    for (uint32_t i = 0; i < pendingSamples.Count();) {
        MediaSample* sample = pendingSamples.Get(i);
        if (isVideo(sample)) {
            ++i;
            continue;
        }
        // The PCM the adapter hands out lands behind this sample and goes in this pass too.
        const bool toAdapter = softwareAudio && !sample->decodedPcm;
        if (!(toAdapter ? DecodeAudioInSoftware(sample) : decoder->QueueSample(sample, true))) break;
        pendingSamples.Remove(i);
    }
    for (uint32_t i = 0; i < pendingSamples.Count();) {
        MediaSample* sample = pendingSamples.Get(i);
        if (!isVideo(sample)) {
            ++i;
            continue;
        }
        const bool newConfig = sample->message && IsAvcSequenceHeader(sample->message) && sample != videoConfig;
        if (newConfig) sample->AddRef();
        if (!decoder->QueueSample(sample, true)) {
            if (newConfig) sample->Release();
            break;
        }
        pendingSamples.Remove(i);
        if (newConfig) {
            if (videoConfig) videoConfig->Release();
            videoConfig = sample;
        }
    }
    if (!pendingSamples.Empty() || !message) return false;

    const int kind = message->Kind();
    auto* sample = new MediaSample(message->Type(), message);
    const bool emptyAudio = kind == kAudio && message->Length() == 0;
    if (kind == kAudio) audioEmpty = emptyAudio;
    if (emptyAudio) sample->type = kSampleEmptyAudio;
    const uint8_t first = message->PayloadByte(0);
    const bool aacHeader = IsAacSequenceHeader(message);
    const bool avc = kind == kVideo && message->Length() >= 2 && (first & 0x0F) == kVideoCodecAvc &&
                     VideoFrameType(message) != kVideoFrameInfo;
    const bool avcHeader = avc && message->PayloadByte(1) == kAvcSequenceHeader;
    const bool avcEnd = avc && message->PayloadByte(1) == kAvcEndOfSequence;
    if (aacHeader || avcHeader || avcEnd) {
        sample->frameKind = kFrameConfig;
    } else if (kind == kVideo) {
        const uint8_t frameType = VideoFrameType(message);
        sample->frameKind = frameType >= 1 && frameType <= 3 ? int32_t(frameType) : kFrameUnknown;
    }
    if (kind == kVideo && VideoFrameType(message) == kVideoFrameInfo) {
        HandleCommandFrame(message, sample);
        return true;
    }
    if (kind == kVideo && inClientSeek) {
        // Inside a client-side seek a frame goes only once the next one is known.
        const TCMessage* next = message->next;
        if (!next) {
            sample->message = nullptr;  // the message stays queued
            sample->Release();
            return false;
        }
        sample->timestamp = int32_t(message->Timestamp() + (IsCommandFrame(next) ? 1 : -1));
    }
    if (emptyAudio) {
        sample->headerSize = 0;
    } else if (kind == kAudio) {
        const uint8_t format = first >> 4;
        sample->headerSize = (format == kSoundFormatAac || format == kSoundFormat13) ? 2 : 1;
    } else {
        sample->headerSize = (kind == kVideo && (first & 0x0F) == kVideoCodecAvc) ? 5 : 1;
    }
    sample->AddRef();
    const bool offered =
        softwareAudio && kind == kAudio ? DecodeAudioInSoftware(sample) : decoder->QueueSample(sample, neitherBlocked);
    if (!offered) {
        sample->message = nullptr;  // the message stays queued
        sample->Release();
        sample->Release();
        return false;
    }
    if (!fileStream && receiveQueue.bufferTime != 0 && CanSeekInBuffer()) receiveQueue.AddToBackBuffer(message);
    gopStore.Add(sample, false);
    RecordDelivered(message->Length(), message->Timestamp(), message->Type());
    if (aacHeader || avcHeader) {
        MediaSample*& config = aacHeader ? audioConfig : videoConfig;
        sample->AddRef();
        if (config) config->Release();
        config = sample;
    }
    // The sample owns the message now: take it off the queue without deleting it.
    PopActive(kind);
    sample->Release();
    return true;
}

void NetStream::ComputeRestartTime() {
    TCMessage* audio = ActiveHead(kAudio);
    TCMessage* video = ActiveHead(kVideo);
    TCMessage* data = ActiveHead(kData);
    bool haveMedia = true;
    if (!directQueue.active) {
        haveMedia = receiveQueue.bufferTime != 0 && (IsEnded() || !receiveQueue.buffering);
    }
    auto emptyAudioAt = [&](int32_t at) {
        auto* marker = new MediaSample(kSampleEmptyAudio, nullptr);
        marker->timestamp = at;
        pendingSamples.Append(marker);
        frozenTime = uint32_t(at);
        audioEmpty = true;
    };
    if (streamDescription.audioCodec == int32_t(kNoCodec)) {
        TCMessage* head = video;
        if (!head && haveMedia) head = audio ? audio : data;
        if (!head && !endOfDataSignalled) return;
        int32_t restart = 0;
        if (!IsLocal() && seekTarget != -1) {
            restart = seekTarget;
        } else {
            restart = head ? int32_t(head->Timestamp()) : lastFrameTime;
        }
        frozenTime = uint32_t(restart);
        PlayerTrace("ResetTimeOffset=%d\n", restart);
        return;
    }
    int32_t restart = 0;
    if (audio) {
        restart = int32_t(audio->Timestamp());
    } else if (endOfDataSignalled) {
        std::lock_guard<std::mutex> hold(audioLock);
        restart = audioClockTime;
    } else {
        TCMessage* head = video ? video : data;
        if (haveMedia && head) emptyAudioAt(int32_t(head->Timestamp()));
        return;
    }
    if (restart < 0) restart = 0;
    frozenTime = uint32_t(restart);
    // Video up to half a second before the first audio is shown, with silence before the audio.
    if (video && int32_t(video->Timestamp()) < restart && int32_t(video->Timestamp()) >= seekTarget) {
        emptyAudioAt(std::max(int32_t(video->Timestamp()), restart - 500));
    }
    PlayerTrace("ResetTimeOffset=%d\n", int32_t(frozenTime));
}

void NetStream::ReplayGopStore() {
    gopStore.Trim(currentTimeMs);
    const int32_t first = gopStore.FirstTime();
    if (first == -1) ZORVEL_ASSERT_FAILED();
    frozenTime = uint32_t(first);
    const TCMessage* audio = ActiveHead(kAudio);
    if (streamDescription.audioCodec == kSoundFormatAac * 16 && audioConfig) {
        audioConfig->AddRef();
        audioConfig->timestamp = first != -1 ? first : (audio ? int32_t(audio->Timestamp()) : 0);
        pendingSamples.Append(audioConfig);
    }
    if (decoder) decoder->Seek(first);
    gopStore.Replay(pendingSamples);
}

bool NetStream::DecodeAudioInSoftware(MediaSample* sample) {
    if (!audioAdapter) return false;
    bool taken = false;
    for (;;) {
        auto* buffer = static_cast<uint8_t*>(std::malloc(kSoftwareAudioBytes));
        if (!buffer) return taken;
        // Byte 0 is the sound-flags byte; four bytes stay free for a whole sample frame.
        auto ask = [&](AudioReadRequest* request) {
            *request = AudioReadRequest{};
            request->buffer = buffer + 1;
            request->wanted = kSoftwareAudioBytes - 4;
            audioAdapter->ReadAudio(request);
        };
        AudioReadRequest request;
        ask(&request);
        if (request.delivered <= 0) {
            taken = audioAdapter->QueueSample(sample, true);
            ask(&request);
            if (request.delivered <= 0) {
                std::free(buffer);
                return taken;
            }
        }
        auto* pcm = new MediaSample(kSampleAudio, nullptr);
        pcm->frameKind = 0;
        pcm->headerSize = 1;
        pcm->ownsPayload = 1;
        pcm->decodedPcm = 1;
        pcm->payload = buffer;
        buffer[0] = SoundFlagsFromFormat(audioFormat.rate, audioFormat.bytesPerSample, audioFormat.channels);
        pcm->length = uint32_t(request.delivered) + 1;
        pcm->timestamp = request.timeMs;
        pendingSamples.Append(pcm);
        if (taken) return true;
    }
}
