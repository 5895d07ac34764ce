#pragma once

#include <condition_variable>
#include <mutex>

// An auto-reset event: Set wakes one waiter, or the next one to wait.
class PlatformEvent {
public:
    static constexpr int kInfinite = -1;

    void Set();
    void Reset();
    // Waits up to timeoutMs (kInfinite: no time-out) and clears the signal; true on time-out.
    bool Wait(int timeoutMs);

private:
    std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_signalled = false;
};
