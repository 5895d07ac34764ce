// A stream's low-latency speakers: the jitter player of a zero-buffer stream, made and dropped as
// its direct queue turns on and off, and the audio the connection hands the attached players.
#include <utility>

#include "core/video/NetStream.h"
#include "core/video/NetStreamHost.h"
#include "core/video/StreamJitterAudio.h"
#include "platform/PlayerTrace.h"

namespace {

// The sound pipeline's formats: 0 to 11 but 9 (the flags byte's high nibble).
constexpr uint8_t kFirstUnknownFlags = 192;
constexpr uint8_t kReservedFormat = 9;

bool IsKnownSoundFormat(uint8_t flags) { return flags < kFirstUnknownFlags && flags >> 4 != kReservedFormat; }

}  // namespace

StreamJitterAudio* NetStream::GetJitterRecord() {
    {
        std::lock_guard<std::mutex> hold(videoListLock);
        if (!attachedVideos.Empty()) {
            if (StreamJitterAudio* record = attachedVideos.Get(0)->JitterAudio()) return record;
        }
    }
    std::lock_guard<std::mutex> hold(jitterLock);
    return jitterAudio.get();
}

void NetStream::UpdateJitterAudio() {
    bool active = false;
    {
        TMutexLocker hold(&directQueue.Lock());
        active = directQueue.active;
    }
    std::unique_ptr<StreamJitterAudio> gone;
    {
        std::lock_guard<std::mutex> hold(jitterLock);
        if (!active) gone = std::move(jitterAudio);
        if (!active || jitterAudio || m_host == nullptr) return;
    }
    // Made outside the lock: the host may reach the mixer on the way.
    std::unique_ptr<StreamJitterAudio> made = m_host->CreateJitterAudio(this);
    std::lock_guard<std::mutex> hold(jitterLock);
    if (!jitterAudio) jitterAudio = std::move(made);
}

void NetStream::PostJitterAudio(TCMessage* message) {
    std::lock_guard<std::mutex> hold(jitterLock);
    if (jitterAudio) {
        jitterAudio->Post(message);
    } else {
        DeleteMessage(message);
    }
}

bool NetStream::HasAttachedAudioPlayer() {
    std::lock_guard<std::mutex> hold(videoListLock);
    for (uint32_t i = 0; i < attachedVideos.Count(); ++i) {
        if (attachedVideos.Get(i)->JitterAudio() != nullptr) return true;
    }
    return false;
}

void NetStream::DeliverAttachedAudio(TCMessage* message) {
    if (message == nullptr) return;
    if (message->Length() != 0 && !IsKnownSoundFormat(message->PayloadByte(0))) {
        PlayerTrace("Assert failed: core/video/NetStream: sound format %d\n", message->PayloadByte(0) >> 4);
        DeleteMessage(message);
        return;
    }
    {
        std::lock_guard<std::mutex> hold(videoListLock);
        StreamJitterAudio* last = nullptr;
        for (uint32_t i = 0; i < attachedVideos.Count(); ++i) {
            StreamJitterAudio* player = attachedVideos.Get(i)->JitterAudio();
            if (player == nullptr) continue;
            if (last) last->Post(message->Clone());
            last = player;
        }
        if (last) {
            last->Post(message);
            message = nullptr;
        }
    }
    if (message) {
        TMutexLocker hold(&directQueue.Lock());
        if (directQueue.active) {
            directQueue.Add(message);
        } else {
            DeleteMessage(message);
        }
    }
    feederEvent.Set();
}
