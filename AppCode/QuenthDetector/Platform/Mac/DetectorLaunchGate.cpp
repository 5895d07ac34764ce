#include "QuenthDetector/DetectorLaunchGate.h"

#include <algorithm>
#include <utility>

namespace detector {

DetectorLaunchGate::Pass::Pass(Pass&& other) noexcept
    : gate_(std::exchange(other.gate_, nullptr)), program_(std::move(other.program_)) {}

DetectorLaunchGate::Pass::~Pass() {
  if (gate_ != nullptr) gate_->leave(program_, false);
}

void DetectorLaunchGate::Pass::started() {
  if (gate_ != nullptr) std::exchange(gate_, nullptr)->leave(program_, true);
}

DetectorLaunchGate::DetectorLaunchGate(std::chrono::milliseconds interval, std::function<Clock::time_point()> now)
    : interval_(interval), now_(std::move(now)) {}

DetectorLaunchGate::Pass DetectorLaunchGate::enter(const std::string& program) {
  std::lock_guard lock(mutex_);
  if (busy_) return Pass(nullptr, program);
  if (auto last = lastStarted_.find(program); last != lastStarted_.end() && now_() - last->second < interval_) {
    return Pass(nullptr, program);
  }
  busy_ = true;
  return Pass(this, program);
}

long DetectorLaunchGate::retryAfterSeconds(const std::string& program) {
  std::lock_guard lock(mutex_);
  auto last = lastStarted_.find(program);
  if (last == lastStarted_.end()) return 1;
  const auto left = std::chrono::ceil<std::chrono::seconds>(last->second + interval_ - now_());
  return std::max<long>(1, static_cast<long>(left.count()));
}

void DetectorLaunchGate::leave(const std::string& program, bool started) {
  std::lock_guard lock(mutex_);
  busy_ = false;
  if (started) lastStarted_[program] = now_();
}

}  // namespace detector
