#include "standins/GCHeap.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "standins/HeapEnterFrame.h"

std::atomic<GCHeap*> GCHeap::s_instance{nullptr};

namespace {
// Recursive so that a player created inside the heap set-up path can take it again.
std::recursive_mutex g_spinLock;
}

void GCHeap::Init() {
    if (s_instance.load() == nullptr) s_instance.store(new GCHeap);
}

void GCHeap::Destroy() { delete s_instance.exchange(nullptr); }

void GCHeap::signalObjectTooLarge() {
    std::fputs("Implementation limit exceeded: attempting to allocate too-large object\n", stderr);
    std::abort();
}

void GCHeap::InitSpinLock() {}
void GCHeap::ResetSpinLock() {}
void GCHeap::LockSpin() { g_spinLock.lock(); }
void GCHeap::UnlockSpin() { g_spinLock.unlock(); }

bool GCHeap::shouldNotEnter() { return GetGCHeap() == nullptr; }

void GCHeap::addOOMCallback(OOMCallback callback, void* user) {
    std::lock_guard<std::mutex> lock(m_callbackMutex);
    m_callbacks.emplace_back(callback, user);
}

void GCHeap::removeOOMCallback(OOMCallback callback, void* user) {
    std::lock_guard<std::mutex> lock(m_callbackMutex);
    std::erase(m_callbacks, std::make_pair(callback, user));
}

void GCHeap::SignalMemoryStatus(int status) {
    m_status.store(status);
    std::vector<std::pair<OOMCallback, void*>> callbacks;
    {
        std::lock_guard<std::mutex> lock(m_callbackMutex);
        callbacks = m_callbacks;
    }
    for (const auto& [callback, user] : callbacks) callback(user, status);
}
