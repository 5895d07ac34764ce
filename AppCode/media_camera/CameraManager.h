// The cameras of the machine for the meeting page, and the screen camera's entry.
#pragma once

#include "media_camera/ICamera.h"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class CQuenthApp;

class ICameraManager {
 public:
  virtual ~ICameraManager() = default;
  virtual bool hasScreenCamera() const = 0;
  virtual unsigned cameraCount(bool withScreenCamera) = 0;
  virtual std::vector<std::wstring> cameraNames(bool withScreenCamera) = 0;
  virtual bool refreshCameras() = 0;
  virtual std::shared_ptr<ICamera> getCamera(int cameraId, std::wstring_view name, CQuenthApp* app, bool gatewayMode) = 0;

  static std::shared_ptr<ICameraManager> cameraManager();
};

class CCameraManager : public ICameraManager {
 public:
  static constexpr const wchar_t* kScreenCameraName = L"ScreenCamera";

  bool hasScreenCamera() const override { return hasScreenCamera_; }
  unsigned cameraCount(bool withScreenCamera) override;
  std::vector<std::wstring> cameraNames(bool withScreenCamera) override;
  bool refreshCameras() override;
  std::shared_ptr<ICamera> getCamera(int cameraId, std::wstring_view name, CQuenthApp* app, bool gatewayMode) override;

 private:
  std::recursive_mutex mutex_;
  std::vector<std::wstring> names_;
  const bool hasScreenCamera_ = true;
};
