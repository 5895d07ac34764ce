#pragma once
// The rate meter of capture and encoding: one sample per event (frame, message), newest first,
// trimmed to about one window of samples, read as events and amounts per second.

#include <cstddef>
#include <cstdint>
#include <deque>

class RateHistory {
public:
    struct Sample {
        int64_t elapsed = 0;  // ms since the sample before it
        int64_t amount = 0;
    };

    void Init();
    void Clear();
    // A sample of `amount` at `now` (ms); the first call after Clear only notes the time.
    void AddSample(int64_t amount, double window, int64_t now);
    // Events with a non-zero amount per second, and amount per second (0 without amounts).
    void GetRates(double* samplesPerSecond, double* amountPerSecond) const;
    // The event rate truncated to one decimal (the currentFPS of cameras).
    double CurrentFps() const;

    int64_t lastTime() const { return m_lastTime; }
    int64_t ElapsedSum() const;
    size_t count() const { return m_samples.size(); }

private:
    int64_t m_lastTime = 0;        // 0: none
    std::deque<Sample> m_samples;  // newest first
};
