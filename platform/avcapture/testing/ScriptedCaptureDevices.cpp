#include "avcapture/testing/ScriptedCaptureDevices.h"

namespace avcapture {

class CScriptedCaptureDevices::CSession : public ICaptureSession {
 public:
  explicit CSession(std::shared_ptr<CScriptedCaptureDevices> owner) : owner_(std::move(owner)) {}
  ~CSession() override { stop(); }
  bool start(const TCaptureFormat& format, ICaptureFrameSink* sink, std::string& error) override {
    std::lock_guard lock(owner_->mutex_);
    ++owner_->starts_;
    owner_->format_ = format;
    if (!owner_->failure_.empty()) {
      error = owner_->failure_;
      owner_->failure_.clear();
      return false;
    }
    owner_->sink_ = sink;
    return true;
  }
  void stop() override {
    std::lock_guard lock(owner_->mutex_);
    owner_->sink_ = nullptr;
  }

 private:
  std::shared_ptr<CScriptedCaptureDevices> owner_;
};

std::vector<TCaptureDeviceInfo> CScriptedCaptureDevices::devices() {
  std::lock_guard lock(mutex_);
  return devices_;
}

std::unique_ptr<ICaptureSession> CScriptedCaptureDevices::openSession(const std::string& uniqueId) {
  std::lock_guard lock(mutex_);
  for (const auto& d : devices_) {
    if (d.uniqueId == uniqueId) {
      opened_ = uniqueId;
      return std::make_unique<CSession>(shared_from_this());
    }
  }
  return nullptr;
}

void CScriptedCaptureDevices::failNextStart(std::string error) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(error);
}

// The sink is called under the lock so that a session stopping meanwhile waits for the frame:
// the same promise a real session's stop makes.
bool CScriptedCaptureDevices::deliver(const TPackedFrame& frame) {
  std::lock_guard lock(mutex_);
  if (sink_ == nullptr) return false;
  sink_->onFrame(frame);
  return true;
}

int CScriptedCaptureDevices::startCount() const {
  std::lock_guard lock(mutex_);
  return starts_;
}

TCaptureFormat CScriptedCaptureDevices::lastFormat() const {
  std::lock_guard lock(mutex_);
  return format_;
}

std::string CScriptedCaptureDevices::lastOpenedId() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

}  // namespace avcapture
