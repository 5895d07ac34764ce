#include "avcapture/SyntheticCamera.h"

#include "avcapture/TestPattern.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace avcapture {
namespace {
constexpr const char* kThreadName = "camera_capture";
constexpr int kMaxDimension = 4096;
constexpr size_t kBytesPerPixel = 2;
}  // namespace

CSyntheticCameraSession::~CSyntheticCameraSession() { stop(); }

bool CSyntheticCameraSession::start(const TCaptureFormat& format, ICaptureFrameSink* sink, std::string& error) {
  if (sink == nullptr || format.width < 2 || format.height < 1 || format.width > kMaxDimension ||
      format.height > kMaxDimension) {
    error = "unusable capture format";
    return false;
  }
  stop();
  TCaptureFormat paced = format;
  // A rate of 0 (or any out of range) is clamped, never divided by.
  paced.frameRate = std::clamp(format.frameRate, kMinFrameRate, kMaxFrameRate);
  paced.width -= paced.width % 2;
  {
    std::lock_guard lock(mutex_);
    stopping_ = false;
  }
  thread_ = std::thread([this, paced, sink] { run(paced, sink); });
  return true;
}

void CSyntheticCameraSession::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void CSyntheticCameraSession::run(TCaptureFormat format, ICaptureFrameSink* sink) {
  pthread_setname_np(pthread_self(), kThreadName);
  const size_t bytesPerRow = static_cast<size_t>(format.width) * kBytesPerPixel;
  std::vector<uint8_t> rows(bytesPerRow * static_cast<size_t>(format.height));
  const auto interval = std::chrono::microseconds(std::chrono::seconds(1)) / format.frameRate;
  auto next = std::chrono::steady_clock::now();
  for (uint32_t frameNumber = 0;; ++frameNumber) {
    TTestPattern::draw(rows.data(), bytesPerRow, format.width, format.height, frameNumber);
    const auto delivered = std::chrono::steady_clock::now();
    sink->onFrame(TPackedFrame{rows.data(), bytesPerRow, format.width, format.height});
    // Like a sensor, the camera never goes faster than its rate: when the consumer was slow the
    // missed frames are dropped, not delivered back to back.
    next = std::max(next + interval, delivered + interval);
    std::unique_lock lock(mutex_);
    if (wake_.wait_until(lock, next, [this] { return stopping_; })) return;
  }
}

std::vector<TCaptureDeviceInfo> CSyntheticCameraDevices::devices() { return {TCaptureDeviceInfo{kUniqueId, kName}}; }

std::unique_ptr<ICaptureSession> CSyntheticCameraDevices::openSession(const std::string& uniqueId) {
  if (uniqueId != kUniqueId) return nullptr;
  return std::make_unique<CSyntheticCameraSession>();
}

}  // namespace avcapture
