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
// Set and read on the main thread only.
NSWindowServer* g_server = nullptr;
}  // namespace

NSWindowServer* NSWindowServer::current() { return g_server; }
void NSWindowServer::install(NSWindowServer* server) { g_server = server; }

void NSWindow::changed(NSWindowChange change) {
  if (g_server != nullptr) g_server->windowChanged(*this, change);
}

void NSView::viewChanged() {
  if (g_server != nullptr) g_server->viewsChanged();
}

void NSWindow::setFrame(const NSRect& frame, bool) {
  frame_ = frame;
  changed(NSWindowChange::frame);
}

void NSWindow::windowSystemDidResize(const NSRect& frame) {
  frame_ = frame;
  if (didResize) didResize(*this);
}

void NSWindow::setStyleMask(unsigned long mask) {
  styleMask_ = mask;
  changed(NSWindowChange::style);
}

void NSWindow::setTitle(const std::string& title) {
  title_ = title;
  changed(NSWindowChange::title);
}

void NSWindow::setLevel(long level) {
  level_ = level;
  changed(NSWindowChange::level);
}

void NSWindow::miniaturize() {
  miniaturized_ = true;
  changed(NSWindowChange::miniaturize);
}

void NSWindow::makeFirstResponder(NSView* view) {
  if (view != nullptr && view->refusesFirstResponder) return;
  firstResponder_ = view;
}

void NSWindow::makeKeyAndOrderFront() {
  if (firstResponder_ == nullptr && initialFirstResponder_ != nullptr) makeFirstResponder(initialFirstResponder_);
  setVisible(true);
}

void NSWindow::setVisible(bool visible) {
  visible_ = visible;
  changed(NSWindowChange::order);
}

void NSWindow::setTitleWithRepresentedFilename(const std::string& path) {
  setTitle(std::filesystem::path(path).filename().string());
}

NSRect NSWindow::frameRectForContentRect(const NSRect& content) const {
  return NSRect{content.x, content.y, content.width, content.height + 28};
}

void NSWindow::center() {
  NSRect screen = NSScreen::mainScreenVisibleFrame().value_or(NSRect{});
  frame_.x = screen.x + (screen.width - frame_.width) / 2;
  frame_.y = screen.y + (screen.height - frame_.height) / 2;
  changed(NSWindowChange::frame);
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
  changed(NSWindowChange::fullScreen);
}

void NSWindow::addChildWindow(NSWindow* child, int) {
  if (child != nullptr && std::find(children_.begin(), children_.end(), child) == children_.end()) {
    children_.push_back(child);
    // A child window shows with its parent.
    child->changed(NSWindowChange::order);
  }
}

void NSWindow::removeChildWindow(NSWindow* child) { std::erase(children_, child); }

void NSWindow::close() {
  // The delegate may release the window's owner; nothing of the window is read after it.
  closed_ = true;
  visible_ = false;
  changed(NSWindowChange::closed);
  if (delegate_ != nullptr) delegate_->windowWillClose(this);
}

NSWindow::~NSWindow() {
  if (g_server != nullptr) g_server->windowGone(*this);
  if (contentView_ != nullptr && contentView_->window_ == this) contentView_->window_ = nullptr;
}

void NSWindow::setContentView(NSView* view) {
  if (contentView_ != nullptr && contentView_->window_ == this) contentView_->window_ = nullptr;
  contentView_ = view;
  if (view != nullptr) view->window_ = this;
  changed(NSWindowChange::content);
}

NSView::~NSView() {
  if (NSWindow* own = window()) own->forgetResponder(this);
  removeFromSuperview();
  for (NSView* child : subviews_) child->superview_ = nullptr;
  if (window_ != nullptr && window_->contentView() == this) window_->setContentView(nullptr);
}

NSWindow* NSView::window() const {
  if (window_ != nullptr) return window_;
  return superview_ != nullptr ? superview_->window() : nullptr;
}

void NSView::addSubview(NSView* view) {
  if (view == nullptr || view == this) return;
  view->removeFromSuperview();
  view->superview_ = this;
  subviews_.push_back(view);
  viewChanged();
}

void NSView::removeFromSuperview() {
  if (superview_ == nullptr) return;
  std::erase(superview_->subviews_, this);
  superview_ = nullptr;
  viewChanged();
}

void NSView::addTrackingArea(NSTrackingOwner* owner) {
  if (owner != nullptr && std::find(tracking_.begin(), tracking_.end(), owner) == tracking_.end()) {
    tracking_.push_back(owner);
  }
}

void NSView::removeTrackingArea(NSTrackingOwner* owner) { std::erase(tracking_, owner); }

NSRect NSView::convertRectToWindow(const NSRect& rect) const {
  NSRect out = rect;
  for (const NSView* v = this; v != nullptr && v->window_ == nullptr; v = v->superview_) {
    out.x += v->frame_.x;
    out.y += v->frame_.y;
  }
  return out;
}

NSRect NSView::convertRectFromWindow(const NSRect& rect) const {
  const NSRect origin = convertRectToWindow(NSRect{});
  return NSRect{rect.x - origin.x, rect.y - origin.y, rect.width, rect.height};
}

NSView* NSView::viewForHandle(void* handle) {
  if (handle == nullptr) return nullptr;
  std::lock_guard lock(g_mutex);
  auto it = windows().find(handle);
  return it == windows().end() ? nullptr : it->second.view.get();
}

NSView* NSView::registerWindowForHandle(void* handle) {
  if (handle == nullptr) return nullptr;
  NSWindow* made = nullptr;
  NSView* view = nullptr;
  {
    std::lock_guard lock(g_mutex);
    auto& entry = windows()[handle];
    if (!entry.window) {
      entry.window = std::make_unique<NSWindow>();
      entry.window->nativeHandle_ = handle;
      entry.view = std::make_unique<NSView>(entry.window.get());
      made = entry.window.get();
    }
    view = entry.view.get();
  }
  // Outside the lock: the server may ask for views.
  if (made != nullptr) made->changed(NSWindowChange::attached);
  return view;
}

void NSView::forgetAllWindowsForTesting() {
  std::lock_guard lock(g_mutex);
  windows().clear();
}

std::optional<NSRect> NSScreen::mainScreenVisibleFrame() {
  std::lock_guard lock(g_mutex);
  return g_mainScreen;
}

void NSScreen::setMainScreen(std::optional<NSRect> visibleFrame) {
  std::lock_guard lock(g_mutex);
  g_mainScreen = visibleFrame;
}

NSApplication& NSApplication::sharedApplication() {
  static NSApplication app;
  return app;
}

void NSApplication::terminate() { terminated_ = true; }

void NSApplication::activateIgnoringOtherApps(bool) {
  ++activations_;
  if (g_server != nullptr) g_server->activateApplication();
}

void NSApplication::runModalForWindow(NSWindow* window) {
  NSWindow* outer = modalWindow_;
  modalWindow_ = window;
  if (g_server == nullptr || window == nullptr) return;
  ++modalDepth_;
  g_server->runModal(*window);
  --modalDepth_;
  // A nested session that ended gives the input back to the one around it.
  modalWindow_ = outer;
}

void NSApplication::stopModal() {
  modalWindow_ = nullptr;
  if (g_server != nullptr) g_server->stopModal();
}

void NSApplication::endAllModalSessions() {
  modalWindow_ = nullptr;
  // Each stop ends the innermost run still going; the runs return as the stack unwinds.
  for (int i = 0; i < modalDepth_ && g_server != nullptr; ++i) g_server->stopModal();
}

void NSApplication::resetForTesting() {
  presentationOptions_ = 0;
  modalWindow_ = nullptr;
  activations_ = 0;
  terminated_ = false;
}
