// The screen details of the desktop layer's displays (on X11 the XRandR monitors).
#pragma once

#include "media_screen/IScreenCamera.h"

#include "desktop/Desktop.h"

#include <memory>

class CDesktopScreenDetails : public IScreenDetails {
 public:
  explicit CDesktopScreenDetails(std::shared_ptr<desktop::IDesktop> desktop) : desktop_(std::move(desktop)) {}
  size_t screenCount() override;
  std::optional<CSize> screenResolution(size_t index) override;
  std::optional<CRect> screenRect(size_t index) override;

 private:
  std::shared_ptr<desktop::IDesktop> desktop_;
};
