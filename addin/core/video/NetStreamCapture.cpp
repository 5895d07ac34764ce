// What a publishing stream sends from its capture devices (the attached camera and microphone),
// and every outgoing audio, video or data message on its way to the server, the send queue or a
// local recording.
#include "core/video/FileStream.h"
#include "core/video/NetStream.h"
#include "core/video/NetStreamHost.h"
#include "core/video/StreamCapture.h"

#include <utility>

namespace {

constexpr int32_t kStreamPublishing = 1;
constexpr int32_t kAudioChannelIndex = 0;
// The script VM's default snapshot interval: no snapshots.
constexpr double kNoSnapshotInterval = -1;

}  // namespace

void NetStream::Distribute(TCMessage* message, int32_t channel, bool useSendQueue) {
    if (message == nullptr) return;
    if (m_host == nullptr) {
        DeleteMessage(message);
        return;
    }
    if (directConnections) {
        DistributeToPeers(message, channel);
        return;
    }
    if (recording) {
        QueueRecordMessage(message);
        return;
    }
    if (m_host->ConnectedToNull()) {
        DeleteMessage(message);
        return;
    }
    m_host->PostMessage(this, channel, message, useSendQueue);
}

void NetStream::QueueRecordMessage(TCMessage* message) {
    // A paused recording keeps nothing of what is published meanwhile.
    if (recording == nullptr || recording->RecordingFailed() || paused) {
        DeleteMessage(message);
        return;
    }
    {
        std::lock_guard<std::mutex> hold(recordLock);
        recordQueue.push_back(message);
    }
    recording->Wake();
}

TCMessage* NetStream::TakeNextRecordMessage() {
    if (paused) {
        std::deque<TCMessage*> dropped;
        {
            std::lock_guard<std::mutex> hold(recordLock);
            dropped.swap(recordQueue);
        }
        for (TCMessage* message : dropped) DeleteMessage(message);
        return nullptr;
    }
    return TakeRecordMessage();
}

TCMessage* NetStream::TakeRecordMessage() {
    std::lock_guard<std::mutex> hold(recordLock);
    if (recordQueue.empty()) return nullptr;
    TCMessage* message = recordQueue.front();
    recordQueue.pop_front();
    return message;
}

void NetStream::ReleaseRecording() {
    if (recording) {
        {
            TMutexLocker hold(&streamLock);
            if (fileStream == recording.get()) fileStream = nullptr;
        }
        // The writer writes what was queued before it stops.
        recording->RequestStop();
        recording.reset();
    }
    std::deque<TCMessage*> left;
    {
        std::lock_guard<std::mutex> hold(recordLock);
        left.swap(recordQueue);
    }
    for (TCMessage* message : left) DeleteMessage(message);
}

void NetStream::AttachCamera(StreamCaptureSource* camera, bool hasInterval, double interval, bool scriptBound) {
    if (camera == nullptr || !hasConnection) {
        if (cameraLink != nullptr) {
            std::exchange(cameraLink, nullptr)->Unlink(this);
            snapshotMode = 0;
        }
        return;
    }
    if (camera == cameraLink) return;
    if (cameraLink != nullptr) std::exchange(cameraLink, nullptr)->Unlink(this);
    snapshotMode = 0;
    if (hasInterval) {
        snapshotMilliseconds = interval > 0 && interval < 4294967296.0 ? uint32_t(interval) : 0;
        snapshotMode = scriptBound && interval == kNoSnapshotInterval ? 0 : 1;
    }
    cameraLink = camera;
    camera->Link(this);
}

void NetStream::AttachMicrophone(StreamCaptureSource* microphone) {
    if (!hasConnection) microphone = nullptr;
    if (microphone != microphoneLink) {
        if (microphoneLink != nullptr) std::exchange(microphoneLink, nullptr)->Unlink(this);
        if (microphone != nullptr) {
            microphoneLink = microphone;
            microphone->Link(this);
        }
        // A change of sound source is marked on the wire by an empty audio message.
        if (m_host != nullptr && !m_host->ConnectedToNull()) {
            Distribute(TCMessage::Create(TCMessage::kTypeAudio, GetConnectionTime(), streamId, nullptr, 0),
                       kAudioChannelIndex, true);
        }
        {
            std::lock_guard<std::mutex> hold(publishTimeLock);
            time = GetConnectionTime() / 1000.0 - publishStartTime;
        }
    }
    publishClock.Restart(-1, int32_t(GetConnectionTime()));
}

void NetStream::CaptureDue() {
    if (streamKind != kStreamPublishing || paused) return;
    if (microphoneLink != nullptr) microphoneLink->CaptureDue(this);
    if (cameraLink != nullptr) cameraLink->CaptureDue(this);
}

void NetStream::ReleaseCaptureLinks() {
    if (cameraLink != nullptr) std::exchange(cameraLink, nullptr)->Unlink(this);
    if (microphoneLink != nullptr) std::exchange(microphoneLink, nullptr)->Unlink(this);
    snapshotMode = 0;
}
