#include "mediasdk/playback/testing/OutputClock.h"

#include <chrono>

namespace mediasdk {

int64_t SteadyOutputClock::nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool SteadyOutputClock::waitUntil(int64_t deadlineNs) {
    const auto deadline = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(deadlineNs));
    std::unique_lock<std::mutex> lock(m_mutex);
    m_wake.wait_until(lock, deadline, [&] { return m_interrupted; });
    return !m_interrupted;
}

void SteadyOutputClock::interrupt() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_interrupted = true;
    m_wake.notify_all();
}

void SteadyOutputClock::clearInterrupt() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_interrupted = false;
}

int64_t ManualOutputClock::nowNs() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_now;
}

bool ManualOutputClock::waitUntil(int64_t deadlineNs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_waiting = m_now < deadlineNs;
    m_wake.notify_all();
    m_wake.wait(lock, [&] { return m_interrupted || m_now >= deadlineNs; });
    m_waiting = false;
    return !m_interrupted;
}

void ManualOutputClock::interrupt() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_interrupted = true;
    m_wake.notify_all();
}

void ManualOutputClock::clearInterrupt() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_interrupted = false;
}

void ManualOutputClock::advance(int64_t ns) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_now += ns;
    m_waiting = false;
    m_wake.notify_all();
}

bool ManualOutputClock::waitForWaiter(int64_t timeoutMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_wake.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_waiting; });
}

}  // namespace mediasdk
