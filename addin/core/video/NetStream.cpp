#include "core/video/NetStream.h"

#include "core/video/FileStream.h"

#include <strings.h>

#include "core/groupcore/Groupspec.h"
#include "core/video/MediaSample.h"
#include "core/video/NetStreamHost.h"
#include "core/video/NetStreamRegistry.h"
#include "platform/PlayerTrace.h"

NetStream::NetStream(NetStreamHost* host) : receiveQueue(host), sendQueue(host), m_host(host) {
    receiveQueue.owner = this;
    directQueue.owner = this;
    ResetStreamState(true, false);
    EmptyStatistics();
    NetStreamRegistry::Add(this, host != nullptr ? host->SoundPlayer() : nullptr);
}

NetStream::~NetStream() {
    // A stream that goes while it plays is counted out.
    if (m_playingCounted) m_host->UpdateVideoPlaybackState(false);
    NetStreamRegistry::Remove(this);
    LeavePeers();
    ReleaseCaptureLinks();
    // The file reader hands tags to the queues: it stops first.
    ReleaseFileStream();
    ReleaseRecording();
    StopFeeder();
    jitterAudio.reset();
    receiveQueue.Clear(false, false);
    receiveQueue.owner = nullptr;
    directQueue.Clear();
    directQueue.owner = nullptr;
    sendQueue.Clear();
    while (MediaSample* sample = pendingSamples.PopLast()) sample->Release();
    if (videoConfig) videoConfig->Release();
    if (audioConfig) audioConfig->Release();
    DeleteMessage(pendingDataMessage);
    for (TCMessage* message : probedData) DeleteMessage(message);
    // The frame on show holds its picture and a reference on the decoder's adapter.
    ReleaseCurrentFrame();
    if (decoder) decoder->Release();
    ReleaseAudioAdapter();
}

uint32_t NetStream::GetConnectionTime() const { return m_host ? m_host->StreamClock() : 0; }

int32_t NetStream::MovieVersion() const { return m_host ? m_host->MovieVersion() : 0; }

void NetStream::DropStoredDataOnFailure(const char* code) {
    static constexpr const char* kFailures[] = {"NetStream.Play.NoSupportedTrackFound",
                                                "NetStream.Play.FileStructureInvalid", "NetStream.Play.Failed",
                                                "NetStream.Play.StreamNotFound"};
    if (code == nullptr) return;
    for (const char* failure : kFailures) {
        if (strcasecmp(code, failure) == 0) {
            storedMetaData.clear();
            storedXmpData.clear();
            return;
        }
    }
}

bool NetStream::SendStatus(const char* code, const char* level, const char* description, const char* details,
                           bool wantResult) {
    if (code) PlayerTrace("NetStream Status:%s\n", code);
    DropStoredDataOnFailure(code);
    if (!m_host) return false;
    dispatchingStatus = true;
    bool handlerFound = false;
    bool handled = m_host->DeliverStatus(this, code, level, description, details, wantResult, &handlerFound);
    if (!wantResult) handled = false;
    const bool isError = level && strcasecmp(level, "error") == 0;
    if (isError && !handlerFound && !handled) {
        handled = m_host->DispatchConnectionStatus(this, code, level, description, details);
    }
    dispatchingStatus = false;
    return handled;
}

void NetStream::MarkVideoForRedraw() {
    if (!attachedVideos.Empty()) attachedVideos.Get(0)->MarkForRedraw();
}

void NetStream::StoreVideoConfig(TCMessage* message) {
    if (videoConfig) videoConfig->Release();
    videoConfig = nullptr;
    if (!message) return;
    message->next = message->prev = nullptr;
    videoConfig = new MediaSample(kSampleVideo, message);
    videoConfig->frameKind = kFrameConfig;
    videoConfig->headerSize = 5;
}

uint32_t NetStream::PlayPosition() const {
    return timeFrozen ? frozenTime.load() : uint32_t(int64_t(time.load() * 1000));
}

bool NetStream::CanSeekInBuffer() const {
    return fileStream == nullptr && receiveQueue.bufferTime != 0 && hasConnection && connectionSeeksInBuffer &&
           inBufferSeek;
}

StreamController* NetStream::EnsureController() {
    const bool local = m_host && m_host->ConnectedToNull();
    if (controller && ((local && controller->AsTeleStream()) || (!local && controller->AsLocalStream()))) {
        controller.reset();
    }
    if (!controller) {
        if (local) {
            controller = std::make_unique<LocalStream>(this);
        } else {
            controller = std::make_unique<TeleStream>(this);
        }
    }
    return controller.get();
}

void NetStream::ResetStreamState(bool initial, bool detach) {
    StopFeeder();
    {
        TMutexLocker hold(&streamLock);
        if (controller) controller->Reset(initial);
        if (initial) {
            PlayerTrace("NetStream::construct %x\n", unsigned(uintptr_t(this)));
            noRebuffer = false;
        } else if (decoder) {
            ReleaseCurrentFrame();
            SetDecoder(nullptr);
        }
        if (detach) {
            controller.reset();
            if (videoConfig) videoConfig->Release();
            if (audioConfig) audioConfig->Release();
            videoConfig = audioConfig = nullptr;
        }
        // The GOP store is in use.
        streamFlags = 0x80;
        softwareAudio = false;
        ReleaseAudioAdapter();
        while (MediaSample* sample = pendingSamples.PopLast()) sample->Release();
        DeleteMessage(pendingDataMessage);
        pendingDataMessage = nullptr;
        restartPending = stepOrSeekPending = isStep = seekCompletePending = inClientSeek = false;
        awaitingFirstFrame = true;
        videoCodecId = audioFormatByte = int32_t(kNoCodec);
        streamDescription.videoCodec = streamDescription.audioCodec = int32_t(kNoCodec);
        seekTarget = lastFrameTime = -1;
        frozenTime = NetStreamQueue::kNone;
        switchTime = NetStreamQueue::kNone;
        timeFrozen = false;
        lastVideoTs = 0;
        streamDescription.width = streamDescription.height = 0;
        {
            std::lock_guard<std::mutex> clockHold(audioLock);
            audioClockTime = audioClockWall = 0;
        }
        listener.Reset();
        listener.state = 2;
        videoBufferBytesExtra = 0;
        endOfDataSignalled = playedOut = endReported = playbackEnded = false;
    }
    UpdateJitterAudio();
    receiveQueue.StopSound();
    {
        TMutexLocker hold(&receiveQueue.Lock());
        gopStore.Reset();
    }
    // A new play's frame rate and its average start afresh.
    std::lock_guard<std::mutex> fpsHold(fpsLock);
    currentFps = 0;
    fpsSum = 0;
    fpsCount = 0;
}

void NetStream::SetConnectionUri(const std::string& uri) {
    connectionUri = strcasecmp(uri.c_str(), "null") == 0 ? std::string() : uri;
}

void NetStream::ApplyBufferTime(uint32_t ms, bool flush) {
    receiveQueue.SetBufferTime(ms);
    sendQueue.SetLimit(ms);
    if (ms == 0 || flush) {
        receiveQueue.Clear(true, false);
        sendQueue.Clear();
    }
    if (streamKind == 2) {
        TMutexLocker hold(&directQueue.Lock());
        directQueue.active = ms == 0;
    } else if (streamKind == 1 && ms != 0 && m_host) {
        // A publisher that starts buffering sends from its queue: media the connection still
        // holds would go out ahead of it.
        m_host->DropPendingMessages(this, 0);
        m_host->DropPendingMessages(this, 1);
    }
}

void NetStream::ResetPlaybackState(bool flush) {
    lastFrameTime = -1;
    lastAudioTs = lastVideoTs = 0;
    {
        std::lock_guard<std::mutex> hold(audioLock);
        audioClockTime = audioClockWall = 0;
    }
    frozenTime = NetStreamQueue::kNone;
    listener.Reset();
    listener.state = 2;
    awaitingFirstFrame = true;
    audioEmpty = false;
    if (flush) {
        TMutexLocker hold(&receiveQueue.Lock());
        gopStore.Reset();
    }
    feederEvent.Set();
}

void NetStream::ClearReceiveFrom(uint32_t offset, bool appendEndOfSequence) {
    if (!fileStream && receiveQueue.bufferTime != 0) receiveQueue.ClearFrom(offset, appendEndOfSequence);
    switchTime = NetStreamQueue::kNone;
}

bool NetStream::GetDecoderInfo(char* text, int32_t capacity) {
    if (!decoder || !text || capacity <= 0) return false;
    return decoder->GetCodecInfo(text, capacity);
}

bool NetStream::PeerAssistBlocked(bool* rejected) {
    if (rejected != nullptr) *rejected = false;
    if (checkGroupspec(peerId) != kGroupspecValid) return false;
    bool refused = false;
    const bool blocked = m_host->CheckPeerAssist(this, &refused);
    if (rejected != nullptr) *rejected = refused;
    return blocked;
}
