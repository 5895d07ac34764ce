#include "platformplayer/offline/MicrophoneAacInstall.h"

#include "core/capture/MicrophoneAacEncoder.h"
#include "platformplayer/recorder/AacRecordingEncoder.h"

namespace {

class RecorderAacEncoder final : public MicrophoneAacEncoder {
public:
    explicit RecorderAacEncoder(std::unique_ptr<AacRecordingEncoder> encoder) : m_encoder(std::move(encoder)) {}
    bool PutSamples(const uint8_t* bytes, size_t length) override { return m_encoder->PutSamples(bytes, length); }
    int Available() const override { return m_encoder->Available(); }
    bool Take(uint8_t* buffer, int length) override { return m_encoder->Take(buffer, length); }

private:
    std::unique_ptr<AacRecordingEncoder> m_encoder;
};

// The two tuning values belong to the recorder's kit; its encoder here has no use for them.
std::unique_ptr<MicrophoneAacEncoder> MakeRecorderAacEncoder(int channels, int bitsPerSample, int, int, int sampleRate,
                                                             uint8_t* configBuffer, int* configLength) {
    std::unique_ptr<AacRecordingEncoder> encoder =
        AacRecordingEncoder::Open(channels, bitsPerSample, sampleRate, configBuffer, configLength);
    if (encoder == nullptr) return nullptr;
    return std::make_unique<RecorderAacEncoder>(std::move(encoder));
}

}  // namespace

void InstallMicrophoneAacEncoder() { MicrophoneAacEncoder::InstallFactory(&MakeRecorderAacEncoder); }
