#include "mediasdk/playback/testing/NullAudioOutput.h"

#include <algorithm>

namespace mediasdk {

namespace {
constexpr int64_t kNsPerSecond = 1'000'000'000;
}

NullAudioOutput::NullAudioOutput(OutputClock* clock) : m_clock(clock != nullptr ? clock : &m_ownClock) {
    kernel::Thread::create(&m_thread);
}

NullAudioOutput::~NullAudioOutput() {
    stopThread();
    kernel::Thread::destroy(&m_thread);
}

void NullAudioOutput::open(PresenterAudio* audio, const OutputAudioFormat& format) {
    stopThread();
    m_earlierPlayedNs += playedTime();
    m_audio = audio;
    m_format = format;
    m_sampleRate = format.outputSampleRate;
    const int32_t frameBytes = std::max(1, int32_t(format.outputChannels) * int32_t(format.outputBytesPerSample));
    const int32_t chunk = std::max(1, format.outputSampleRate / kChunksPerSecond);
    m_buffer.assign(size_t(frameBytes) * size_t(chunk), 0);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_framesPulled = 0;
    }
    ++m_opens;
    if (audio == nullptr || format.outputSampleRate <= 0) return;
    m_clock->clearInterrupt();
    m_running = true;
    m_threadStarted = kernel::Thread::start(&m_thread, kThreadName, &NullAudioOutput::threadMain, this);
    if (!m_threadStarted) m_running = false;
}

void NullAudioOutput::close(PresenterAudio*) { stopThread(); }

void NullAudioOutput::stopThread() {
    if (!m_threadStarted) return;
    m_running = false;
    m_clock->interrupt();
    kernel::Thread::join(&m_thread, kernel::kWaitForever);
    m_threadStarted = false;
}

bool NullAudioOutput::isOpen() const { return m_running.load(); }

int64_t NullAudioOutput::playedTime() {
    const int32_t rate = m_sampleRate.load();
    if (rate <= 0) return 0;
    return m_framesPulled.load() * kNsPerSecond / rate;
}

int64_t NullAudioOutput::totalPlayedTime() { return m_earlierPlayedNs.load() + playedTime(); }

bool NullAudioOutput::waitForFrames(int64_t frames, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_pulled.wait_for(lock, timeout, [&] { return m_framesPulled.load() >= frames; });
}

void NullAudioOutput::threadMain(kernel::Thread*, void* self) { static_cast<NullAudioOutput*>(self)->run(); }

void NullAudioOutput::run() {
    const int32_t rate = m_format.outputSampleRate;
    const int32_t frameBytes = std::max(1, int32_t(m_format.outputChannels) * int32_t(m_format.outputBytesPerSample));
    const int32_t chunk = int32_t(m_buffer.size()) / frameBytes;
    const int64_t start = m_clock->nowNs();
    // Chunks are due at whole multiples of the chunk length from the start, so pacing never drifts.
    int64_t due = 0;
    while (m_running) {
        const int32_t got = m_audio->pullAudio(m_buffer.data(), chunk, 0);
        ++m_pulls;
        if (got > 0) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_framesPulled += std::min(got, chunk);
            m_pulled.notify_all();
        }
        // A pull that gave nothing is a chunk of silence: the wait is the same.
        due += chunk;
        if (!m_clock->waitUntil(start + due * kNsPerSecond / rate)) break;
    }
}

}  // namespace mediasdk
