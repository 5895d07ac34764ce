#include "RecorderDoubles.h"

#include <chrono>
#include <cmath>
#include <numbers>
#include <vector>

bool FakeWindowSource::captureWindow(TRecorderImage& image) {
  if (fail) return false;
  image.width = kWidth;
  image.height = kHeight;
  image.pixels.assign(static_cast<size_t>(kWidth) * kHeight * 4, 0);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      uint8_t* p = &image.pixels[(static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)) * 4];
      const bool frame = y < kTitleRows || y >= kHeight - kBorderRows;
      p[0] = frame ? 200 : 40;   // blue
      p[1] = frame ? 200 : 160;  // green
      p[2] = frame ? 200 : 40;   // red
      p[3] = 255;
    }
  }
  {
    std::lock_guard lock(mutex_);
    if (captures_++ == 0) first_ = std::chrono::steady_clock::now();
  }
  changed_.notify_all();
  return true;
}

int FakeWindowSource::captures() const {
  std::lock_guard lock(mutex_);
  return captures_;
}

std::chrono::steady_clock::time_point FakeWindowSource::firstCapture() const {
  std::lock_guard lock(mutex_);
  return first_;
}

void FakeWindowSource::waitForCaptures(int count) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return captures_ >= count; });
}

ToneAudioTap::ToneAudioTap() : thread_([this] { run(); }) {}

ToneAudioTap::~ToneAudioTap() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  idle_.notify_all();
  thread_.join();
}

void ToneAudioTap::setRecorderSink(TRecorderAudioSink sink) {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [&] { return !inCall_; });
  sink_ = std::move(sink);
  idle_.notify_all();
}

void ToneAudioTap::run() {
  constexpr size_t kBlock = 480;  // 10 ms at 48000 Hz
  constexpr double kAmplitude = 8000;
  std::vector<int16_t> block(kBlock);
  size_t phase = 0;
  auto next = std::chrono::steady_clock::now();
  for (;;) {
    TRecorderAudioSink sink;
    {
      std::unique_lock lock(mutex_);
      if (!sink_) {
        idle_.wait(lock, [&] { return quit_ || sink_; });
        next = std::chrono::steady_clock::now();  // a new start after a gap
      }
      if (quit_) return;
      sink = sink_;
      inCall_ = true;
    }
    for (size_t i = 0; i < kBlock; ++i, ++phase) {
      block[i] = static_cast<int16_t>(kAmplitude * std::sin(2 * std::numbers::pi * kFrequency * static_cast<double>(phase) / 48000));
    }
    sink(block.data(), kBlock);
    delivered_ += kBlock;
    {
      std::lock_guard lock(mutex_);
      inCall_ = false;
    }
    idle_.notify_all();
    // Paced like a sound card, catching up when late.
    next += std::chrono::milliseconds(10);
    std::this_thread::sleep_until(next);
  }
}
