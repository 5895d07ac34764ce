#pragma once
// Stand-in: the least of the capture subsystem's microphone instance, until that subsystem is
// built: one synthetic device (a steady 440 Hz tone at 8 kHz) whose sound is encoded with the
// speech codec and sent to every publishing stream it is linked to, as the stream's frame step
// asks. Everything here runs on the player's thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/video/StreamCapture.h"

struct SpeechCodecHandle;

class MicrophoneInstance final : public StreamCaptureSource {
public:
    static constexpr int32_t kRate = 8000;
    static constexpr double kToneHz = 440;
    static constexpr int32_t kToneAmplitude = 8000;
    // The sound flags byte of a message: the speech codec at 8 kHz, 16-bit mono.
    static constexpr uint8_t kSoundFlags = 0x52;

    MicrophoneInstance(std::string name, int32_t index);
    ~MicrophoneInstance() override;
    MicrophoneInstance(const MicrophoneInstance&) = delete;
    MicrophoneInstance& operator=(const MicrophoneInstance&) = delete;

    const std::string& name() const { return m_name; }
    int32_t index() const { return m_index; }
    // Kilohertz, as script reads it.
    int32_t rate() const { return kRate / 1000; }

    void CaptureDue(NetStream* stream) override;
    void Link(NetStream* stream) override;
    void Unlink(NetStream* stream) override;
    bool IsLinkedTo(const NetStream* stream) const;

    // Sample `n` of the tone.
    static int16_t ToneSample(int64_t n);

private:
    struct EncoderRelease {
        void operator()(SpeechCodecHandle* handle) const;
    };
    struct StreamLink {
        NetStream* stream = nullptr;
        std::unique_ptr<SpeechCodecHandle, EncoderRelease> encoder;
        // The connection clock and publish time of the link's first sample; samples sent since.
        int64_t startMs = -1;
        int64_t startStamp = 0;
        int64_t samplesSent = 0;
    };
    StreamLink* Find(const NetStream* stream);

    std::string m_name;
    int32_t m_index;
    std::vector<std::unique_ptr<StreamLink>> m_links;
};

// The player's microphones: here one synthetic device.
class MicrophoneInstanceManager {
public:
    static constexpr const char* kSyntheticName = "Synthetic Microphone";
    MicrophoneInstanceManager();
    std::vector<std::string> Names() const;
    MicrophoneInstance* GetInstance(int32_t index);

private:
    std::vector<std::unique_ptr<MicrophoneInstance>> m_microphones;
};
