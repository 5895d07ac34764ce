#pragma once

#include <pthread.h>

#include "standins/AbortUnwindObject.h"

// The POSIX recursive mutex under a TMutex. When it could not be created, or its destruction
// began, Lock and Unlock do nothing.
class PlatformCriticalSection : public AbortUnwindObject {
public:
    PlatformCriticalSection();
    ~PlatformCriticalSection() override;

    void Lock() override;
    void Unlock() override;
    bool initialised() const { return m_initialised; }

private:
    pthread_mutex_t m_mutex{};
    bool m_initialised = false;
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
    AbortUnwindObject* unwindObject() { return &m_section; }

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
