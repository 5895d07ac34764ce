#pragma once
// An event queue that wakes the test thread when engine threads post, so that a test flushes on
// its own (the binding) thread until what it waits for has happened, never sleeping on a guess.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "mediasdk/sdk/KSDKEventQueue.h"

namespace mediasdk {

constexpr auto kEventLimit = std::chrono::seconds(120);  // only bounds a failing run

class SignallingQueue final : public KSDKEventQueue {
public:
    void signal() override {
        std::lock_guard<std::mutex> hold(m_lock);
        ++m_signals;
        m_changed.notify_all();
    }

    // Flushes until done() holds (looked at after every flush; the engine's posts, time ticks
    // among them, bring the next one), then once more for what the last handler posted.
    bool runUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + kEventLimit;
        while (std::chrono::steady_clock::now() < deadline) {
            const uint64_t seen = signals();
            flush();
            if (done()) {
                flush();
                return true;
            }
            std::unique_lock<std::mutex> hold(m_lock);
            m_changed.wait_until(hold, deadline, [&] { return m_signals != seen; });
        }
        return false;
    }

private:
    uint64_t signals() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_signals;
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    uint64_t m_signals = 0;
};

}  // namespace mediasdk
