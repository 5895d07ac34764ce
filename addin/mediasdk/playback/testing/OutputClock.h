#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace mediasdk {

// The time an output paces itself by. waitUntil returns at the deadline or as soon as interrupt
// is called (the output is closing); it answers whether the deadline was reached.
class OutputClock {
public:
    virtual ~OutputClock() = default;
    virtual int64_t nowNs() = 0;
    virtual bool waitUntil(int64_t deadlineNs) = 0;
    virtual void interrupt() = 0;
    // Waits may start again after an interrupt.
    virtual void clearInterrupt() = 0;
};

// The monotonic clock of the machine.
class SteadyOutputClock : public OutputClock {
public:
    int64_t nowNs() override;
    bool waitUntil(int64_t deadlineNs) override;
    void interrupt() override;
    void clearInterrupt() override;

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_interrupted = false;
};

// A clock that moves only when the test moves it: waits end when advance passes their deadline.
class ManualOutputClock : public OutputClock {
public:
    int64_t nowNs() override;
    bool waitUntil(int64_t deadlineNs) override;
    void interrupt() override;
    void clearInterrupt() override;

    void advance(int64_t ns);
    // True once a wait is pending with a deadline after now (the waiter has caught up).
    bool waitForWaiter(int64_t timeoutMs);

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    int64_t m_now = 0;
    bool m_interrupted = false;
    bool m_waiting = false;
};

}  // namespace mediasdk
