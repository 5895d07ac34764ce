#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class VP6VideoCompressor;

// The recorder's settings of a ZLV recording, eleven int32 fields in this order.
struct Vp6RecordingSettings {
    int32_t width = -1;
    int32_t height = -1;
    int32_t keyFrameInterval = 80;
    int32_t bandwidth = 125000;  // bytes per second
    int32_t quality = 90;
    int32_t bytesPerPixel = 4;
    int32_t frameRate = 0;
    int32_t vp6Param7 = 90;
    int32_t vp6Param8 = 7;
    int32_t vp6Param5 = 100;
    int32_t vp6Param6 = 70;
};

// Where the VP6 frames go: the recorder's ZLV writer.
class Vp6EncoderClient {
public:
    virtual ~Vp6EncoderClient() = default;
    virtual void OnVp6Started() {}
    virtual void OnVp6Frame(const uint8_t* bytes, int32_t length, bool isInterFrame, int64_t timestamp) = 0;
};

// VP6 for ZLV recordings: a thin adapter over the add-in's VP6 compressor, encoding each frame
// (32-bit BGRA, top row first) on the calling thread.
class Vp6RecordingEncoder {
public:
    explicit Vp6RecordingEncoder(Vp6EncoderClient* client);
    ~Vp6RecordingEncoder();
    Vp6RecordingEncoder(const Vp6RecordingEncoder&) = delete;
    Vp6RecordingEncoder& operator=(const Vp6RecordingEncoder&) = delete;

    bool Configure(const Vp6RecordingSettings& settings);
    // A frame the compressor refuses (no bit rate, a quality above 100) is dropped unreported.
    void Encode(std::vector<uint8_t>&& frame, int64_t timestamp);
    bool IsBusy() const { return false; }

private:
    Vp6EncoderClient* m_client;
    Vp6RecordingSettings m_settings;
    std::unique_ptr<VP6VideoCompressor> m_compressor;
    bool m_failedToOpen = false;
};
