#include "avcapture/CaptureDevices.h"

#include "avcapture/SyntheticCamera.h"
#include "avcapture/V4l2Devices.h"

#include <mutex>

namespace avcapture {
namespace {

std::mutex overrideMutex;
std::shared_ptr<ICaptureDevices> overridden;

// The V4L2 devices, or the synthetic camera on a machine without any.
class CMachineDevices : public ICaptureDevices {
 public:
  std::vector<TCaptureDeviceInfo> devices() override {
    auto found = v4l2_.devices();
    return found.empty() ? synthetic_.devices() : found;
  }
  std::unique_ptr<ICaptureSession> openSession(const std::string& uniqueId) override {
    if (uniqueId == CSyntheticCameraDevices::kUniqueId) return synthetic_.openSession(uniqueId);
    return v4l2_.openSession(uniqueId);
  }

 private:
  CV4l2Devices v4l2_;
  CSyntheticCameraDevices synthetic_;
};

}  // namespace

std::shared_ptr<ICaptureDevices> ICaptureDevices::system() {
  std::lock_guard lock(overrideMutex);
  if (overridden) return overridden;
  static const auto machine = std::make_shared<CMachineDevices>();
  return machine;
}

void ICaptureDevices::setSystemForTests(std::shared_ptr<ICaptureDevices> devices) {
  std::lock_guard lock(overrideMutex);
  overridden = std::move(devices);
}

}  // namespace avcapture
