// The platform form of the toast handler: the browser process's toast manager shows the toasts;
// this asks it for them by process message, numbering them itself. The toasts of this platform
// carry no icon type.
#pragma once

#include "extensions/ToastManagerJsExtHandler.h"

class MacToastManagerJsExtHandler : public CToastManagerJsExtHandler {
 public:
  explicit MacToastManagerJsExtHandler(CQuenthApp* app) : CToastManagerJsExtHandler(app) {}

  bool initToastManager() override;
  unsigned createToast(std::wstring title, std::wstring message, bool messageClickable, std::wstring firstButtonLabel,
                       std::wstring secondButtonLabel, TToastIcon icon,
                       std::optional<std::chrono::milliseconds> period) override;
  bool removeToast(int id) override;
};
