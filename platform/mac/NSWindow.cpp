#include "mac/NSWindow.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>

namespace {
std::mutex g_mutex;
std::optional<NSRect> g_mainScreen = NSRect{0, 0, 1440, 875};
struct WindowAndView {
  std::unique_ptr<NSWindow> window;
  std::unique_ptr<NSView> view;
};
std::map<void*, WindowAndView>& windows() {
  static std::map<void*, WindowAndView> all;
  return all;
}
}  // namespace

void NSWindow::setFrame(const NSRect& frame, bool) { frame_ = frame; }

void NSWindow::setTitleWithRepresentedFilename(const std::string& path) {
  title_ = std::filesystem::path(path).filename().string();
}

NSRect NSWindow::frameRectForContentRect(const NSRect& content) const {
  return NSRect{content.x, content.y, content.width, content.height + 28};
}

void NSWindow::center() {
  NSRect screen = NSScreen::mainScreenVisibleFrame().value_or(NSRect{});
  frame_.x = screen.x + (screen.width - frame_.width) / 2;
  frame_.y = screen.y + (screen.height - frame_.height) / 2;
}

void NSWindow::toggleFullScreen() {
  auto& app = NSApplication::sharedApplication();
  if (styleMask_ & NSWindowStyleMaskFullScreen) {
    styleMask_ &= ~static_cast<unsigned long>(NSWindowStyleMaskFullScreen);
    app.setPresentationOptions(0);
  } else {
    styleMask_ |= NSWindowStyleMaskFullScreen;
    app.setPresentationOptions(NSApplicationPresentationFullScreen);
  }
}

void NSWindow::addChildWindow(NSWindow* child, int) {
  if (child != nullptr && std::find(children_.begin(), children_.end(), child) == children_.end()) {
    children_.push_back(child);
  }
}

void NSWindow::removeChildWindow(NSWindow* child) { std::erase(children_, child); }

void NSWindow::close() {
  closed_ = true;
  visible_ = false;
}

NSView* NSView::viewForHandle(void* handle) {
  if (handle == nullptr) return nullptr;
  std::lock_guard lock(g_mutex);
  auto it = windows().find(handle);
  return it == windows().end() ? nullptr : it->second.view.get();
}

NSView* NSView::registerWindowForHandle(void* handle) {
  if (handle == nullptr) return nullptr;
  std::lock_guard lock(g_mutex);
  auto& entry = windows()[handle];
  if (!entry.window) {
    entry.window = std::make_unique<NSWindow>();
    entry.view = std::make_unique<NSView>(entry.window.get());
  }
  return entry.view.get();
}

void NSView::forgetAllWindowsForTesting() {
  std::lock_guard lock(g_mutex);
  windows().clear();
}

std::optional<NSRect> NSScreen::mainScreenVisibleFrame() {
  std::lock_guard lock(g_mutex);
  return g_mainScreen;
}

void NSScreen::setMainScreenForTesting(std::optional<NSRect> visibleFrame) {
  std::lock_guard lock(g_mutex);
  g_mainScreen = visibleFrame;
}

NSApplication& NSApplication::sharedApplication() {
  static NSApplication app;
  return app;
}

void NSApplication::terminate() { terminated_ = true; }

void NSApplication::resetForTesting() {
  presentationOptions_ = 0;
  terminated_ = false;
}
