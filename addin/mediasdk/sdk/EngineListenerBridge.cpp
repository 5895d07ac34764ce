#include "mediasdk/sdk/EngineListenerBridge.h"

#include <cstring>

#include "mediasdk/engine/samples/MediaSample.h"
#include "mediasdk/sdk/MediaPlayerCore.h"
#include "mediasdk/sdk/TagDictionary.h"
#include "mediasdk/streaming/HTTPStreamer.h"

namespace mediasdk {

void EngineListenerBridge::onLoaded(int32_t code, const std::string& detail) {
    m_listener->onLoadComplete(code, detail.c_str());
}

void EngineListenerBridge::onDownloadComplete(const std::string& detail) {
    m_listener->onLoadInformation(detail.c_str());
}

void EngineListenerBridge::onSignal(int32_t value) {
    if (value == kSignalTracksChanged) m_listener->onTracksChanged(value);
}

void EngineListenerBridge::onStatus(int32_t code, const std::string* detail, uint8_t fatal) {
    m_listener->onNotification(code, detail ? detail->c_str() : nullptr, fatal != 0);
}

// The presenter's buffer states and play events are the listener's buffer kinds and engine
// playback states.
void EngineListenerBridge::onBufferState(int32_t state) { m_listener->onBufferNotification(state); }

void EngineListenerBridge::onPlayState(int32_t event) { m_listener->onPlaybackState(event); }

void EngineListenerBridge::onNotification(int32_t code, bool fatal) { m_listener->onErrorCode(code, fatal); }

void EngineListenerBridge::onDimensions(int32_t width, int32_t height) { m_listener->onSizeAvailable(width, height); }

void EngineListenerBridge::onSeekCompleted(bool, int32_t) { m_listener->onSeekResult(0); }

void EngineListenerBridge::onSwitchValue(int64_t value) { m_listener->onCustomAdNotification(int32_t(value)); }

void EngineListenerBridge::onTimedData(MediaSample* sample, const int64_t* timelineOffset) {
    if (sample == nullptr || sample->kind != kSampleID3Tag || sample->data == nullptr || sample->size <= 0) return;
    TagDictionary dictionary;
    if (!TagDictionary::fromID3Tag(sample->data, size_t(sample->size), &dictionary)) return;
    m_listener->onTimedMetadata(dictionary, sample->time + (timelineOffset ? *timelineOffset : 0));
}

void EngineListenerBridge::onMetadata(CountedObject* object, const int64_t* time) {
    auto* sample = dynamic_cast<MediaSample*>(object);
    if (sample == nullptr || sample->kind != kMarkerCue || time == nullptr) return;
    const TagDictionary dictionary =
        TagDictionary::fromCueText(sample->data, sample->size > 0 ? size_t(sample->size) : size_t(0));
    m_listener->onTimedMetadata(dictionary, *time);
}

void EngineListenerBridge::onTrickPlayEnded(int32_t, int64_t position) { m_listener->onTrickPlayEnd(position); }

void EngineListenerBridge::onProfileSwitch(int64_t time, int32_t reset, const uint8_t* record, int32_t,
                                           const char* detail, int64_t periodKey) {
    // Byte positions of the profile record the marker carries (after its reset word).
    constexpr size_t kBitrateAt = 0, kWidthAt = 4, kHeightAt = 8, kAudioOnlyAt = 140, kIFrameOnlyAt = 141;
    Profile profile;
    if (record != nullptr) {
        std::memcpy(&profile.bitRate, record + kBitrateAt, 4);
        std::memcpy(&profile.width, record + kWidthAt, 4);
        std::memcpy(&profile.height, record + kHeightAt, 4);
        profile.isAudioOnly = record[kAudioOnlyAt] != 0;
        profile.isIFrame = record[kIFrameOnlyAt] != 0;
    }
    m_listener->onProfileChange(time, reset != 0, profile, 0, detail, int32_t(periodKey));
}

}  // namespace mediasdk
