#include "core/TMutex.h"

#include "platform/PlayerTrace.h"
#include "vm/memory/GCHeap.h"

namespace {

// Holds are recorded only on a thread inside the page heap.
zvm::HeapEnterFrame* RecordingFrame() {
    zvm::HeapEnterFrame* frame = zvm::HeapEnterFrame::current();
    return frame != nullptr && frame->heap != nullptr && zvm::GCHeap::instance() != nullptr ? frame : nullptr;
}

}  // namespace

PlatformCriticalSection::PlatformCriticalSection() {
    pthread_mutexattr_t attributes;
    if (pthread_mutexattr_init(&attributes) != 0) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    if (pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE) == 0 &&
        pthread_mutex_init(&m_mutex, &attributes) == 0) {
        m_initialised = true;
    } else {
        ZORVEL_ASSERT_FAILED();
    }
    pthread_mutexattr_destroy(&attributes);
}

PlatformCriticalSection::~PlatformCriticalSection() {
    // Holds of this thread are given back first: destroying a mutex its own thread still holds
    // is undefined.
    if (holdCount() > 0) {
        ZORVEL_ASSERT_FAILED();
        Unwind();
    }
    if (m_initialised) {
        if (pthread_mutex_trylock(&m_mutex) != 0) {
            // Held by another thread: leave the POSIX mutex alone.
            m_initialised = false;
            ZORVEL_ASSERT_FAILED();
        } else {
            pthread_mutex_unlock(&m_mutex);
            if (pthread_mutex_destroy(&m_mutex) != 0) ZORVEL_ASSERT_FAILED();
            m_initialised = false;
        }
    }
}

void PlatformCriticalSection::Lock() {
    if (m_initialised) pthread_mutex_lock(&m_mutex);
}

void PlatformCriticalSection::Unlock() {
    if (m_initialised) pthread_mutex_unlock(&m_mutex);
}

void PlatformCriticalSection::Acquire() {
    Lock();
    if (m_holdCount > 0) {
        ++m_holdCount;
    } else if (zvm::HeapEnterFrame* frame = RecordingFrame()) {
        m_holdCount = 1;
        m_frame = frame;
        frame->addAbortUnwindObject(this);
    }
}

void PlatformCriticalSection::Release() {
    DropHold();
    Unlock();
}

void PlatformCriticalSection::Unwind() {
    while (m_holdCount > 0) {
        DropHold();
        Unlock();
    }
}

void PlatformCriticalSection::DropHold() {
    if (m_holdCount == 0) return;
    if (--m_holdCount == 0) {
        m_frame->removeAbortUnwindObject(this);
        m_frame = nullptr;
    }
}

TMutexLocker::TMutexLocker(TMutex* mutex) : m_mutex(mutex) {
    if (m_mutex == nullptr) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    m_mutex->Take();
}

TMutexLocker::~TMutexLocker() {
    if (m_mutex != nullptr) m_mutex->GiveBack();
}
