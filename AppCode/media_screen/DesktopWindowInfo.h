// Entries of the shareable lists: displays and windows (DesktopWindowInfo), running applications
// (ApplicationInfo) and open menus (MenuInfo). Lists are vectors in list order; accessibility
// elements are shared handles, so copies keep their element alive.
#pragma once

#include "media_screen/ScreenRect.h"

#include "desktop/Accessibility.h"
#include "desktop/DesktopTypes.h"

#include <memory>
#include <string>
#include <vector>

class CScreenCamera;
namespace desktop {
class IDesktop;
}

class DesktopWindowInfo {
 public:
  // Size of the placeholder rectangle of a minimized window.
  static constexpr int32_t kMinimizedPlaceholderMin = 1;
  static constexpr int32_t kMinimizedPlaceholderMax = 11;

  // The bounds of a display entry; for a window its accessibility position and size, clipped
  // to the display of the owning engine's share source (else its own display) with `clip`.
  SRECT GetRect(bool clip) const;
  // Unminimizes the window where that can be set, then makes it the main window.
  void BringToFront() const;

  std::string name;  // UTF-8
  desktop::DisplayId displayId = 0;
  desktop::WindowNumber windowId = 0;
  bool windowIdKnown = false;
  bool isDisplay = true;
  bool shared = false;
  desktop::AxRef element;
  std::shared_ptr<const desktop::RgbaImage> icon;
  desktop::Pid processId = 0;
  CScreenCamera* engine = nullptr;  // not owned
};

class ApplicationInfo {
 public:
  std::string name;      // UTF-8
  std::string bundleId;  // UTF-8
  bool selected = false;
  desktop::AxRef element;
  std::shared_ptr<const desktop::RgbaImage> icon;
  desktop::Pid processId = 0;
};

class MenuInfo {
 public:
  // The fixed rectangle, or the element's position and size (missing values count as 0), which
  // is then cached.
  SRECT GetRect(desktop::IDesktop& desktop);

  SRECT rect;
  desktop::AxRef element;
  bool fixedRect = false;
};

using DesktopWindowList = std::vector<DesktopWindowInfo>;
using ApplicationList = std::vector<ApplicationInfo>;
using MenuList = std::vector<MenuInfo>;
