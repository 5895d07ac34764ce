// The screen capture engine as remote control sees it.
#pragma once

#include "screen_control/RemoteControlTarget.h"

class CScreenCamera;

class CEngineRemoteControlTarget final : public IRemoteControlTarget {
 public:
  explicit CEngineRemoteControlTarget(CScreenCamera& engine) : engine_(engine) {}

  bool controlAllowed() override;
  SRECT shareSourceRect() override;
  bool shareSourceIsDisplay() override;
  NsQuenth::CaptureType captureType() override;
  desktop::Point lastMousePosition() override;
  void setLastMousePosition(const desktop::Point& position) override;
  bool isSharedWindowElement(const desktop::AxRef& element) override;
  bool isMenuElement(const desktop::AxRef& element) override;
  bool sharingFocusedWindow() override;
  desktop::IDesktop& desktop() override;

 private:
  CScreenCamera& engine_;
  std::shared_ptr<desktop::IDesktop> desktop_ = desktop::IDesktop::system();
};
