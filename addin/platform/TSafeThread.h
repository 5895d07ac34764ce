#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

// A detached thread that names itself, runs one entry and can be asked to stop.
class TSafeThread {
public:
    using Entry = void (*)(void* argument);
    static constexpr int kDefaultStopTimeoutMs = 2000;

    explicit TSafeThread(int kindTag) : m_kindTag(kindTag) {}
    // Stops the thread with the default time-out.
    ~TSafeThread();
    TSafeThread(const TSafeThread&) = delete;
    TSafeThread& operator=(const TSafeThread&) = delete;

    // The name is cut to the 15 characters a Linux thread name holds.
    bool Start(Entry entry, void* argument, const char* name);
    // Asks the thread to stop and waits up to timeoutMs for its entry to return; false on time-out.
    bool Stop(int timeoutMs);
    bool IsRunning() const;
    bool IsStopRequested() const;
    int kindTag() const { return m_kindTag; }

private:
    struct State {
        mutable std::mutex mutex;
        std::condition_variable ended;
        bool running = false;
        bool stopRequested = false;
    };
    int m_kindTag;
    // Shared with the thread, which may outlive a stop that timed out.
    std::shared_ptr<State> m_state = std::make_shared<State>();
};
