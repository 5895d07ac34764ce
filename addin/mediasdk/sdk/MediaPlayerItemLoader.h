#pragma once

#include "mediasdk/sdk/MediaPlayerCore.h"

namespace mediasdk {

class MediaPlayerItem;

// What the application hears of an item loader's work.
class ItemLoaderListener : public KSDKCountedUserObject {
public:
    virtual void onError(int32_t code, MetadataInterface* notification) = 0;
    virtual void onLoadComplete(MediaPlayerItem* item) = 0;
    virtual void onBufferingBegin() = 0;
    virtual void onBufferPrepared() = 0;
};

// Loads and prepares an item ahead of time on a core of its own, in preload mode, for a media
// player to take over (MediaPlayer::replaceCurrentItem), after which it holds the core no more.
class MediaPlayerItemLoader final : public KSDKCounted<KSDKWithUserData<KSDKEventTargetInterface>> {
public:
    static constexpr int32_t kIdMediaPlayerItemLoader = 30;
    static constexpr int32_t kIdMediaPlayerSdk = 117;
    static constexpr int32_t kIdItemLoaderInternal = 10146;

    explicit MediaPlayerItemLoader(KSDKEventDispatcher* dispatcher);
    ~MediaPlayerItemLoader() override;
    MediaPlayerItemLoader(const MediaPlayerItemLoader&) = delete;
    MediaPlayerItemLoader& operator=(const MediaPlayerItemLoader&) = delete;

    int32_t queryInterface(int32_t id, void** out) override {
        return answerFull(id, out,
                          id == kIdMediaPlayerItemLoader || id == kIdMediaPlayerSdk || id == kIdItemLoaderInternal);
    }
    int32_t interfaceId() const override { return kIdMediaPlayerItemLoader; }
    // 7 without a dispatcher.
    int32_t getEventDispatcher(KSDKEventDispatcher** out) override;

    int32_t load(const MediaResource& resource, int32_t resourceId, ItemLoaderListener* listener,
                 MediaPlayerItemConfig* config);
    // Forgets what is queued for the loader and resets its core. 0.
    int32_t cancel();
    // The loaded item with a reference for the caller; 7 before it loaded.
    int32_t currentItem(MediaPlayerItem** out);
    int32_t prepareBuffer(double position);
    int32_t getBufferControlParameters(BufferControlParameters* out);
    int32_t setBufferControlParameters(const BufferControlParameters& p);
    int32_t getABRControlParameters(ABRControlParameters* out);
    int32_t setABRControlParameters(const ABRControlParameters& p);
    bool keepRebufferingForLive() const { return m_keepRebufferingForLive; }
    int32_t setKeepRebufferingForLive(bool keep);

    MediaPlayerCore* core() const { return m_core; }
    // The player that took the item over keeps the core from now on.
    void dropCore();

private:
    void registerHandlers(bool all);
    void unregisterHandlers();
    bool isOwnEvent(const KSDKEvent* event) const;
    void onStatusChanged(KSDKEvent* event);
    void onBufferingBegin(KSDKEvent* event);
    void onBufferPrepared(KSDKEvent* event);

    MediaPlayerCore* m_core;
    KSDKEventDispatcher* m_dispatcher;
    ItemLoaderListener* m_listener = nullptr;
    MediaPlayerItem* m_item = nullptr;
    bool m_keepRebufferingForLive = true;
    bool m_registered[3] = {false, false, false};
};

}  // namespace mediasdk
