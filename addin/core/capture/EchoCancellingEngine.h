#pragma once
// The echo-cancelling audio engine of enhanced audio, over speexdsp: what the speakers play (the
// far end) is taken out of what the microphone hears (the near end), frame by frame at 48 kHz in
// 20 ms frames with a 200 ms echo tail, then the preprocessor removes the residual echo and noise,
// applies the automatic gain and detects voice. Used by one thread at a time.

#include <cstdint>

struct SpeexEchoState_;
struct SpeexPreprocessState_;

class EchoCancellingEngine {
public:
    static constexpr int32_t kRate = 48000;
    static constexpr int32_t kFrameSamples = kRate / 50;
    // The tail for each echo path the script can choose.
    static constexpr int32_t kShortPathMs = 200;
    static constexpr int32_t kLongPathMs = 400;
    static constexpr int32_t kShortEchoPath = 128;
    static constexpr int32_t kLongEchoPath = 256;
    // Residual echo suppression while non-linear processing is on, in dB.
    static constexpr int32_t kEchoSuppressDb = -40;
    static constexpr int32_t kEchoSuppressActiveDb = -15;
    static constexpr int32_t kModeOff = 6;

    struct Options {
        // 1 full duplex, 2 half duplex, 3 half duplex (time domain), 4 headset, 5 speaker mute:
        // kept for the script, the canceller works the same in each; 6 off: no echo is taken out
        // (the preprocessor still runs).
        int32_t mode = 1;
        int32_t echoPath = kShortEchoPath;
        bool nonLinearProcessing = true;
        bool noiseSuppression = true;
        bool autoGain = false;
    };

    EchoCancellingEngine();
    ~EchoCancellingEngine();
    EchoCancellingEngine(const EchoCancellingEngine&) = delete;
    EchoCancellingEngine& operator=(const EchoCancellingEngine&) = delete;

    // Applies the options; a new echo path starts the canceller over.
    void SetOptions(const Options& options);
    const Options& options() const { return m_options; }
    // One frame of kFrameSamples: the near end heard, the far end played at the same time, and
    // the cleaned near end; true when the frame holds voice.
    bool Process(const int16_t* nearEnd, const int16_t* farEnd, int16_t* out);
    void Reset();

private:
    void Build();
    void Destroy();

    Options m_options;
    SpeexEchoState_* m_echo = nullptr;
    SpeexPreprocessState_* m_preprocess = nullptr;
};
