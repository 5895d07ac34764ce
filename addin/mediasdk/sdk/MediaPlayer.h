#pragma once

#include "mediasdk/sdk/MediaPlayerCore.h"

namespace mediasdk {

class MediaPlayerItemLoader;

// The script-facing media player: forwards every operation to the core that currently plays,
// its own or one it took over from an item loader with that loader's item.
class MediaPlayer final : public KSDKCounted<KSDKWithUserData<KSDKEventTargetInterface>> {
public:
    static constexpr int32_t kIdMediaPlayerSdk = 117;
    static constexpr int32_t kIdMediaPlayerInternal = 10102;

    explicit MediaPlayer(KSDKEventDispatcher* dispatcher);
    ~MediaPlayer() override;
    MediaPlayer(const MediaPlayer&) = delete;
    MediaPlayer& operator=(const MediaPlayer&) = delete;

    int32_t queryInterface(int32_t id, void** out) override;
    int32_t interfaceId() const override { return kIdMediaPlayer; }
    int32_t getEventDispatcher(KSDKEventDispatcher** out) override;

    int32_t prepareToPlay(double position) { return m_activeCore->prepareToPlay(position); }
    int32_t prepareBuffer(double position) { return m_activeCore->prepareBuffer(position); }
    int32_t play() { return m_activeCore->play(); }
    int32_t pause() { return m_activeCore->pause(); }
    // 3 while PREPARED: a prepared item starts where it was prepared.
    int32_t seek(double time);
    int32_t seekToLocal(double time);
    int32_t reset() { return m_activeCore->reset(); }
    // The lifecycle's release of both cores (the counted release is the reference count's).
    int32_t releasePlayer();
    // The runtime player's media host (a session owner), kept for the core that plays and for
    // any core this player takes over.
    void setMediaHost(SessionOwner* host);
    SessionOwner* mediaHost() const { return m_mediaHost; }
    int32_t replaceCurrentResource(const MediaResource& resource, MediaPlayerItemConfig* config) {
        return m_activeCore->load(resource, config, 0, false);
    }
    // Takes over an item a loader prepared, with the loader's core. 2 for null, 3 unless this
    // player is IDLE and the item's core INITIALIZED, PREPARED or PAUSED.
    int32_t replaceCurrentItem(MediaPlayerItem* item);
    int32_t playbackRange(TimeRange* out) { return m_activeCore->playbackRange(out); }
    int32_t seekableRange(TimeRange* out) { return m_activeCore->seekableRange(out); }
    int32_t bufferedRange(TimeRange* out) { return m_activeCore->bufferedRange(out); }
    double currentTime() { return m_activeCore->currentTime(); }
    // The timeline of the current item with a reference for the caller; 7 without one.
    int32_t timeline(Timeline** out);
    // The current item with a reference for the caller; 7 without one.
    int32_t currentItem(MediaPlayerItem** out);
    int32_t setView(const MediaPlayerView& view) { return m_activeCore->setViewChecked(&view); }
    // Drops the view (and answers 1, as for any null view).
    int32_t clearView() { return m_activeCore->setViewChecked(nullptr); }
    // The view the current core shows on, or null.
    const MediaPlayerView* view() const { return m_activeCore->view(); }
    int32_t status() { return int32_t(m_activeCore->playerStatus()); }
    float volume() { return m_activeCore->volume(); }
    int32_t setVolume(float v) { return m_activeCore->setVolume(v); }
    int32_t getABRControlParameters(ABRControlParameters* out) { return m_activeCore->getABRControlParameters(out); }
    int32_t setABRControlParameters(const ABRControlParameters& p) { return m_activeCore->setABRControlParameters(p); }
    int32_t getBufferControlParameters(BufferControlParameters* out) {
        return m_activeCore->getBufferControlParameters(out);
    }
    int32_t setBufferControlParameters(const BufferControlParameters& p) {
        return m_activeCore->setBufferControlParameters(p);
    }
    int32_t setCCVisibility(int32_t v) { return m_activeCore->setCCVisibility(v); }
    int32_t getCCVisibility() { return m_activeCore->getCCVisibility(); }
    int32_t setCCStyle(const TextFormat& f) { return m_activeCore->setCCStyle(f); }
    int32_t getCCStyle(TextFormat* out) { return m_activeCore->getCCStyle(out); }
    // The current core's metrics with a reference for the caller.
    int32_t playbackMetrics(PlaybackMetrics** out) { return m_activeCore->playbackMetrics(out); }
    float rate() { return m_activeCore->currentRate(); }
    int32_t setRate(float r) { return m_activeCore->setRate(r); }
    double localTime() { return m_activeCore->getLocalTime(); }
    double currentTimeUpdateInterval() { return m_activeCore->getCurrentTimeUpdateInterval(); }
    int32_t setCurrentTimeUpdateInterval(double ms) { return m_activeCore->setCurrentTimeUpdateInterval(ms); }
    int32_t suspend() { return m_activeCore->suspend(); }
    int32_t restore() { return m_activeCore->restore(); }
    int32_t notifyClick() { return m_activeCore->notifyClick(); }
    int32_t setCustomSetting(const char* name) { return m_activeCore->setCustomSetting(name); }
    int32_t registerCurrentItemInBackground(MediaPlayerItemConfig* config) {
        return m_activeCore->registerCurrentItemInBackground(config);
    }
    int32_t unregisterCurrentBackgroundItem() { return m_activeCore->unregisterCurrentBackgroundItem(); }

    MediaPlayerCore* activeCore() const { return m_activeCore; }
    bool ownCoreInCharge() const { return m_ownCoreInCharge; }

private:
    // What the event queue reads of a player: its status.
    struct StatusFace final : MediaPlayerStatusSource {
        explicit StatusFace(MediaPlayer* p) : player(p) {}
        uint32_t addRef() override { return player->addRef(); }
        uint32_t release() override { return player->release(); }
        int32_t status() override { return player->status(); }
        MediaPlayer* player;
    };

    MediaPlayerCore* m_activeCore;
    MediaPlayerCore* m_ownCore;
    bool m_ownCoreInCharge = true;
    SessionOwner* m_mediaHost = nullptr;
    StatusFace m_statusFace{this};
};

}  // namespace mediasdk
