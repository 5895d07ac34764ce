// Delayed work of the WebRTC client layer: re-registrations, reopenings and statistics timers run
// through a scheduler, so that unit tests can drive them on a virtual clock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace webrtc {

class IScheduler {
 public:
  using TaskId = std::uint64_t;
  virtual ~IScheduler() = default;
  // Milliseconds on the scheduler's own clock.
  virtual std::int64_t nowMs() const = 0;
  // Runs `task` once, no earlier than `delayMs` from now, on the scheduler's thread.
  virtual TaskId schedule(std::int64_t delayMs, std::function<void()> task) = 0;
  // A task that has not started yet will not run; one that is running finishes.
  virtual void cancel(TaskId id) = 0;
};

// A periodic action on a scheduler, from start until stop or destruction. An action that is
// running when stop() is called finishes; actions hold what they touch weakly.
class ManagedTimer : public std::enable_shared_from_this<ManagedTimer> {
 public:
  static std::shared_ptr<ManagedTimer> create(std::shared_ptr<IScheduler> scheduler, std::int64_t periodMs,
                                              std::function<void()> action);
  ~ManagedTimer();
  void start();
  void stop();
  bool running() const;

 private:
  ManagedTimer(std::shared_ptr<IScheduler> scheduler, std::int64_t periodMs, std::function<void()> action);
  void arm();  // with mutex_ held
  void tick();

  const std::shared_ptr<IScheduler> scheduler_;
  const std::int64_t periodMs_;
  const std::function<void()> action_;
  mutable std::mutex mutex_;
  bool running_ = false;
  IScheduler::TaskId pending_ = 0;
};

}  // namespace webrtc
