// A camera without hardware: colour bars with a frame counter (TTestPattern) at the asked size
// and rate, for tests and machines without a camera.
#pragma once

#include "avcapture/CaptureDevices.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace avcapture {

class CSyntheticCameraSession : public ICaptureSession {
 public:
  static constexpr int kMinFrameRate = 1;
  static constexpr int kMaxFrameRate = 60;

  ~CSyntheticCameraSession() override;
  bool start(const TCaptureFormat& format, ICaptureFrameSink* sink, std::string& error) override;
  void stop() override;

 private:
  void run(TCaptureFormat format, ICaptureFrameSink* sink);
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

class CSyntheticCameraDevices : public ICaptureDevices {
 public:
  static constexpr const char* kUniqueId = "synthetic:0";
  static constexpr const char* kName = "Quenth Synthetic Camera";

  std::vector<TCaptureDeviceInfo> devices() override;
  std::unique_ptr<ICaptureSession> openSession(const std::string& uniqueId) override;
};

}  // namespace avcapture
