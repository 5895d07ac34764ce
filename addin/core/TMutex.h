#pragma once

#include <pthread.h>

#include <cstdint>

#include "vm/memory/HeapEnterFrame.h"

// The POSIX recursive mutex under a TMutex. When it could not be created, or its destruction
// began, Lock and Unlock do nothing. While its holder is inside the page heap, the lock sits in
// that thread's heap entry frame, so that an out-of-memory abort gives back every hold (Unwind)
// before it jumps out of the frame.
class PlatformCriticalSection : public zvm::AbortUnwindObject {
public:
    PlatformCriticalSection();
    ~PlatformCriticalSection() override;

    void Lock();
    void Unlock();
    // Lock and Unlock with the frame's bookkeeping.
    void Acquire();
    void Release();
    // Gives back every hold the thread took.
    void Unwind() override;

    bool initialised() const { return m_initialised; }
    uint32_t holdCount() const { return m_holdCount; }
    // For condition waits of the holder (Monitor).
    pthread_mutex_t* nativeHandle() { return &m_mutex; }

private:
    // Drops one recorded hold and leaves the frame with the last one.
    void DropHold();

    pthread_mutex_t m_mutex{};
    bool m_initialised = false;
    // Holds counted in m_frame (only the holder changes them).
    uint32_t m_holdCount = 0;
    zvm::HeapEnterFrame* m_frame = nullptr;
};

// The runtime's one lock: recursive, with its holds recorded in the thread's heap entry frame so
// that an out-of-memory abort can give them back.
class TMutex {
public:
    TMutex() = default;
    TMutex(const TMutex&) = delete;
    TMutex& operator=(const TMutex&) = delete;

    void Take() { m_section.Acquire(); }
    void GiveBack() { m_section.Release(); }
    void Unwind() { m_section.Unwind(); }

    uint32_t holdCount() const { return m_section.holdCount(); }
    bool initialised() const { return m_section.initialised(); }
    zvm::AbortUnwindObject* unwindObject() { return &m_section; }

private:
    PlatformCriticalSection m_section;
};

// Holds a TMutex for a scope.
class TMutexLocker {
public:
    explicit TMutexLocker(TMutex* mutex);
    ~TMutexLocker();
    TMutexLocker(const TMutexLocker&) = delete;
    TMutexLocker& operator=(const TMutexLocker&) = delete;

private:
    TMutex* m_mutex;
};
