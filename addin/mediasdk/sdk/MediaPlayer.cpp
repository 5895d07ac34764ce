#include "mediasdk/sdk/MediaPlayer.h"

#include "mediasdk/sdk/MediaPlayerItem.h"
#include "mediasdk/sdk/MediaPlayerItemLoader.h"
#include "mediasdk/sdk/Timeline.h"

namespace mediasdk {

using S = MediaPlayerStatus;

MediaPlayer::MediaPlayer(KSDKEventDispatcher* dispatcher) : m_activeCore(new MediaPlayerCore(dispatcher)) {
    m_ownCore = m_activeCore;
    m_ownCore->addRef();
    m_activeCore->addRef();
    m_ownCore->setOwner(this);
}

MediaPlayer::~MediaPlayer() {
    // Nothing the release posts may name a player that is going.
    m_activeCore->setOwner(nullptr);
    m_ownCore->setOwner(nullptr);
    releasePlayer();
    m_ownCore->release();
    m_activeCore->release();
}

int32_t MediaPlayer::queryInterface(int32_t id, void** out) {
    if (id == kIdMediaPlayer) return answerQuery(out, true, static_cast<MediaPlayerStatusSource*>(&m_statusFace));
    return answerFull(id, out, id == kIdMediaPlayerSdk || id == kIdMediaPlayerInternal);
}

int32_t MediaPlayer::getEventDispatcher(KSDKEventDispatcher** out) {
    *out = m_activeCore->dispatcher();
    if (*out) (*out)->addRef();
    return kSDKSuccess;
}

int32_t MediaPlayer::seek(double time) {
    if (m_activeCore->status() == S::PREPARED) return kSDKIllegalState;
    return m_activeCore->seek(time);
}

int32_t MediaPlayer::seekToLocal(double time) {
    if (m_activeCore->status() == S::PREPARED) return kSDKIllegalState;
    return m_activeCore->seekToLocal(time);
}

int32_t MediaPlayer::releasePlayer() {
    const int32_t own = m_ownCore->releasePlayer();
    if (m_activeCore != m_ownCore) return m_activeCore->releasePlayer();
    return own;
}

int32_t MediaPlayer::timeline(Timeline** out) {
    *out = m_activeCore->timeline();
    if (*out == nullptr) return kSDKDataNotAvailable;
    (*out)->addRef();
    return kSDKSuccess;
}

int32_t MediaPlayer::currentItem(MediaPlayerItem** out) {
    *out = m_activeCore->item();
    if (*out == nullptr) return kSDKDataNotAvailable;
    (*out)->addRef();
    return kSDKSuccess;
}

int32_t MediaPlayer::replaceCurrentItem(MediaPlayerItem* item) {
    if (item == nullptr) return kSDKNullPointer;
    if (m_activeCore->status() != S::IDLE) return kSDKIllegalState;
    MediaPlayerCore* itemCore = item->core();
    if (itemCore == nullptr) return kSDKIllegalState;
    const S s = itemCore->status();
    if (s != S::INITIALIZED && s != S::PREPARED && s != S::PAUSED) return kSDKIllegalState;
    auto* loader = dynamic_cast<MediaPlayerItemLoader*>(itemCore->owner());
    itemCore->setOwner(this);
    itemCore->adoptVideoRenderer(m_activeCore->takeVideoRenderer());
    if (const MediaPlayerView* view = m_activeCore->view()) itemCore->setView(*view);
    itemCore->setVolume(m_activeCore->volume());
    if (m_mediaHost != nullptr) itemCore->setMediaHost(m_mediaHost);
    itemCore->setCCVisibility(m_activeCore->getCCVisibility());
    TextFormat style;
    if (m_activeCore->getCCStyle(&style) == kSDKSuccess) itemCore->setCCStyle(style);
    itemCore->addRef();
    m_activeCore->release();
    m_activeCore = itemCore;
    if (loader) loader->dropCore();
    m_ownCoreInCharge = false;
    return itemCore->adoptItem(item, m_ownCore->dispatcher());
}

void MediaPlayer::setMediaHost(SessionOwner* host) {
    m_mediaHost = host;
    m_activeCore->setMediaHost(host);
    if (m_ownCore != m_activeCore) m_ownCore->setMediaHost(host);
}

}  // namespace mediasdk
