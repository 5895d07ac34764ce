#include "RecordingCaptureRoutes.h"

#include <algorithm>

namespace {
constexpr std::chrono::seconds kWait{30};
}

bool CRecordingCaptureRoutes::sendVideoDataToStream(const std::string& streamId, const CBuffer<std::byte>& data,
                                                    std::chrono::milliseconds timestamp) {
  const bool sent = forward_ ? forward_(streamId, data, timestamp) : true;
  {
    std::lock_guard lock(mutex_);
    ++videoSent_;
    ++changes_;
  }
  changed_.notify_all();
  return sent;
}

void CRecordingCaptureRoutes::initVideoStream(int width, int height, int frameRate) {
  record("initVideoStream " + std::to_string(width) + " " + std::to_string(height) + " " + std::to_string(frameRate));
}

void CRecordingCaptureRoutes::consumeVideoBuffer(TBytes pixels, int width, int height) {
  record("consumeVideoBuffer " + std::to_string(pixels.second) + " " + std::to_string(width) + " " +
         std::to_string(height));
}

void CRecordingCaptureRoutes::initScreenShareStream(int width, int height, int frameRate) {
  record("initScreenShareStream " + std::to_string(width) + " " + std::to_string(height) + " " +
         std::to_string(frameRate));
}

void CRecordingCaptureRoutes::consumeScreenShareBuffer(TBytes pixels, int height, int width) {
  record("consumeScreenShareBuffer " + std::to_string(pixels.second) + " " + std::to_string(height) + " " +
         std::to_string(width));
}

void CRecordingCaptureRoutes::startScreenShareAudioStream(int sampleRate, int channels) {
  record("startScreenShareAudioStream " + std::to_string(sampleRate) + " " + std::to_string(channels));
}

void CRecordingCaptureRoutes::consumeScreenShareAudioBuffer(TBytes samples) {
  record("consumeScreenShareAudioBuffer " + std::to_string(samples.second));
}

void CRecordingCaptureRoutes::record(std::string call) {
  {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
    ++changes_;
  }
  changed_.notify_all();
}

std::vector<std::string> CRecordingCaptureRoutes::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

size_t CRecordingCaptureRoutes::count(const std::string& call) const {
  std::lock_guard lock(mutex_);
  return static_cast<size_t>(std::count(calls_.begin(), calls_.end(), call));
}

size_t CRecordingCaptureRoutes::videoSent() const {
  std::lock_guard lock(mutex_);
  return videoSent_;
}

bool CRecordingCaptureRoutes::waitFor(const std::function<bool()>& done) const {
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  for (;;) {
    uint64_t seen = 0;
    {
      std::lock_guard lock(mutex_);
      seen = changes_;
    }
    // `done` reads through the public accessors, so it runs without the lock.
    if (done()) return true;
    std::unique_lock lock(mutex_);
    if (!changed_.wait_until(lock, deadline, [&] { return changes_ != seen; })) {
      lock.unlock();
      return done();
    }
  }
}
