// Seeking a server stream inside its buffer, and closing a stream.
#include <cmath>

#include <strings.h>

#include "core/video/FileStream.h"
#include "core/video/NetStream.h"
#include "core/video/NetStreamHost.h"
#include "core/video/StreamController.h"
#include "core/video/StreamJitterAudio.h"
#include "platform/PlayerTrace.h"
#include "vm/memory/PlayerTelemetry.h"

namespace {
constexpr uint32_t kCapSeekInBuffer = 0x40;
constexpr int32_t kFirstSeekStartVersion = 12;
constexpr uint32_t kMinTransmitStopMs = 90000;
}  // namespace

void NetStream::NotifySeekStart(int32_t target) {
    if (MovieVersion() < kFirstSeekStartVersion) return;
    const std::string description = "Start Seeking " + std::to_string(target);
    SendStatus("NetStream.SeekStart.Notify", "status", description.c_str());
}

bool NetStream::SeekInBuffer(uint32_t target, const StreamCall* call, bool forward, bool quiet) {
    if (fileStream || receiveQueue.bufferTime == 0 || !m_host ||
        (m_host->ServerCapabilities() & kCapSeekInBuffer) == 0 || !inBufferSeek) {
        return false;
    }
    if (!receiveQueue.SeekInBuffer(target)) return false;
    timeFrozen = true;
    stepOrSeekPending = true;
    receiveQueue.Clear(false, true);
    if (!quiet) receiveQueue.RequestSeekNotify(target);
    if (receiveQueue.buffering) {
        TMutexLocker hold(&receiveQueue.Lock());
        const TCMessage* newest = receiveQueue.Forward(TCMessage::kKindVideo).tail;
        if (!newest) newest = receiveQueue.Forward(TCMessage::kKindAudio).tail;
        if (newest) receiveQueue.CheckBufferFull(newest);
    }
    if (TeleStream* tele = controller ? controller->AsTeleStream() : nullptr; tele && call) tele->SendSeek(*call, true);
    const uint32_t length = receiveQueue.GetBufferLength(true);
    if (controller) {
        if (forward && length < receiveQueue.bufferTime && receiveQueue.isPlayStream && !receiveQueue.switchPending) {
            controller->SetTransmit(true);
        } else if (length > std::max(3 * receiveQueue.bufferTime, kMinTransmitStopMs) && !paused) {
            controller->SetTransmit(false);
        }
    }
    return true;
}

void NetStream::CloseFromScript() {
    // A peer publisher's subscribers and its script hear that the name is gone; they wait for
    // another publisher of it.
    if ((directConnections || IsGroupStream()) && !publishName.empty()) {
        const std::string text = publishName + " is now unpublished.";
        SendPeerStatus("status", "NetStream.Play.UnpublishNotify", text.c_str());
        SendStatus("NetStream.Unpublish.Success", "status", text.c_str());
        publishName.clear();
        if (!IsGroupStream() && m_host && m_host->HasScriptVmObject(this)) {
            std::lock_guard<std::recursive_mutex> hold(peerLock);
            const double timeBase = publishClock.Now(int32_t(GetConnectionTime())) / 1000.0;
            for (uint32_t i = 0; i < peerStreams.Count(); ++i) {
                NetStream* peer = peerStreams.Get(i);
                peer->peerTimeBase = timeBase;
                PlayerTrace("Moving stream %08x from peerStreams to unconnectedPeerStreams\n",
                            unsigned(uintptr_t(peer)));
                if (PtrArray<NetStream>* waiting = m_host->UnconnectedPeerStreams()) waiting->Append(peer);
            }
            peerStreams.Clear();
        }
    }
    if (isDirectPeer) SendStatus("NetStream.Play.Stop", "status");
    if (dispatchingStatus) {
        closePending = true;
        return;
    }
    Close(false);
}

void NetStream::Close(bool deleteStream) {
    const zvm::TelemetrySpan span(Telemetry(), ".network.close");
    PlayerTrace("NetStream::close %x\n", unsigned(uintptr_t(this)));
    closing = true;
    if (m_host && m_host->StatisticsEnabled()) LogStatistics();
    fpsSum = 0;
    fpsCount = 0;
    if (controller) controller->Close(deleteStream);
    ReleaseRecording();
    ReleaseFileStream();
    // Read before the reset, which sets the stream's flags anew.
    const uint32_t flagsAtClose = streamFlags;
    ResetStreamState(false, deleteStream);
    KeepOrDropLastPicture(deleteStream, flagsAtClose);
    ApplyBufferTime(receiveQueue.bufferTime, true);
    paused = false;
    playRequested = false;
    time = 0;
    streamKind = 0;
    {
        TMutexLocker hold(&directQueue.Lock());
        directQueue.active = false;
    }
    {
        // The connection's thread reads both as it queues what still arrives.
        TMutexLocker hold(&receiveQueue.Lock());
        receiveQueue.lastReceivedTime = -1;
        receiveQueue.lastVideoTime = -1;
    }
    receiveQueue.notifyPlayStop = false;
    receiveQueue.keepOnRestart = false;
    receiveQueue.pauseNotifySkip = 0;
    audioSampleAccess = false;
    videoSampleAccess = false;
    droppedFrames = 0;
    currentFps = 0;
    decodedFrames = 0;
    audioLossRate = videoLossRate = 0;
    EmptyStatistics();
    connectionUri.clear();
    resourceName.clear();
    storedMetaData.clear();
    maxPauseBufferTime = kDefaultMaxPauseBufferTime;
    storedXmpData.clear();
    closing = false;
}

void NetStream::Rebind() {
    if (!m_host || !m_host->ConnectionReady()) return;
    m_host->ResumeSoundForPlayer();
    streamId = 0;
    sendQueue.Clear();
    sendQueue.SetStreamId(0);
    if (TeleStream* tele = controller ? controller->AsTeleStream() : nullptr; tele && paused) {
        if (!(receiveQueue.bufferTime != 0 && tele->rawPausePending)) tele->SendPause(true);
    }
}

void NetStream::MoveToHost(NetStreamHost* host, const std::string& uri) {
    const bool feeding = feederRun;
    StopFeeder();
    {
        // The mixer's pull reads the host under audioLock; the intake under the queue's lock.
        TMutexLocker streamHold(&streamLock);
        TMutexLocker queueHold(&receiveQueue.Lock());
        std::lock_guard<std::mutex> clockHold(audioLock);
        m_host = host;
        receiveQueue.SetHost(host);
        sendQueue.connection = host;
    }
    {
        std::lock_guard<std::mutex> hold(statsLock);
        for (StatsWindow& window : stats) window.SetClock(host);
    }
    if (strcasecmp(uri.c_str(), "null") == 0) {
        resourceName.clear();
    } else {
        SetConnectionUri(uri);
    }
    if (feeding && decoder) StartFeeder();
}

void NetStream::DetachConnection() {
    if (!hasConnection) return;
    streamFlags |= kFlagConnectionGone;
    Close(true);
    hasConnection = false;
    // The devices and the speaker of a stream without a connection would keep feeding nothing.
    ReleaseCaptureLinks();
    std::unique_ptr<StreamJitterAudio> gone;
    {
        std::lock_guard<std::mutex> hold(jitterLock);
        gone = std::move(jitterAudio);
    }
    soundTransform.reset();
    ReleaseStoredData();
}

void NetStream::ReleaseStoredData() {
    resourceName.clear();
    storedMetaData.clear();
    storedMetaData.shrink_to_fit();
    storedXmpData.clear();
    storedXmpData.shrink_to_fit();
}

void NetStream::ResetAndClose() {
    ResetStreamState(false, false);
    Close(false);
}

void NetStream::ReSeek() {
    if ((timeFrozen && frozenTime == NetStreamQueue::kNone) || appendBytesMode || !m_host) return;
    if (m_host->HasScriptVmObject(this)) {
        StreamCall seek;
        seek.values = {nullptr, SolValue::String("seek"), SolValue::Of(SolValue::kUndefined),
                       SolValue::Number(std::trunc(time * 1000))};
        Call(&seek);
    } else {
        m_host->CallLegacySeek(this, time);
    }
}
