#pragma once

// One pending deadline of a connection, on a thread of its own: while a connect waits for the
// server (the handshake, then the answer to the connect command), the time-out must fire
// although no byte arrives to wake a transport thread. Arming replaces what was armed; the
// callback runs on the deadline's thread with no lock of this object held.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace zmp {

namespace NsZmpConnector {

class ConnectDeadline {
 public:
  ConnectDeadline();
  ~ConnectDeadline();
  ConnectDeadline(const ConnectDeadline&) = delete;
  ConnectDeadline& operator=(const ConnectDeadline&) = delete;

  // Runs `expired` once `after` has passed, unless disarmed or armed again first. Starts the
  // thread on first use.
  void Arm(std::chrono::milliseconds after, std::function<void()> expired);
  void Disarm();
  // Ends the thread; nothing armed runs afterwards. From the deadline's own thread (an owner
  // released by its own callback) the thread is let go instead of joined.
  void Stop();

 private:
  using Clock = std::chrono::steady_clock;
  // Shared with the thread so that it stays valid when a callback destroys the owner.
  struct State {
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    bool m_Stop = false;
    bool m_Armed = false;
    Clock::time_point m_When;
    std::function<void()> m_Expired;
  };
  static void Run(std::shared_ptr<State> state);

  std::shared_ptr<State> m_State;
  // Lock order: m_ThreadMutex before m_State->m_Mutex.
  std::mutex m_ThreadMutex;
  std::thread m_Thread;
};

}  // namespace NsZmpConnector

}  // namespace zmp
