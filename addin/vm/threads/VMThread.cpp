#include "vm/threads/VMThread.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "vm/memory/SystemAlloc.h"
#include "vm/memory/VMPlatform.h"
#include "vm/threads/Safepoint.h"
#include "vm/threads/ThreadKeys.h"

namespace {

std::atomic<int32_t> g_threadNumber{0};
constexpr size_t kNameSize = 24;  // "Thread-" and a 32-bit number

}  // namespace

VMThread::VMThread(Runnable* runnable) : m_runnable(runnable) {
    char text[kNameSize];
    const int length = std::snprintf(text, sizeof text, "Thread-%d", g_threadNumber.fetch_add(1) + 1);
    m_name = static_cast<char*>(zvm::systemAlloc(static_cast<size_t>(length) + 1, 0));
    std::memcpy(m_name, text, static_cast<size_t>(length) + 1);
}

VMThread::~VMThread() {
    m_monitor.lock();
    if (m_state != kNotStarted) {
        while (m_state == kRunning || m_joiners > 0) waitSafepointAware(m_monitor);
    }
    zvm::systemFree(m_name);
    m_name = nullptr;
    m_monitor.unlock();
}

int32_t VMThread::state() {
    m_monitor.lock();
    const int32_t state = m_state;
    m_monitor.unlock();
    return state;
}

int32_t VMThread::joinerCount() {
    m_monitor.lock();
    const int32_t joiners = m_joiners;
    m_monitor.unlock();
    return joiners;
}

bool VMThread::start() {
    m_monitor.lock();
    bool started = false;
    pthread_attr_t attributes;
    if (m_state == kNotStarted && pthread_attr_init(&attributes) == 0) {
        if (pthread_attr_setstacksize(&attributes, kStackSize) == 0 &&
            pthread_create(&m_handle, &attributes, entry, this) == 0) {
            m_state = kRunning;
            started = true;
        }
        pthread_attr_destroy(&attributes);
    }
    m_monitor.unlock();
    return started;
}

void* VMThread::entry(void* self) {
    auto* thread = static_cast<VMThread*>(self);
    setCurrentVMThread(thread);
    pthread_setname_np(pthread_self(), thread->m_name);
    // Waits until the starter has set the state and let go of the monitor.
    thread->m_monitor.lock();
    thread->m_monitor.unlock();
    try {
        thread->m_runnable->run();
    } catch (...) {
        // Nothing may cross the thread's boundary; the thread ends as if run had returned.
        zvm::Platform::logOutput("VMThread: run ended with an exception\n");
    }
    thread->m_monitor.lock();
    pthread_detach(thread->m_handle);
    thread->m_state = kFinished;
    thread->m_monitor.notifyAll();
    thread->m_monitor.unlock();
    return nullptr;
}

void VMThread::join() {
    m_monitor.lock();
    if (m_state != kFinished) {
        ++m_joiners;
        while (m_state != kFinished) waitSafepointAware(m_monitor);
        --m_joiners;
        // The destructor may be waiting for the last joiner.
        if (m_joiners == 0) m_monitor.notifyAll();
    }
    m_monitor.unlock();
}
