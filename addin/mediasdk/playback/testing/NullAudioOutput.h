#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "mediasdk/engine/PresenterLinks.h"
#include "mediasdk/kernel/Thread.h"
#include "mediasdk/playback/testing/OutputClock.h"

namespace mediasdk {

// An audio output that plays nothing: from open to close it pulls sound through the presenter at
// the format's sample rate, 10 ms at a time, on its own thread ("NullAudioOutput"), paced by an
// injectable clock, and reports as played time the frames it pulled over the rate. Its thread is
// a media-kernel thread: the kernel must run (the media engine starts it).
class NullAudioOutput : public AudioOutput {
public:
    static constexpr const char* kThreadName = "NullAudioOutput";
    static constexpr int32_t kChunksPerSecond = 100;

    // The clock outlives the output; null takes the machine's monotonic clock.
    explicit NullAudioOutput(OutputClock* clock = nullptr);
    ~NullAudioOutput() override;

    void open(PresenterAudio* audio, const OutputAudioFormat& format) override;
    void close(PresenterAudio* audio) override;
    void setVolume(PresenterAudio*, int32_t volume) override { m_volume = volume; }
    void setRate(float rate, float) override { m_rate = rate; }
    // 0 until frames were pulled; counts from the latest open.
    int64_t playedTime() override;
    // What was played from the first open on, over every reopening (ns).
    int64_t totalPlayedTime();
    // Nothing follows the last stage.
    void setNext(AudioOutput*) override {}

    int64_t framesPulled() const { return m_framesPulled.load(); }
    int32_t pulls() const { return m_pulls.load(); }
    int32_t opens() const { return m_opens.load(); }
    int32_t volume() const { return m_volume.load(); }
    float rate() const { return m_rate.load(); }
    bool isOpen() const;
    // True once at least frames frames were pulled; false when the time ran out first.
    bool waitForFrames(int64_t frames, std::chrono::milliseconds timeout) const;

private:
    static void threadMain(kernel::Thread* holder, void* self);
    void run();
    void stopThread();

    SteadyOutputClock m_ownClock;
    OutputClock* m_clock;
    kernel::Thread m_thread;
    bool m_threadStarted = false;
    std::atomic<bool> m_running{false};
    PresenterAudio* m_audio = nullptr;
    OutputAudioFormat m_format;
    // Read by playedTime on the presenter's threads.
    std::atomic<int32_t> m_sampleRate{0};
    std::vector<uint8_t> m_buffer;
    std::atomic<int64_t> m_framesPulled{0};
    // The played time of the opens before the latest.
    std::atomic<int64_t> m_earlierPlayedNs{0};
    std::atomic<int32_t> m_pulls{0};
    std::atomic<int32_t> m_opens{0};
    std::atomic<int32_t> m_volume{100};
    std::atomic<float> m_rate{1.0f};
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_pulled;
};

}  // namespace mediasdk
