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
    if (state() != kNotStarted) join();
    m_monitor.lock();
    while (m_joiners > 0) waitSafepointAware(m_monitor);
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
    if (m_state == kNotStarted && zvm::Platform::initThreadAttributes(&attributes)) {
        if (zvm::Platform::setThreadStackSize(&attributes, kStackSize) &&
            zvm::Platform::startThread(&m_handle, &attributes, entry, this)) {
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
    // Not detached: a join waits for the OS thread itself, so that what the thread-exit
    // destructors do has happened when it returns (and before the owner frees what they use).
    thread->m_monitor.lock();
    thread->m_state = kFinished;
    thread->m_monitor.unlock();
    return nullptr;
}

void VMThread::waitForOsThread(void* self) { pthread_join(static_cast<VMThread*>(self)->m_handle, nullptr); }

void VMThread::join() {
    // The thread cannot wait for its own end; a join from another thread still can.
    if (currentVMThread() == this) return;
    m_monitor.lock();
    // A thread never started has no OS thread to wait for.
    if (!m_ended && m_state != kNotStarted) {
        ++m_joiners;
        if (!m_osJoinTaken) {
            // An OS thread is joined once: this joiner waits for it without the monitor, the
            // others on the monitor until it has seen the end.
            m_osJoinTaken = true;
            m_monitor.unlock();
            blockSafepointAware(&VMThread::waitForOsThread, this);
            m_monitor.lock();
            m_ended = true;
            m_monitor.notifyAll();
        } else {
            while (!m_ended) waitSafepointAware(m_monitor);
        }
        --m_joiners;
        // The destructor may be waiting for the last joiner.
        if (m_joiners == 0) m_monitor.notifyAll();
    }
    m_monitor.unlock();
}
