#pragma once

#include <cstdint>
#include <vector>

struct AacOutputBuffer {
    uint8_t* data = nullptr;
    int32_t reserved = 0;  // not touched by the decoder
    int32_t used = 0;      // bytes already written
    int32_t capacity = 0;  // bytes
};

struct AacPcmInfo {
    int32_t bytes = 0;
    int32_t sampleRate = 0;
    int32_t channels = 0;
    int32_t samples = 0;  // per channel
};

// Interleaves the decoded channels of a frame into the caller's buffer as 32-bit floats in output
// order (front left, front right, centre, LFE, surround left, surround right), mixing down to one
// or two channels when fewer are wanted. What does not fit stays in an overflow buffer until a
// drain call (no channels) hands it out or the next frame replaces it.
class PcmOutputStage {
public:
    static constexpr int kBytesPerSample = 4;

    explicit PcmOutputStage(int wantedChannels);

    int setPcmOutputBuffer(AacOutputBuffer* buffer) {
        m_output = buffer;
        return 0;
    }
    // 0 written, 1 nothing to hand out. channels null: drain the overflow.
    int writePcmFrame(const float* const* channels, int samples, int decodedChannels, AacPcmInfo* info, bool silence);
    int writePlanarPcmFrame(const float* planar, int samples, int channels, AacPcmInfo* info, bool silence);
    int maxChannels() const { return m_maxChannels; }

private:
    int interleavePcmChannels(const float* const* channels, int samples, int decoded, int& outChannels);
    void buildDownmix(int inputs, int outputs);
    int freeRoom() const;

    AacOutputBuffer* m_output = nullptr;
    std::vector<uint8_t> m_overflow;
    int m_overflowRead = 0;
    int m_overflowFilled = 0;
    int m_maxChannels = 0;
    std::vector<float> m_interleave;
    std::vector<float> m_downmix;
    int m_downmixKey = -1;
};
