#pragma once
// The program's main run loop: one poll over the file descriptors it watches (the X connection),
// an eventfd per run-loop source and the timers' next deadline. Sources are signalled from any
// thread and performed on the loop's thread; everything else is the loop's thread only.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class MainRunLoop;

// A source the loop performs once after one or more signals (the frame dispatch's wake-up).
class RunLoopSource {
public:
    ~RunLoopSource();
    RunLoopSource(const RunLoopSource&) = delete;
    RunLoopSource& operator=(const RunLoopSource&) = delete;

    // Any thread: the loop performs the source at its next turn.
    void Signal();
    bool IsValid() const { return m_fd >= 0; }

private:
    friend class MainRunLoop;
    explicit RunLoopSource(std::function<void()> perform);
    int m_fd = -1;
    std::function<void()> m_perform;
};

class MainRunLoop {
public:
    using Clock = std::chrono::steady_clock;

    MainRunLoop() = default;
    ~MainRunLoop();
    MainRunLoop(const MainRunLoop&) = delete;
    MainRunLoop& operator=(const MainRunLoop&) = delete;

    // The source is the loop's; null when no eventfd could be made.
    RunLoopSource* AddSource(std::function<void()> perform);
    void RemoveSource(RunLoopSource* source);
    // Calls ready() when fd can be read (or has hung up); removed by RemoveWatch.
    void WatchReadable(int fd, std::function<void()> ready);
    void RemoveWatch(int fd);
    // A repeating timer: the first call after `interval`, then every `interval`; its id.
    int32_t AddTimer(std::chrono::milliseconds interval, std::function<void()> fire);
    void RemoveTimer(int32_t id);

    // Runs turns until Stop (from a callback of this run) or the deadline; false when the deadline
    // ended it.
    bool RunUntil(Clock::time_point deadline);
    void Run() { (void)RunUntil(Clock::time_point::max()); }
    // One turn: waits at most `wait` for a descriptor, a source or a timer, then performs what is
    // due. False when poll failed.
    bool RunOnce(std::chrono::milliseconds wait);
    // Runs at the start of every turn, before the wait (a library that reads its descriptor into a
    // queue of its own, as Xlib does, handles that queue here).
    void SetBeforeWait(std::function<void()> beforeWait) { m_beforeWait = std::move(beforeWait); }
    // Loop's thread (or a callback of it).
    void Stop() { m_stopped = true; }
    bool IsStopped() const { return m_stopped; }

private:
    struct Watch {
        int fd;
        std::function<void()> ready;
    };
    struct Timer {
        int32_t id;
        std::chrono::milliseconds interval;
        Clock::time_point due;
        std::function<void()> fire;
    };
    void FireDueTimers();

    std::vector<std::unique_ptr<RunLoopSource>> m_sources;
    std::vector<Watch> m_watches;
    std::vector<Timer> m_timers;
    std::function<void()> m_beforeWait;
    int32_t m_nextTimerId = 1;
    bool m_stopped = false;
};
