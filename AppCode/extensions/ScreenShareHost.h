// What the screen-camera handler asks of the application object: the share dialog's last result,
// which it keeps from the browser process's "captureType" message until a screen camera takes it,
// and the WebRTC-mode flag that the palette is shown with.
#pragma once

#include "extensions/ScreenShareSession.h"

#include <optional>

class IScreenShareHost {
 public:
  virtual ~IScreenShareHost() = default;
  virtual std::optional<TScreenShareDialogResult> dialogResult() const = 0;
  virtual void discardDialogResult() = 0;
  virtual void setWebRtcMode(bool webRtc) = 0;
};
