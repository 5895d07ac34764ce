#include "media_camera/CameraManager.h"

#include "media_camera/Camera.h"

#include "app_base/StringUtils.h"
#include "avcapture/CaptureDevices.h"


namespace {

std::shared_ptr<ICameraManager> processManager;

bool qualifies(const avcapture::TCaptureDeviceInfo& device) { return device.video && !device.suspended; }

}  // namespace

std::shared_ptr<ICameraManager> ICameraManager::cameraManager() {
  if (!processManager) processManager = std::make_shared<CCameraManager>();
  return processManager;
}

unsigned CCameraManager::cameraCount(bool withScreenCamera) {
  std::lock_guard lock(mutex_);
  return static_cast<unsigned>(names_.size()) + (withScreenCamera && hasScreenCamera_ ? 1 : 0);
}

std::vector<std::wstring> CCameraManager::cameraNames(bool withScreenCamera) {
  std::lock_guard lock(mutex_);
  std::vector<std::wstring> names;
  if (withScreenCamera && hasScreenCamera_) names.emplace_back(kScreenCameraName);
  names.insert(names.end(), names_.begin(), names_.end());
  return names;
}

bool CCameraManager::refreshCameras() {
  std::lock_guard lock(mutex_);
  names_.clear();
  for (const auto& device : avcapture::ICaptureDevices::system()->devices()) {
    if (qualifies(device)) names_.push_back(CStringUtils::WideFromString(device.name));
  }
  return !names_.empty();
}

std::shared_ptr<ICamera> CCameraManager::getCamera(int cameraId, std::wstring_view name, CQuenthApp*, bool gatewayMode) {
  std::lock_guard lock(mutex_);
  for (const auto& device : avcapture::ICaptureDevices::system()->devices()) {
    if (qualifies(device) && CStringUtils::WideFromString(device.name) == name) {
      return std::make_shared<CCamera>(static_cast<unsigned>(cameraId), std::wstring(name), device.uniqueId, gatewayMode);
    }
  }
  return nullptr;
}
