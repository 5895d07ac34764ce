// Scope object of the audio threads; on this platform it only records its period.
#pragma once

enum TThreadPriorityLevel { kThreadPriorityNormal = 0, kThreadPriorityHigh = 1, kThreadPriorityRealtime = 2 };

class CThreadPriorityManager {
 public:
  CThreadPriorityManager(unsigned periodMs, TThreadPriorityLevel level) : periodMs_(periodMs), level_(level) {}
  ~CThreadPriorityManager() = default;
  CThreadPriorityManager(const CThreadPriorityManager&) = delete;
  CThreadPriorityManager& operator=(const CThreadPriorityManager&) = delete;
  unsigned period() const { return periodMs_; }
  TThreadPriorityLevel level() const { return level_; }

 private:
  unsigned periodMs_;
  TThreadPriorityLevel level_;
};
