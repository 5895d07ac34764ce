#include "platform/TSafeThread.h"

#include <pthread.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace {
constexpr size_t kMaxThreadNameLength = 15;
}

TSafeThread::~TSafeThread() { Stop(kDefaultStopTimeoutMs); }

bool TSafeThread::Start(Entry entry, void* argument, const char* name) {
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        if (m_state->running) return false;
        m_state->running = true;
        m_state->stopRequested = false;
    }
    std::string shortName(name != nullptr ? name : "");
    if (shortName.size() > kMaxThreadNameLength) shortName.resize(kMaxThreadNameLength);
    try {
        std::thread([state = m_state, entry, argument, shortName] {
            pthread_setname_np(pthread_self(), shortName.c_str());
            entry(argument);
            {
                std::lock_guard<std::mutex> lock(state->mutex);
                state->running = false;
            }
            state->ended.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->running = false;
        return false;
    }
    return true;
}

bool TSafeThread::Stop(int timeoutMs) {
    std::unique_lock<std::mutex> lock(m_state->mutex);
    m_state->stopRequested = true;
    return m_state->ended.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !m_state->running; });
}

bool TSafeThread::IsRunning() const {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->running;
}

bool TSafeThread::IsStopRequested() const {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->stopRequested;
}
