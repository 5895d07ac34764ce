// Keeps what a camera hands out, for tests to wait on.
#pragma once

#include "media_camera/ICamera.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

struct TSentPayload {
  std::string streamId;
  std::vector<std::byte> data;
  std::chrono::milliseconds timestamp;
};

class CRecordingCameraHandler : public ICameraOutHandler {
 public:
  void cancelPendingCallbacks(int cameraId) override;
  bool handleRawBitmap(int cameraId, CSize size, TCameraPageBuffer pixels) override;
  bool handleRawFrame(CSize size, std::pair<std::byte*, size_t> pixels) override;
  bool sendDataToNetStream(const std::string& streamId, const CBuffer<std::byte>& data,
                           std::chrono::milliseconds timestamp) override;

  // Waits until the condition holds over the records (lock held while it is checked).
  bool waitUntil(const std::function<bool()>& condition);

  std::mutex mutex;
  std::condition_variable changed;
  int cancels = 0;
  std::vector<int> bitmapCameraIds;
  std::vector<CSize> bitmapSizes;
  std::vector<std::byte> lastBitmap;
  std::vector<CSize> rawSizes;
  std::vector<std::byte> lastRawFrame;
  std::vector<TSentPayload> sent;
};
