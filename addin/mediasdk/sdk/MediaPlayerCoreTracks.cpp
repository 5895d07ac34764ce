// The current item of a player core as its engine threads see it, and the track selections it
// passes to its source.
#include "mediasdk/sdk/MediaPlayerCore.h"
#include "mediasdk/sdk/MediaPlayerItem.h"
#include "mediasdk/streaming/HTTPStreamer.h"

namespace mediasdk {

void MediaPlayerCore::replaceItem(MediaPlayerItem* item) {
    if (item != nullptr) item->addRef();
    MediaPlayerItem* old = nullptr;
    {
        kernel::MutexLocker lock(&m_coreLock);
        old = m_item;
        m_item = item;
    }
    if (old != nullptr) old->release();
}

MediaPlayerItem* MediaPlayerCore::lockedItem() {
    kernel::MutexLocker lock(&m_coreLock);
    if (m_item != nullptr) m_item->addRef();
    return m_item;
}

int32_t MediaPlayerCore::selectPeriodTrack(int32_t kind, int32_t index) {
    if (const int32_t check = threadCheck(); check != kSDKSuccess) return check;
    const MediaPlayerStatus s = m_status.load();
    if (s == MediaPlayerStatus::ERROR || s == MediaPlayerStatus::RELEASED || m_source == nullptr)
        return kSDKIllegalState;
    bool restart = false;
    const int32_t result = m_source->applyPeriodSelection(-1, kind, index, 0, &restart);
    // 1: playback restarts where it is for the new rendition; 65: taken without moving.
    if (result == kSuccess || result == 1 || result == kNullOperation) return kSDKSuccess;
    return result == kInvalidOperation || result == kWaitingForInit ? kSDKIllegalState : kSDKInvalidArgument;
}

}  // namespace mediasdk
