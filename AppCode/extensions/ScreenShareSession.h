// One screen share as the screen-camera handler drives it: the capture engine together with the
// manager of what can be shared, made from the share dialog's result. The handler owns it from
// initScreenCamFromDlgResult until stopScreenCamera.
#pragma once

#include "media_screen/IScreenCamera.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The share dialog's result as the application keeps it from its "captureType" message.
struct TScreenShareDialogResult {
  int32_t captureType = 0;
  // 1 for each listed application or window that was chosen, else 0.
  std::vector<int> applications;
  std::vector<int> windows;
  bool fullScreen = false;
  int32_t windowSharingDisplay = 0;
  bool shareSystemAudio = false;
  bool optimizeForVideo = false;
  bool engineScreenShare = false;
};

class IScreenShareSession {
 public:
  virtual ~IScreenShareSession() = default;
  virtual IScreenCamera& camera() = 0;
  // Links engine and manager, clears the engine's chosen windows and applications and gives the
  // manager the page's application lists.
  virtual void prepare(IScreenCameraConsumer* consumer, const std::vector<std::wstring>& allowList,
                       const std::vector<std::wstring>& denyList) = 0;
  // The dialog's choice: the lists refreshed, the displays listed, the source chosen.
  virtual void applyDialogResult(const TScreenShareDialogResult& result) = 0;
  // The engine's own share: the dialog's choice applied to the desktop's shareable content as it
  // is now, and, when windows or applications are shared, their list made and the windows raised.
  virtual void applyEngineShareResult(const TScreenShareDialogResult& result) = 0;
  virtual void setGatewayMode(bool gateway) = 0;
  virtual void setUseCefSS(bool engineScreenShare) = 0;
  virtual void enableAudioSharing() = 0;
};

// bitmapOnly: raw bitmaps for the page instead of encoded frames; gateway: raw frames for the
// gateway. Null when no share can be made.
using TScreenShareSessionFactory = std::function<std::unique_ptr<IScreenShareSession>(bool bitmapOnly, bool gateway)>;
