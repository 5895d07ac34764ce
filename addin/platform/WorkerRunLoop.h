#pragma once
// The run loop of a worker's thread: it sleeps in poll over an eventfd (work posted, a stop) and
// a timerfd on the monotonic clock (the next tick), runs the posted work and the due tick, and
// returns once stopped. Stop and Wake may be called from any thread; Run on the loop's own.

#include <atomic>
#include <functional>

class WorkerRunLoop {
public:
    struct Hooks {
        // Runs what was posted to the loop's thread.
        std::function<void()> runWork;
        // Milliseconds until the next tick (0 or less: due now; infinity: none).
        std::function<double()> msToNextTick;
        std::function<void()> tick;
        // Ends the loop besides a stop (its owner ended); looked at after every wake-up.
        std::function<bool()> done;
    };

    WorkerRunLoop();
    ~WorkerRunLoop();
    WorkerRunLoop(const WorkerRunLoop&) = delete;
    WorkerRunLoop& operator=(const WorkerRunLoop&) = delete;

    // False when the loop cannot run (its descriptors could not be made). A stop that came before
    // Run ends it at entry.
    bool Run(const Hooks& hooks);
    void Stop();
    void Wake();
    bool stopRequested() const { return m_stopRequested.load(); }

private:
    void Signal();
    bool Arm(double ms);

    int m_wakeFd = -1;
    int m_timerFd = -1;
    std::atomic<bool> m_stopRequested{false};
};
