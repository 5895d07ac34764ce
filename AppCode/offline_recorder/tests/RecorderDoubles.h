// The recorder's sources for tests: a window with a title bar and border around a body, and an
// audio tap that plays a tone in real time, 10 ms a block, while a sink is set.
#pragma once

#include "offline_recorder/RecorderSources.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

class FakeWindowSource : public IRecorderWindowSource {
 public:
  static constexpr int kWidth = 160, kHeight = 120, kTitleRows = 22, kBorderRows = 12;
  bool captureWindow(TRecorderImage& image) override;
  // Captures so far; waits until there are at least `count`.
  int captures() const;
  void waitForCaptures(int count);
  // When the first image was taken.
  std::chrono::steady_clock::time_point firstCapture() const;
  std::atomic<bool> fail{false};

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int captures_ = 0;
  std::chrono::steady_clock::time_point first_;
};

class ToneAudioTap : public IRecorderAudioTap {
 public:
  static constexpr double kFrequency = 1000;
  ToneAudioTap();
  ~ToneAudioTap() override;
  void setRecorderSink(TRecorderAudioSink sink) override;
  // Samples handed to a sink so far.
  size_t delivered() const { return delivered_; }

 private:
  void run();
  std::mutex mutex_;
  std::condition_variable idle_;
  TRecorderAudioSink sink_;
  bool inCall_ = false;
  bool quit_ = false;
  std::atomic<size_t> delivered_{0};
  std::thread thread_;
};
