// Decoder set-up, replacement and teardown: the stream learns its codecs from the first queued
// messages, waits until enough is buffered, opens a decoder that takes those codecs (or a null
// decoder that refuses to open, so that playback fails cleanly) and primes it.
#include <algorithm>
#include <cstring>

#include "core/video/MediaSample.h"
#include "core/video/NetStream.h"
#include "core/video/NetStreamHost.h"
#include "platform/PlatformClock.h"
#include "platform/PlayerTrace.h"

namespace {
constexpr int kAudio = TCMessage::kKindAudio;
constexpr int kVideo = TCMessage::kKindVideo;
constexpr int kData = TCMessage::kKindData;
constexpr uint32_t kEarlyDataMs = 9;
constexpr int32_t kAudioLeadMaxMs = 299;
// AAC, 44.1 kHz, 16-bit, stereo: what an audio stream of empty messages is taken to be.
constexpr int32_t kAssumedAudioFormat = 0xAF;
// The decoder kind of software decoding, which holds no platform resources.
constexpr int32_t kSoftwareDecoderKind = 1;
}  // namespace

int32_t NetStream::DecoderBufferFor(uint32_t bufferTime) {
    if (bufferTime == 0) return 0;
    int32_t ms = (bufferTime >= 350 && bufferTime <= 2349) ? int32_t(bufferTime) - 350 : 2000;
    return std::max(ms, 100);
}

void NetStream::SetDecoder(AVDecoder* replacement) {
    AVDecoder* old = nullptr;
    {
        std::lock_guard<std::mutex> hold(audioLock);
        old = decoder;
        decoder = replacement;
        decoderAttached = replacement != nullptr;
    }
    if (old) old->Release();
}

int32_t NetStream::ProbeAudioFormat() {
    TCMessage* audioHead = ActiveHead(kAudio);
    TCMessage* videoHead = ActiveHead(kVideo);
    if (!audioHead) return int32_t(kNoCodec);
    TCMessage* audio = audioHead;
    while (audio->Length() == 0 && audio->next) audio = audio->next;
    int32_t lead = 0;
    if (videoHead) {
        lead = int32_t(audio->Timestamp() - videoHead->Timestamp());
        if (lead >= 1 && lead <= kAudioLeadMaxMs && audio == audioHead) {
            // Audio starts a little after the video: silence covers the gap.
            auto* marker = new MediaSample(kSampleEmptyAudio, nullptr);
            marker->timestamp = int32_t(videoHead->Timestamp());
            pendingSamples.Append(marker);
        }
    }
    if ((!videoHead || lead <= kAudioLeadMaxMs) && audio->Length() != 0) return audio->PayloadByte(0);
    return (!videoHead || lead < 1) ? kAssumedAudioFormat : int32_t(kNoCodec);
}

bool NetStream::IsReadyToStart() {
    if (!IsLocal() && !serverPlayStarted) return false;
    const bool onReceiveQueue = !directQueue.active;
    if (onReceiveQueue && receiveQueue.bufferTime == 0) return false;
    auto span = [&](int kind) -> uint32_t {
        if (onReceiveQueue) return uint32_t(receiveQueue.GetKindLength(kind));
        const TCMessage* head = directQueue.Head(kind);
        const TCMessage* tail = directQueue.Tail(kind);
        return head && tail ? tail->Timestamp() - head->Timestamp() : 0;
    };
    uint32_t length = std::max(span(kAudio), span(kVideo));
    TCMessage* data = ActiveHead(kData);
    if (length == 0) {
        if (receiveQueue.bufferTime != 0 && !receiveQueue.buffering &&
            receiveQueue.clockStart == NetStreamQueue::kNone && data) {
            std::lock_guard<std::mutex> hold(audioLock);
            receiveQueue.clockStart = GetConnectionTime();
            receiveQueue.clockOffset = int32_t(data->Timestamp());
            timeFrozen = false;
        }
        return false;
    }
    length = std::max(length, receiveQueue.GetBufferLength(true));
    const bool both = ActiveHead(kAudio) && ActiveHead(kVideo);
    const bool enough = IsEnded() || length > 99 || receiveQueue.bufferTime == 0 || !receiveQueue.buffering || both;
    const bool quiet =
        directQueue.active && directQueue.MillisecondsSinceActivity() > NetStreamDirectQueue::kIdleStartMs;
    return enough && (both || length > 49 || onReceiveQueue || quiet);
}

bool NetStream::ProbeStreamCodecs() {
    while (TCMessage* data = ActiveHead(kData)) {
        if (data->Timestamp() > kEarlyDataMs) break;
        // Handed to the client once the probe's locks are released.
        if (TCMessage* due = PopActive(kData)) probedData.push_back(due);
        if (!IsReadyToStart()) return false;
    }
    if (TCMessage* video = ActiveHead(kVideo)) {
        const int32_t id = VideoCodecId(video);
        videoCodecId = id == 0 ? int32_t(kNoCodec) : id;
    }
    audioFormatByte = ProbeAudioFormat();
    if (audioFormatByte == int32_t(kNoCodec)) {
        streamDescription.audioCodec = int32_t(kNoCodec);
        audioFormat = AudioFormat{};
    } else {
        streamDescription.audioCodec = audioFormatByte & 0xF0;
        FormatFromSoundFlags(uint8_t(audioFormatByte & 0x0F), &audioFormat);
    }
    if (videoCodecId != int32_t(kNoCodec)) streamDescription.videoCodec = videoCodecId;
    streamDescription.decoderBufferMs = DecoderBufferFor(receiveQueue.bufferTime);
    streamDescription.listener = &listener;
    return true;
}

void NetStream::ReleaseCurrentFrame() {
    if (!currentFrame.HoldsAnything()) return;
    if (decoder) decoder->ReleaseFrame(&currentFrame);
    currentFrame = FrameRecord{};
}

bool NetStream::OpenAudioAdapter(StreamDescription* description, AudioFormat* format) {
    AVDecoder* adapter = m_host ? m_host->CreateSoftwareAudioAdapter(this) : nullptr;
    if (!adapter) return false;
    AudioFormat output = *format;
    if (!adapter->Open(description, &output, int32_t(StreamTimeMs()))) {
        adapter->Release();
        return false;
    }
    ReleaseAudioAdapter();
    audioAdapter = adapter;
    // The decoder receives PCM in the adapter's format.
    description->audioCodec = 0;
    *format = output;
    return true;
}

void NetStream::ReleaseAudioAdapter() {
    if (audioAdapter) audioAdapter->Release();
    audioAdapter = nullptr;
}

void NetStream::SetupDecoder() {
    bool probed = true;
    {
        TMutexLocker streamHold(&streamLock);
        TMutexLocker directHold(&directQueue.Lock());
        TMutexLocker queueHold(&receiveQueue.Lock());
        startRequested = false;
        if (gopStore.Empty()) {
            audioFormat = AudioFormat{};
            if (!ProbeStreamCodecs()) {
                startRequested = true;
                probed = false;
            }
        }
    }
    DispatchProbedData();
    if (!probed) return;
    if (streamDescription.videoCodec == int32_t(kNoCodec) && streamDescription.audioCodec == int32_t(kNoCodec)) {
        PlayerTrace("NetStream Error: No audio or video stream found.\n");
        playbackEnded = true;
        SendStatus("NetStream.Play.Stop", "status");
        return;
    }
    bool opened = false;
    {
        TMutexLocker streamHold(&streamLock);
        TMutexLocker directHold(&directQueue.Lock());
        TMutexLocker queueHold(&receiveQueue.Lock());
        if (decoder) {
            ReleaseCurrentFrame();
            SetDecoder(nullptr);
        }
        // The decoder is told how the first attached video shows and whether script switched the
        // hardware decoder off.
        ChooseRenderMode(attachedVideos.Empty() ? nullptr : attachedVideos.Get(0));
        streamDescription.displayFlags[1] = useHardwareDecoder ? 0 : 1;
        AVDecoder* created = m_host ? m_host->CreateDecoder(this) : nullptr;
        SupportedCodecs lists;
        bool supported = false;
        if (streamDescription.renderMode == StreamDescription::kRenderPlane) {
            // A plane's decoder is not asked whether it takes the codecs; it hands its frames
            // to the stream all the same.
            if (created) created->GetSupportedCodecs(nullptr, &lists);
            supported = created != nullptr;
            streamDescription.renderMode = StreamDescription::kRenderFrames;
        } else if (created && created->GetSupportedCodecs(nullptr, &lists)) {
            bool audioOk = lists.HasAudio(streamDescription.audioCodec);
            softwareAudio = false;
            if (!audioOk && lists.HasAudio(0) && streamDescription.videoCodec != int32_t(kNoCodec)) {
                softwareAudio = true;
                audioOk = true;
            }
            supported = audioOk && lists.HasVideo(streamDescription.videoCodec);
        }
        if (!supported) {
            if (created) created->Release();
            created = new NullDecoder;
        }
        // A codec the decoder does not take is decoded to PCM by the software audio adapter.
        if (softwareAudio && !audioAdapter && !OpenAudioAdapter(&streamDescription, &audioFormat))
            softwareAudio = false;
        if (!softwareAudio) ReleaseAudioAdapter();
        SetDecoder(created);
        opened = decoder->Open(&streamDescription, &audioFormat, int32_t(StreamTimeMs()));
        if (opened) {
            timeFrozen = true;
            if (streamDescription.audioCodec != int32_t(kNoCodec)) {
                TCMessage* audio = ActiveHead(kAudio);
                if (streamDescription.audioCodec == kSoundFormatAac * 16 && audio && audio->PayloadByte(1) != 0 &&
                    audioConfig) {
                    audioConfig->AddRef();
                    audioConfig->timestamp = int32_t(audio->Timestamp());
                    pendingSamples.Append(audioConfig);
                }
                const int32_t volume = soundTransform ? soundTransform->volume : 100;
                decoderVolume = volume * (m_host ? m_host->VolumeScale() : 100) / 100;
                decoder->SetVolume(decoderVolume);
            }
            if (streamDescription.videoCodec != int32_t(kNoCodec)) {
                RequeueVideoConfig();
                awaitingFirstFrame = true;
            }
            if (!gopStore.Empty()) ReplayGopStore();
        }
    }
    if (!opened) {
        FailPlayback();
        return;
    }
    if (receiveQueue.bufferTime != 0) {
        decoder->Pause();
        decoderPaused = true;
    }
    startRequested = false;
    closing = false;
}

void NetStream::FailPlayback() {
    {
        TMutexLocker hold(&streamLock);
        ReleaseCurrentFrame();
    }
    StopFeeder();
    {
        TMutexLocker hold(&streamLock);
        SetDecoder(nullptr);
    }
    receiveQueue.StopSound();
    {
        TMutexLocker hold(&receiveQueue.Lock());
        gopStore.Reset();
    }
    // A play that cannot be shown ends as a closed stream: kind, time and queues start afresh.
    Close(false);
    SendStatus("NetStream.Play.Failed", "status");
    SendStatus("NetStream.Play.Stop", "status");
}

void NetStream::StopFeederAndDecoder() {
    StopFeeder();
    receiveQueue.StopSound();
    ReleaseCurrentFrame();
    TMutexLocker hold(&streamLock);
    SetDecoder(nullptr);
}

void NetStream::RestartDecoder() {
    StopFeederAndDecoder();
    startRequested = true;
}

void NetStream::ReleaseVideoResources() {
    // A software decoder (kind 1) keeps nothing of the platform's.
    if (decoder && decoderKind != kSoftwareDecoderKind) RestartDecoder();
}

bool NetStream::CheckCodecChange(TCMessage* const heads[2], int kind) {
    TCMessage* message = heads[kind];
    if (!message || message->Length() == 0 || !decoder) return false;
    StreamDescription next = streamDescription;
    AudioFormat nextFormat = audioFormat;
    if (kind == kVideo) {
        // Video info and command frames name no codec.
        if (VideoFrameType(message) == kVideoFrameInfo) return false;
        const int32_t codec = VideoCodecId(message);
        if (codec == videoCodecId) {
            if (!IsAvcSequenceHeader(message) || !videoConfig || !videoConfig->message) return false;
            if (videoConfig->message->Length() == message->Length() &&
                std::memcmp(videoConfig->message->Payload(), message->Payload(), message->Length()) == 0) {
                return false;
            }
        }
        next.videoCodec = codec;
    } else {
        const uint8_t first = message->PayloadByte(0);
        if (int32_t(first) == audioFormatByte) return false;
        next.audioCodec = first & 0xF0;
        FormatFromSoundFlags(uint8_t(first & 0x0F), &nextFormat);
        if (audioFormatByte == int32_t(kNoCodec)) audioFormat = nextFormat;
    }
    SupportedCodecs lists;
    decoder->GetSupportedCodecs(nullptr, &lists);
    bool audioOk = lists.HasAudio(next.audioCodec);
    if (audioOk) {
        softwareAudio = false;
    } else if (lists.HasAudio(0) && next.videoCodec != int32_t(kNoCodec)) {
        softwareAudio = true;
        audioOk = true;
    }
    const bool videoOk = lists.HasVideo(next.videoCodec);
    // New audio through the software path switches the adapter, which the decoder then hears as
    // PCM; without an adapter that path cannot take it.
    bool canSwitch = audioOk && videoOk;
    if (canSwitch && softwareAudio && (kind == kAudio || !audioAdapter)) {
        canSwitch = OpenAudioAdapter(&next, &nextFormat);
    } else if (canSwitch) {
        canSwitch = decoder->CanSwitchCodec(&next, &nextFormat);
    }
    if (kind == kVideo && streamDescription.videoCodec != int32_t(kNoCodec) && canSwitch) {
        auto* marker = new MediaSample(kSampleVideoCodecChange, nullptr);
        marker->frameKind = kFrameConfig;
        marker->markerCodec = uint32_t(next.videoCodec);
        if (!decoder->QueueSample(marker, true)) {
            marker->Release();
            return true;
        }
        PlayerTrace("NetStream: Video codec changed from %x to %x on the fly.\n",
                    unsigned(streamDescription.videoCodec), unsigned(next.videoCodec));
        streamDescription = next;
        videoCodecId = next.videoCodec;
        if (IsAvcSequenceHeader(message)) StoreVideoConfig(message->Clone());
        return false;
    }
    if (kind == kAudio && canSwitch) {
        auto* marker = new MediaSample(kSampleAudioCodecChange, nullptr);
        marker->timestamp = int32_t(message->Timestamp());
        marker->markerCodec = softwareAudio ? 0 : uint32_t(next.audioCodec);
        marker->markerFormat = nextFormat;
        if (!decoder->QueueSample(marker, true)) {
            marker->Release();
            return true;
        }
        PlayerTrace("NetStream: Audio codec changed from %x to %x on the fly.\n", unsigned(audioFormatByte),
                    unsigned(message->PayloadByte(0)));
        streamDescription = next;
        audioFormat = nextFormat;
        TCMessage* audio = heads[kAudio];
        if (next.audioCodec == kSoundFormatAac * 16 && audio && audio->PayloadByte(1) != 0 && audioConfig) {
            audioConfig->AddRef();
            audioConfig->timestamp = int32_t(audio->Timestamp());
            pendingSamples.Append(audioConfig);
        }
        decoder->SetVolume(decoderVolume);
        if (!paused && !receiveQueue.SoundChannel()) {
            frozenTime = uint32_t(marker->timestamp);
            timeFrozen = true;
        }
        audioFormatByte = message->PayloadByte(0);
        return false;
    }
    // A restart: the other kind is fed up to the change point first.
    TCMessage* other = heads[1 - kind];
    if (kind == kVideo) {
        if (other &&
            (other->Timestamp() < message->Timestamp() ||
             (other->Timestamp() == message->Timestamp() && int32_t(other->PayloadByte(0)) == audioFormatByte))) {
            return true;
        }
        if (IsAvcSequenceHeader(message) && videoConfig) {
            videoConfig->Release();
            videoConfig = nullptr;
        }
    } else if (other) {
        if (other->Timestamp() < message->Timestamp()) return true;
        if (other->Timestamp() == message->Timestamp() && int32_t(VideoCodecId(other)) == videoCodecId &&
            !IsAvcSequenceHeader(other)) {
            return true;
        }
    }
    restartPending = true;
    return true;
}

bool NetStream::RunRestart() {
    StopFeeder();
    if (restartPending && decoder) {
        if (!endOfDataSignalled) {
            endOfDataSignalled = true;
            decoder->EndOfData();
        }
        // The old decoder still presents what it holds.
        if (!listener.decoderDrained) return true;
    }
    if (restartPending) {
        PlayerTrace("NetStream: Video decoder does not support on the fly codec change. Restarting the decoder.\n");
    }
    bool ready = false;
    {
        TMutexLocker directHold(&directQueue.Lock());
        TMutexLocker queueHold(&receiveQueue.Lock());
        ready = IsReadyToStart();
    }
    if (!ready) return false;
    PlayerTrace("Starting new file/Transition\n");
    transitionRestart = restartPending;
    if (restartPending) {
        ReleaseCurrentFrame();
        receiveQueue.StopSound();
        {
            TMutexLocker hold(&streamLock);
            SetDecoder(nullptr);
        }
        {
            TMutexLocker queueHold(&receiveQueue.Lock());
            gopStore.Reset();
        }
        listener.Reset();
        endOfDataSignalled = false;
        while (MediaSample* sample = pendingSamples.PopLast()) sample->Release();
        streamDescription = StreamDescription{};
        videoCodecId = audioFormatByte = int32_t(kNoCodec);
        restartPending = false;
        timeFrozen = true;
    }
    SetupDecoder();
    transitionRestart = false;
    if (!startRequested && decoder && !FeederRunning()) StartFeeder();
    return true;
}

bool NetStream::SetUseHardwareDecoder(bool value) {
    if (!decoderSettingOpen) return false;
    useHardwareDecoder = value;
    return true;
}
