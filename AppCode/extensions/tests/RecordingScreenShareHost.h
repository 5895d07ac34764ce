// The application's side of the screen share for tests: a dialog result a test sets, and the
// WebRTC mode the handler last set.
#pragma once

#include "extensions/ScreenShareHost.h"

class CRecordingScreenShareHost : public IScreenShareHost {
 public:
  std::optional<TScreenShareDialogResult> dialogResult() const override { return result; }
  void discardDialogResult() override { result.reset(); }
  void setWebRtcMode(bool webRtc) override { webRtcMode = webRtc; }

  std::optional<TScreenShareDialogResult> result;
  std::optional<bool> webRtcMode;
};
