#pragma once

#include <span>
#include <utility>

#include "mediasdk/sdk/KSDKEvent.h"
#include "mediasdk/sdk/KSDKEventDispatcher.h"

namespace mediasdk {

class MediaPlayer;
class MediaPlayerItemLoader;

// What the QoS provider reports: its own timings and counts with the player's metrics.
class PlaybackInformation final : public KSDKUserDataObject {
public:
    void* getUserData() const override { return m_userData; }
    void setUserData(void* data) override { m_userData = data; }

    double timeToFirstByte = 0.0;
    double timeToLoad = 0.0;
    double timeToPrepare = 0.0;
    double timeToStart = 0.0;
    double timeToFail = 0.0;
    int32_t totalSecondsPlayed = 0;
    int32_t totalSecondsSpent = 0;
    float frameRate = 0.0f;
    int32_t droppedFrameCount = 0;
    int32_t perceivedBandwidth = 0;
    int32_t bitRate = 0;
    double bufferTime = 0.0;
    int32_t bufferLength = 0;
    int32_t emptyBufferCount = 0;
    double bufferingTime = 0.0;

private:
    void* m_userData = nullptr;
};

// Measures how long a player or an item loader takes to load, prepare and start, and counts its
// buffering stalls, from the events its dispatcher delivers (on the main thread; no lock).
class QOSProvider final : public KSDKCounted<KSDKWithUserData<KSDKFullObject>> {
public:
    static constexpr int32_t kIdQOSProvider = 20;
    static constexpr int32_t kIdQOSProviderInternal = 10111;

    QOSProvider() = default;
    ~QOSProvider() override;
    QOSProvider(const QOSProvider&) = delete;
    QOSProvider& operator=(const QOSProvider&) = delete;

    int32_t queryInterface(int32_t id, void** out) override {
        return answerFull(id, out, id == kIdQOSProvider || id == kIdQOSProviderInternal);
    }
    int32_t interfaceId() const override { return kIdQOSProvider; }

    // 1 when already attached, 2 for null or a player without a dispatcher.
    int32_t attachMediaPlayer(MediaPlayer* player);
    int32_t detachMediaPlayer();
    int32_t attachMediaPlayerItemLoader(MediaPlayerItemLoader* loader);
    int32_t detachMediaPlayerItemLoader();
    // The root's device information (null when it has none). 0.
    int32_t getDeviceInformation(KSDKCountedObject** out);
    // 2 with nothing attached; the metrics' figures are 0 for a loader.
    int32_t getPlaybackInformation(PlaybackInformation* out);

private:
    static std::span<const std::pair<int32_t, void (QOSProvider::*)(KSDKEvent*)>> listeners();
    void registerListeners();
    void removeListeners();
    void resetTimes(int64_t now);
    void onPlayStart(KSDKEvent* event);
    void onStatusChanged(KSDKEvent* event);
    void onBufferingBegin(KSDKEvent* event);
    void onBufferingEnd(KSDKEvent* event);

    MediaPlayer* m_player = nullptr;
    KSDKEventDispatcher* m_dispatcher = nullptr;
    int32_t m_emptyBufferCount = 0;
    double m_bufferingTime = 0.0;
    int64_t m_bufferingStart = 0;
    double m_timeToFirstByte = 0.0;
    double m_timeToLoad = 0.0;
    double m_timeToPrepare = 0.0;
    double m_timeToStart = 0.0;
    double m_timeToFail = 0.0;
    int32_t m_totalSecondsPlayed = 0;
    int32_t m_totalSecondsSpent = 0;
    int64_t m_loadStart = 0;
    int32_t m_previousStatus = 0;
};

}  // namespace mediasdk
