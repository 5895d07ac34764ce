// Bounds the detector's launches: one at a time, and a program launched again only after a short
// interval. Any page can ask the detector for launches (an image tag is enough), so without a
// bound every request would start a process.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace detector {

class DetectorLaunchGate {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kSameProgramInterval{3};

  // The right to launch one program, held while it lives.
  class Pass {
   public:
    Pass(Pass&& other) noexcept;
    Pass& operator=(Pass&&) = delete;
    ~Pass();
    explicit operator bool() const { return gate_ != nullptr; }
    // The launch happened: the program's interval starts now. A launch that failed leaves the
    // program free to be launched again at once.
    void started();

   private:
    friend class DetectorLaunchGate;
    Pass(DetectorLaunchGate* gate, std::string program) : gate_(gate), program_(std::move(program)) {}
    DetectorLaunchGate* gate_;
    std::string program_;
  };

  explicit DetectorLaunchGate(std::chrono::milliseconds interval = kSameProgramInterval,
                              std::function<Clock::time_point()> now = Clock::now);

  // A pass, or none while another launch is under way or the program was launched less than the
  // interval ago. `program` names what would be started (one of a few fixed names).
  Pass enter(const std::string& program);
  // Whole seconds until the program may be launched again (at least 1), for the refusal.
  long retryAfterSeconds(const std::string& program);

 private:
  void leave(const std::string& program, bool started);

  std::chrono::milliseconds interval_;
  std::function<Clock::time_point()> now_;
  std::mutex mutex_;
  bool busy_ = false;
  std::map<std::string, Clock::time_point> lastStarted_;
};

}  // namespace detector
