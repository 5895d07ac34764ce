#pragma once

#include <cstdint>

// A callback after an interval, once or repeatedly, run on the process's dispatch worker
// thread "DispatchTimers". The owner synchronises what the callback touches.
namespace mediasdk::kernel {

class DispatchTimer {
public:
    using Callback = void (*)(void* userData);

    static DispatchTimer* create(const int64_t* interval, Callback callback, bool repeat, void* userData);
    static void destroy(DispatchTimer* timer);

    DispatchTimer() = default;
    ~DispatchTimer();
    DispatchTimer(const DispatchTimer&) = delete;
    DispatchTimer& operator=(const DispatchTimer&) = delete;

    void start(const int64_t* interval, Callback callback, bool repeat, void* userData);
    // After stop() the callback is not running (unless stop() is called from it) and will not
    // run again.
    void stop();
    bool isActive() const;

private:
    friend class DispatchWorker;
    // All four are read and written under the dispatch worker's lock.
    void* m_source = nullptr;  // the worker's entry while started
    Callback m_callback = nullptr;
    void* m_userData = nullptr;
    bool m_repeat = false;
};

}  // namespace mediasdk::kernel
