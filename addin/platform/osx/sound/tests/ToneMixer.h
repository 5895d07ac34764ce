// A mixer double for the output device: two device buffers, filled with a continuous sine tone
// (or silence) and queued again, with the sound lock and the due times recorded.
#pragma once

#include "platform/osx/sound/MacSoundMix.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

class ToneMixer : public SoundDeviceMixer {
public:
    ToneMixer(double hz, double amplitude) : hz_(hz), amplitude_(amplitude) {
        for (int i = 0; i < MacSoundMix::kBufferCount; ++i) {
            storage_[i].assign(MacSoundMix::kBufferBytes, 0);
            headers_[i].index = i;
            headers_[i].data = storage_[i].data();
            headers_[i].length = MacSoundMix::kBufferBytes;
        }
    }

    void Attach(MacSoundMix* device) { device_ = device; }

    void LockSound() override { lock_.lock(); }
    void UnlockSound() override { lock_.unlock(); }
    void SetBufferDue(int index, int32_t delayMs) override {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        dues.push_back({index, delayMs});
    }
    void FillBuffer(int index, bool silence) override {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        auto* samples = reinterpret_cast<int16_t*>(storage_[index].data());
        for (int frame = 0; frame < MacSoundMix::kBufferBytes / 4; ++frame) {
            int16_t value = 0;
            if (!silence) {
                value = static_cast<int16_t>(std::lround(amplitude_ * std::sin(2 * M_PI * hz_ * phase_ / 44100.0)));
                ++phase_;
            }
            samples[2 * frame] = samples[2 * frame + 1] = value;
        }
        ++fills;
        device_->QueueBuffer(&headers_[index]);
    }

    int Fills() {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        return fills;
    }

    struct Due {
        int index;
        int32_t delayMs;
    };
    std::vector<Due> dues;
    int fills = 0;

private:
    double hz_;
    double amplitude_;
    long phase_ = 0;
    MacSoundMix* device_ = nullptr;
    std::recursive_mutex lock_;
    std::vector<uint8_t> storage_[MacSoundMix::kBufferCount];
    DeviceBufferHeader headers_[MacSoundMix::kBufferCount];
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
