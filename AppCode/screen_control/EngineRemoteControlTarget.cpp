#include "screen_control/EngineRemoteControlTarget.h"

#include "media_screen/MacScreenCamera.h"

bool CEngineRemoteControlTarget::controlAllowed() { return engine_.controllerAllowed(); }
SRECT CEngineRemoteControlTarget::shareSourceRect() { return engine_.shareSource().GetRect(true); }
bool CEngineRemoteControlTarget::shareSourceIsDisplay() { return engine_.shareSource().isDisplay; }
NsQuenth::CaptureType CEngineRemoteControlTarget::captureType() { return engine_.captureType(); }
desktop::Point CEngineRemoteControlTarget::lastMousePosition() { return engine_.lastMousePosition(); }
void CEngineRemoteControlTarget::setLastMousePosition(const desktop::Point& position) {
  engine_.setLastMousePosition(position);
}
bool CEngineRemoteControlTarget::isSharedWindowElement(const desktop::AxRef& element) {
  return engine_.isSharedWindowElement(element);
}
bool CEngineRemoteControlTarget::isMenuElement(const desktop::AxRef& element) { return engine_.isMenuElement(element); }
bool CEngineRemoteControlTarget::sharingFocusedWindow() { return engine_.SharingFocusedWindow(); }
desktop::IDesktop& CEngineRemoteControlTarget::desktop() { return *desktop_; }
