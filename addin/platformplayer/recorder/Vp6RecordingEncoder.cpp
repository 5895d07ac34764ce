#include "platformplayer/recorder/Vp6RecordingEncoder.h"

#include <cstdint>
#include <utility>

#include "core/vp6compressor/VP6VideoCompressor.h"

namespace {

constexpr int32_t kMaxQuality = 100;
constexpr int32_t kTimeScale = 100000;
constexpr int32_t kPerformance = 80;

}  // namespace

Vp6RecordingEncoder::Vp6RecordingEncoder(Vp6EncoderClient* client) : m_client(client) {}

Vp6RecordingEncoder::~Vp6RecordingEncoder() = default;

bool Vp6RecordingEncoder::Configure(const Vp6RecordingSettings& settings) {
    m_settings = settings;
    m_client->OnVp6Started();
    return true;
}

void Vp6RecordingEncoder::Encode(std::vector<uint8_t>&& frame, int64_t timestamp) {
    const std::vector<uint8_t> owned = std::move(frame);
    const Vp6RecordingSettings& s = m_settings;
    if (m_failedToOpen) return;
    if (!m_compressor) {
        m_compressor = std::make_unique<VP6VideoCompressor>();
        VideoSizeRecord size;
        size.width = s.width;
        size.height = s.height;
        size.outputWidth = s.width;
        size.outputHeight = s.height;
        if (m_compressor->InitVideoCompressor(size) != 0) {
            m_failedToOpen = true;
            m_compressor.reset();
            return;
        }
    }
    const int64_t bitRate = int64_t(s.bandwidth) * 8;
    // Both rates must be set and the second quality in range, as the compressor's frame request has it.
    if (bitRate <= 0 || bitRate > INT32_MAX || s.vp6Param7 < 0 || s.vp6Param7 > kMaxQuality) return;
    TVideoState state;
    state.frameInterval = s.frameRate > 0 ? 1000 / s.frameRate : 0;
    state.timeScale = kTimeScale;
    state.inputType = TVideoState::kInputBgra32;
    state.input = owned.data();
    state.inputLength = static_cast<int64_t>(owned.size());
    state.width = s.width;
    state.height = s.height;
    state.targetBitRate = static_cast<int32_t>(bitRate);
    state.maxBitRate = static_cast<int32_t>(bitRate);
    state.quality = s.quality;
    state.autoKeyframeThreshold = s.vp6Param7;
    state.mode = 0;
    state.keyFrameInterval = s.keyFrameInterval;
    state.sharpness = s.vp6Param8;
    state.bestQuality = s.vp6Param5;
    state.worstQuality = s.vp6Param6;
    state.spatialResampling = 1;
    state.performance = kPerformance;
    state.noiseSensitivity = 0;
    if (m_compressor->CompressVideo(&state) != 0 || state.outputData == nullptr || state.outputLength <= 0) return;
    const std::vector<uint8_t> encoded(state.outputData, state.outputData + state.outputLength);
    m_client->OnVp6Frame(encoded.data(), static_cast<int32_t>(encoded.size()), state.interFrame != 0, timestamp);
}
