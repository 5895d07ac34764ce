// Handler of the "cameraMgr" and "cameraInternal" extensions.
#pragma once

#include "extensions/JsExtHandler.h"

#include <map>
#include <string>

class CQuenthApp;

class CCameraMgrJsExtHandler : public CJsExtHandler {
 public:
  explicit CCameraMgrJsExtHandler(CQuenthApp* app) : app_(app) {}
  // Drops the camera requests that are still waiting for a device.
  void clearPendingCamera() { pendingCameras_.clear(); }
  size_t pendingCameraCount() const { return pendingCameras_.size(); }

 private:
  [[maybe_unused]] CQuenthApp* app_;
  std::map<std::wstring, int> pendingCameras_;
  IMPLEMENT_REFCOUNTING(CCameraMgrJsExtHandler);
};
