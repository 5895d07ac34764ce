// Capture devices a test scripts: a fixed device list, sessions that fail to start on request,
// and frames the test delivers itself, on its own thread, to the started session's sink.
#pragma once

#include "avcapture/CaptureDevices.h"

#include <mutex>

namespace avcapture {

class CScriptedCaptureDevices : public ICaptureDevices, public std::enable_shared_from_this<CScriptedCaptureDevices> {
 public:
  explicit CScriptedCaptureDevices(std::vector<TCaptureDeviceInfo> devices) : devices_(std::move(devices)) {}

  std::vector<TCaptureDeviceInfo> devices() override;
  std::unique_ptr<ICaptureSession> openSession(const std::string& uniqueId) override;

  void failNextStart(std::string error);
  // Hands a frame to the running session's sink; false when none runs.
  bool deliver(const TPackedFrame& frame);
  int startCount() const;
  TCaptureFormat lastFormat() const;
  std::string lastOpenedId() const;

 private:
  class CSession;
  mutable std::mutex mutex_;
  std::vector<TCaptureDeviceInfo> devices_;
  std::string failure_;
  ICaptureFrameSink* sink_ = nullptr;
  int starts_ = 0;
  TCaptureFormat format_;
  std::string opened_;
};

}  // namespace avcapture
