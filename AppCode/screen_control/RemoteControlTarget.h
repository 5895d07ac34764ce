// What remote control needs of the screen capture engine: whether the participant lets the
// controller drive the screen, the share source and type, the pointer position last read for a
// frame, what is shared (for the hit test) and the desktop. Called on the caller's thread but
// controlAllowed(), which the remote-control thread asks as well.
#pragma once

#include "media_screen/ScreenRect.h"

#include "media/CaptureType.h"
#include "desktop/Desktop.h"

class IRemoteControlTarget {
 public:
  virtual ~IRemoteControlTarget() = default;
  virtual bool controlAllowed() = 0;
  // The share source's rectangle (clipped to its display) and whether it is a display.
  virtual SRECT shareSourceRect() = 0;
  virtual bool shareSourceIsDisplay() = 0;
  virtual NsQuenth::CaptureType captureType() = 0;
  virtual desktop::Point lastMousePosition() = 0;
  virtual void setLastMousePosition(const desktop::Point& position) = 0;
  virtual bool isSharedWindowElement(const desktop::AxRef& element) = 0;
  virtual bool isMenuElement(const desktop::AxRef& element) = 0;
  // The active application owns a shared window (or is the system's menu-bar process).
  virtual bool sharingFocusedWindow() = 0;
  virtual desktop::IDesktop& desktop() = 0;
};
