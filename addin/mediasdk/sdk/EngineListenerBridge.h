#pragma once

#include <string>

#include "mediasdk/engine/PresenterLinks.h"
#include "mediasdk/streaming/StreamerListener.h"

namespace mediasdk {

class KSDKMediaListener;

// Hands what the streaming source and the presenter report, on their own threads, to one of a
// player core's media listeners in the listener's terms.
class EngineListenerBridge final : public StreamerListener, public PresenterListener {
public:
    explicit EngineListenerBridge(KSDKMediaListener* listener) : m_listener(listener) {}
    EngineListenerBridge(const EngineListenerBridge&) = delete;
    EngineListenerBridge& operator=(const EngineListenerBridge&) = delete;

    // The streaming source.
    void onLoaded(int32_t code, const std::string& detail) override;
    void onDownloadComplete(const std::string& detail) override;
    // A period brought tracks the player must list again.
    void onSignal(int32_t value) override;
    void onPeriodNotice1(int32_t, int64_t, int32_t, int64_t) override {}
    void onPeriodNotice2(int64_t) override {}
    void onStatus(int32_t code, const std::string* detail, uint8_t fatal) override;
    void onPeriodNotice3(int64_t, int32_t, int64_t) override {}
    // Download failures also arrive as statuses, which carry their details.
    void onDownloadError(int32_t, int32_t, const std::string&, int64_t) override {}
    void onPeriodNotice4(int64_t, int64_t) override {}
    void onProfileChanged(const StreamProfile*) override {}

    // The presenter.
    void onBufferState(int32_t state) override;
    void onPlayState(int32_t event) override;
    void onNotification(int32_t code, bool fatal) override;
    void onDecoderKinds(bool, bool, bool) override {}
    void onDimensions(int32_t width, int32_t height) override;
    void onSeekCompleted(bool wasStep, int32_t zero) override;
    void onTrickPlayEnded(int32_t code, int64_t position) override;
    // ID3 tags reach the player as the tag dictionaries of their frames.
    void onTimedData(MediaSample* sample, const int64_t* timelineOffset) override;
    void onPosition(int64_t) override {}
    // A profile marker reached the play position: a profile change, or (reset) a period change.
    void onProfileSwitch(int64_t time, int32_t reset, const uint8_t* record, int32_t, const char* detail,
                         int64_t periodKey) override;
    // Playlist cues reach the player as the tag dictionaries of their attributes.
    void onMetadata(CountedObject* object, const int64_t* time) override;
    // The presenter paused where a period marked by its source ended: the value names the ad
    // item that plays next outside the stream.
    void onSwitchValue(int64_t value) override;

private:
    KSDKMediaListener* m_listener;
};

}  // namespace mediasdk
