#include "zmpconnector/connectdeadline.h"

#include <pthread.h>

#include <exception>

#include "zmpcommon/logger.h"

namespace zmp {

namespace NsZmpConnector {

ConnectDeadline::ConnectDeadline() : m_State(std::make_shared<State>()) {}

ConnectDeadline::~ConnectDeadline() { Stop(); }

void ConnectDeadline::Arm(std::chrono::milliseconds after, std::function<void()> expired) {
  {
    std::lock_guard lock(m_State->m_Mutex);
    if (m_State->m_Stop) return;
    m_State->m_Armed = true;
    m_State->m_When = Clock::now() + after;
    m_State->m_Expired = std::move(expired);
  }
  m_State->m_Changed.notify_all();
  std::lock_guard guard(m_ThreadMutex);
  if (m_Thread.joinable()) return;
  {
    // A Stop that has taken the thread out already must not find a new one behind it.
    std::lock_guard lock(m_State->m_Mutex);
    if (m_State->m_Stop) return;
  }
  m_Thread = std::thread(&ConnectDeadline::Run, m_State);
}

void ConnectDeadline::Disarm() {
  std::function<void()> dropped;
  {
    std::lock_guard lock(m_State->m_Mutex);
    m_State->m_Armed = false;
    dropped.swap(m_State->m_Expired);
  }
  m_State->m_Changed.notify_all();
}

void ConnectDeadline::Stop() {
  std::function<void()> dropped;
  {
    std::lock_guard lock(m_State->m_Mutex);
    m_State->m_Stop = true;
    m_State->m_Armed = false;
    dropped.swap(m_State->m_Expired);
  }
  m_State->m_Changed.notify_all();
  std::thread thread;
  {
    std::lock_guard guard(m_ThreadMutex);
    thread = std::move(m_Thread);
  }
  if (!thread.joinable()) return;
  if (thread.get_id() == std::this_thread::get_id()) {
    thread.detach();
  } else {
    thread.join();
  }
}

void ConnectDeadline::Run(std::shared_ptr<State> state) {
  ::pthread_setname_np(::pthread_self(), "ConnDeadline");
  std::unique_lock lock(state->m_Mutex);
  for (;;) {
    if (state->m_Stop) return;
    if (!state->m_Armed) {
      state->m_Changed.wait(lock);
      continue;
    }
    if (Clock::now() < state->m_When) {
      state->m_Changed.wait_until(lock, state->m_When);
      continue;
    }
    state->m_Armed = false;
    std::function<void()> expired;
    expired.swap(state->m_Expired);
    lock.unlock();
    try {
      if (expired) expired();
    } catch (const std::exception& error) {
      ZMP_LOG(NsCommon::kLogLevel_Error, "[NetConnection]: Exception in a connect time-out: %s", error.what());
    } catch (...) {
      ZMP_LOG(NsCommon::kLogLevel_Error, "[NetConnection]: Exception in a connect time-out");
    }
    // Released before the lock is taken again: what it holds may arm or stop this deadline.
    expired = nullptr;
    lock.lock();
  }
}

}  // namespace NsZmpConnector

}  // namespace zmp
