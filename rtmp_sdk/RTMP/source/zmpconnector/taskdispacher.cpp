#include "zmpconnector/taskdispacher.h"

#include <pthread.h>

#include <exception>

#include "zmpcommon/logger.h"
#include "zmpcommon/zmpassert.h"

namespace zmp {

namespace NsZmpConnector {

CTaskDispacher::CTaskDispacher() : m_State(std::make_shared<State>()) {}

CTaskDispacher::~CTaskDispacher() {
  stop();
  // Tasks still queued are dropped unrun; they are destroyed outside the lock, since what
  // they release may hand in tasks of its own (which then run at once).
  std::deque<Task> dropped;
  {
    std::lock_guard lock(m_State->m_QueueMutex);
    dropped.swap(m_State->m_Queue);
  }
}

void CTaskDispacher::start() {
  ZMP_ASSERT(!m_Thread.joinable());
  m_Thread = std::thread(&CTaskDispacher::InternalExecutor, m_State);
  m_WorkerId.store(m_Thread.get_id());
}

std::size_t CTaskDispacher::enqueueTask(Task task) {
  {
    std::unique_lock lock(m_State->m_QueueMutex);
    if (!m_State->m_Stop) {
      m_State->m_Queue.push_back(std::move(task));
      const std::size_t queued = m_State->m_Queue.size();
      lock.unlock();
      m_State->m_WakeCondition.notify_one();
      return queued;
    }
  }
  // Stopping: the callback is not lost, it runs here.
  runGuarded(task);
  return 0;
}

void CTaskDispacher::stop() {
  {
    std::lock_guard lock(m_State->m_QueueMutex);
    m_State->m_Stop = true;
  }
  m_State->m_WakeCondition.notify_all();
  if (!m_Thread.joinable()) return;
  if (m_Thread.get_id() == std::this_thread::get_id()) {
    m_Thread.detach();
  } else {
    m_Thread.join();
  }
}

void CTaskDispacher::runGuarded(Task& task) {
  // A callback that throws must not take the process down with the thread.
  try {
    task();
  } catch (const std::exception& error) {
    ZMP_LOG(NsCommon::kLogLevel_Error, "[TaskDispacher]: Callback ended with an exception: %s", error.what());
  } catch (...) {
    ZMP_LOG(NsCommon::kLogLevel_Error, "[TaskDispacher]: Callback ended with an unknown exception");
  }
}

void CTaskDispacher::InternalExecutor(std::shared_ptr<State> state) {
  pthread_setname_np(pthread_self(), "TaskDispacher");
  for (;;) {
    Task task;
    {
      std::unique_lock lock(state->m_QueueMutex);
      state->m_WakeCondition.wait(lock, [&] { return state->m_Stop || !state->m_Queue.empty(); });
      if (state->m_Stop) return;
      task = std::move(state->m_Queue.front());
      state->m_Queue.pop_front();
    }
    runGuarded(task);
  }
}

}  // namespace NsZmpConnector

}  // namespace zmp
