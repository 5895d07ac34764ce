#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mediasdk {

// Converts stereo float frames to the engine's output rate of 44100 Hz through a bank of 32-tap
// Kaiser-windowed sinc filters, one row per phase, over a ring of the last 32 input frames.
class WindowedSincResampler {
public:
    static constexpr int32_t kTaps = 32;
    static constexpr int32_t kOutputRate = 44100;

    // Filter phases for an input rate; 0 means the rate passes through.
    static int32_t phasesFor(int32_t inputRate);

    // Builds the bank unless it exists for exactly these values.
    void design(int32_t phases, double outputRate, double inputRate);
    // Filters the ring with one row: tap 0 weights the oldest frame, tap 31 the newest.
    void apply(const float* row, float* left, float* right) const;
    void push(float left, float right);

    // The caller's loop over interleaved stereo input at inputRate: output frames while input
    // lasts, at most capacity. consumed says how many input frames went into the ring. Without a
    // bank each output frame is the newest input frame.
    int32_t convert(const float* input, int32_t frames, int32_t inputRate, float* output, int32_t capacity,
                    int32_t* consumed);

    // Resamples interleaved stereo frames at inputRate to the output rate and appends them to out
    // as 16-bit samples; scratch holds the float output between the two steps.
    void convertToOutput(const float* input, int32_t frames, int32_t inputRate, std::vector<float>* scratch,
                         std::vector<int16_t>* out);

    const float* row(int32_t phase) const { return m_filterBank.data() + size_t(phase) * kTaps; }
    int32_t bankPhases() const { return m_bankPhases; }
    bool hasBank() const { return !m_filterBank.empty(); }
    double phaseAccumulator = 0;

private:
    float m_ring[kTaps][2] = {};
    int32_t m_writeCount = 0;
    std::vector<float> m_filterBank;  // (phases + 1) rows, the last a copy of row 0
    double m_bankOutputRate = -1;
    double m_bankInputRate = -1;
    int32_t m_bankPhases = -1;
};

}  // namespace mediasdk
