// Cameras a test plugs in and out while a device monitor polls them.
#pragma once

#include "avcapture/CaptureDevices.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class PluggableCameras : public avcapture::ICaptureDevices {
 public:
  void set(std::vector<std::string> names) {
    std::lock_guard lock(mutex_);
    names_ = std::move(names);
  }
  std::vector<avcapture::TCaptureDeviceInfo> devices() override {
    std::lock_guard lock(mutex_);
    std::vector<avcapture::TCaptureDeviceInfo> out;
    for (const auto& name : names_) out.push_back({"uid-" + name, name});
    return out;
  }
  std::unique_ptr<avcapture::ICaptureSession> openSession(const std::string&) override { return nullptr; }

 private:
  std::mutex mutex_;
  std::vector<std::string> names_;
};
