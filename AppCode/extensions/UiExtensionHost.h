// What the palette and window handlers ask of the application object. The handlers sit below
// the application, so they reach it only through this; the application implements it.
#pragma once

#include "app_base/Geometry.h"

class IUiExtensionHost {
 public:
  // Whether the meeting publishes through the WebRTC gateway (the screen share sets it); the
  // palette is shown in that mode.
  virtual bool webRtcMode() const = 0;
  // The meeting window's frame size as the browser process last announced it; 0 x 0 before.
  virtual CSize mainWindowSize() const = 0;

 protected:
  ~IUiExtensionHost() = default;
};
