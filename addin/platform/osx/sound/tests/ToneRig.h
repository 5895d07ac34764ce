// The output device with the whole mixer behind it: a 1 kHz tone (or silence) played by one
// looping channel, the fills counted by an output tap.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "core/TMutex.h"
#include "core/sndmix/testing/SoundMixTesting.h"
#include "platform/osx/sound/MacSoundMix.h"
#include "vm/memory/GCHeap.h"
#include "vm/memory/GCHeapConfig.h"

// The render enters the collector's heap: one heap for the test process.
inline void EnsureHeap() {
    static std::once_flag once;
    std::call_once(once, [] { zvm::GCHeap::init(zvm::GCHeapConfig()); });
}

// Counts the mixed buffers; calls `onFill` for each one (on the filling thread).
class FillCounter : public SoundOutputTap {
public:
    void OnSoundOutput(const uint8_t*, int, uint32_t) override {
        int n;
        {
            std::lock_guard<std::mutex> hold(lock_);
            n = ++fills_;
        }
        if (onFill) onFill(n);
    }
    int Fills() {
        std::lock_guard<std::mutex> hold(lock_);
        return fills_;
    }
    std::function<void(int)> onFill;

private:
    std::mutex lock_;
    int fills_ = 0;
};

// The sample of the tone at frame i: 441 frames hold exactly ten periods of 1 kHz.
inline int16_t ToneSample(double amplitude, long i) {
    return static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * 1000 * (i % 441) / 44100.0)));
}

struct ToneRig {
    explicit ToneRig(MacSoundMix::Output output, double amplitude = 8000) : tone(PcmSound::Tone(1000, amplitude, 441)) {
        EnsureHeap();
        device = MacSoundMix::Create(&lock, output);
        device->SetOutputTap(kAudioOutputHookTap, &fills);
    }
    ~ToneRig() {
        device->Shutdown();
        device->Destroy();
    }
    // Opens the device and starts the tone, which loops for as long as the test runs.
    // A script channel makes the channel count the frames it plays.
    bool Play(SoundScriptChannel* script = nullptr) {
        CSoundChannel* channel = NewChannel(&player, &tone.block);
        channel->SetScriptChannel(script);
        channel->loops = 1 << 30;
        // Content of version 8: its loops do not restart the channel's frame counts.
        const bool added = device->AddSound(channel, 8);
        channel->Release();
        return added;
    }

    FakeSoundPlayer player;
    PlatformCriticalSection lock;
    PcmSound tone;
    FillCounter fills;
    MacSoundMix* device = nullptr;
};

struct ToneMeasure {
    double hz = 0;
    double rms = 0;
};

// Frequency from rising zero crossings and level as RMS of the left channel of s16 stereo frames.
inline ToneMeasure MeasureTone(const int16_t* frames, size_t count) {
    ToneMeasure m;
    long first = -1, last = -1, cycles = 0;
    double sum = 0;
    for (size_t i = 0; i < count; ++i) {
        double v = frames[2 * i];
        sum += v * v;
        if (i > 0 && frames[2 * (i - 1)] < 0 && frames[2 * i] >= 0) {
            if (first < 0) {
                first = static_cast<long>(i);
            } else {
                ++cycles;
            }
            last = static_cast<long>(i);
        }
    }
    if (cycles > 0) m.hz = cycles * 44100.0 / static_cast<double>(last - first);
    if (count > 0) m.rms = std::sqrt(sum / static_cast<double>(count));
    return m;
}
