#pragma once

#include <cstdint>

// The kernel's synchronisation: locked reference-count steps, a recursive mutex and a waitable
// event with time-outs.
namespace mediasdk::kernel {

// One locked read-modify-write each; the result is the value this very step produced.
int32_t atomicIncrement(int32_t* value);
int32_t atomicDecrement(int32_t* value);

// Waits without a limit.
constexpr int64_t kWaitForever = 0x7FFFFFFFFFFFFFFF;

class Mutex {
public:
    Mutex();
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;
    void lock();
    void unlock();

private:
    struct Block;
    Block* m_block;
};

class MutexLocker {
public:
    explicit MutexLocker(Mutex* mutex) : m_mutex(mutex) { m_mutex->lock(); }
    ~MutexLocker() { m_mutex->unlock(); }
    MutexLocker(const MutexLocker&) = delete;
    MutexLocker& operator=(const MutexLocker&) = delete;

private:
    Mutex* m_mutex;
};

// A signalled flag to wait for. An auto-reset event lets one wait through per set. Deadlines
// are measured on the monotonic clock, so a change of the time of day moves no wait.
class Event {
public:
    explicit Event(bool autoReset);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    void set();
    void reset();
    bool isSet();
    // Timeout in nanoseconds (0 only looks at the flag; kWaitForever waits without limit). A
    // wait that times out sets the kernel's last error to 2.
    bool wait(int64_t timeout);

private:
    struct Block;
    bool m_autoReset;
    Block* m_block;
};

}  // namespace mediasdk::kernel
