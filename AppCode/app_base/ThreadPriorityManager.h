// Scope object of the audio threads; on this platform it only records its period.
#pragma once

// The levels threads ask for: normal (0), high (1, capture and compression), realtime (3,
// playback and video decoding). Level 2 is not asked for.
enum TThreadPriorityLevel { kThreadPriorityNormal = 0, kThreadPriorityHigh = 1, kThreadPriorityRealtime = 3 };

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
