#pragma once

#include <cstdint>

namespace mediasdk {

class CountedObject;
class DecoderListener;
class VideoOutput;

// The stream description the presenter hands to its decoder; video before audio. A codec below 2
// means the stream type is absent (0 none, 1 announced without decodable data).
struct PresenterStreamFormat {
    int32_t videoCodec = 0;
    int32_t audioCodec = 0;
    int32_t sampleRate = 0;
    uint8_t channels = 0;
    uint8_t bytesPerSample = 0;
    int32_t formatExtra = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t bufferMs = 0;  // at most 3000
    DecoderListener* eventSink = nullptr;
    void* framePool = nullptr;
    VideoOutput* videoOutput = nullptr;
    int32_t decoderKind = 0;                             // 1 made by the video output, 2 the software component
    int32_t decoderFlags = 0;                            // bit 0: hardware decoding not allowed
    CountedObject* contentRefs[2] = {nullptr, nullptr};  // counted by whoever stores the record

    bool hasVideo() const { return videoCodec >= 2; }
    bool hasAudio() const { return audioCodec >= 2; }
};

}  // namespace mediasdk
