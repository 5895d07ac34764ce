// One connection to the PulseAudio server on a threaded main loop of its own. The loop's thread
// ("audioDevice") runs every stream callback. Operations started by other threads wait for their
// result under the loop's lock; they must not be called from the loop's thread.
#pragma once

#include <pulse/pulseaudio.h>

#include <functional>
#include <mutex>

class CPulseConnection {
 public:
  // Connects to the server named by PULSE_SERVER (else the default one) without starting one.
  CPulseConnection();
  ~CPulseConnection();
  CPulseConnection(const CPulseConnection&) = delete;
  CPulseConnection& operator=(const CPulseConnection&) = delete;

  bool ready() const { return ready_; }
  pa_threaded_mainloop* loop() const { return loop_; }
  pa_context* context() const { return context_; }

  // Runs `start` under the loop's lock and waits for the operation it returns to end; false when
  // it returned none or the connection is gone. Callbacks of the operation call signal().
  bool run(const std::function<pa_operation*()>& start);
  void signal() { pa_threaded_mainloop_signal(loop_, 0); }

  // Called on the loop's thread for every subscription event.
  void setEventHandler(std::function<void(pa_subscription_event_type_t, uint32_t)> handler);

 private:
  static void onState(pa_context* context, void* self);
  static void onEvent(pa_context* context, pa_subscription_event_type_t type, uint32_t index, void* self);

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  bool ready_ = false;
  // Set before the subscription starts and read on the loop's thread.
  std::function<void(pa_subscription_event_type_t, uint32_t)> eventHandler_;
};

// Holds the loop's lock for a scope.
class CPulseLock {
 public:
  explicit CPulseLock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
  ~CPulseLock() { pa_threaded_mainloop_unlock(loop_); }
  CPulseLock(const CPulseLock&) = delete;
  CPulseLock& operator=(const CPulseLock&) = delete;

 private:
  pa_threaded_mainloop* loop_;
};
