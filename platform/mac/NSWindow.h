// Headless windows: each window and view is a model that records what was asked of it (frame,
// style, title, level, order, children, full screen), so that the application's window handling
// runs and tests can read the outcome. Views are found by the engine's window handle.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct NSRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const NSRect&) const = default;
};

enum : unsigned long {
  NSWindowStyleMaskTitled = 1,
  NSWindowStyleMaskClosable = 2,
  NSWindowStyleMaskMiniaturizable = 4,
  NSWindowStyleMaskResizable = 8,
  NSWindowStyleMaskFullScreen = 16384,
};
constexpr unsigned long NSApplicationPresentationFullScreen = 1024;
constexpr int NSWindowCollectionBehaviorCanJoinAllSpaces = 1;
constexpr int NSWindowCollectionBehaviorFullScreenPrimary = 128;
constexpr int NSWindowAbove = 1;

class NSWindow {
 public:
  NSRect frame() const { return frame_; }
  void setFrame(const NSRect& frame, bool display);
  unsigned long styleMask() const { return styleMask_; }
  void setStyleMask(unsigned long mask) { styleMask_ = mask; }
  const std::string& title() const { return title_; }
  void setTitle(const std::string& title) { title_ = title; }
  void setTitleWithRepresentedFilename(const std::string& path);
  long level() const { return level_; }
  void setLevel(long level) { level_ = level; }
  int collectionBehavior() const { return collectionBehavior_; }
  void setCollectionBehavior(int behavior) { collectionBehavior_ = behavior; }
  // The frame of a window whose content has that rectangle: a title bar of 28 points on top.
  NSRect frameRectForContentRect(const NSRect& content) const;
  // Centres the window on the main screen's visible frame.
  void center();
  void miniaturize() { miniaturized_ = true; }
  bool isMiniaturized() const { return miniaturized_; }
  // Enters or leaves full screen (the full-screen style bit and the application's presentation).
  void toggleFullScreen();
  void addChildWindow(NSWindow* child, int ordered);
  void removeChildWindow(NSWindow* child);
  const std::vector<NSWindow*>& childWindows() const { return children_; }
  void orderOut() { visible_ = false; }
  void orderFront() { visible_ = true; }
  void orderBack() { visible_ = true; }
  void makeKeyAndOrderFront() { visible_ = true; }
  bool isVisible() const { return visible_; }
  void close();
  bool isClosed() const { return closed_; }

 private:
  NSRect frame_;
  unsigned long styleMask_ = NSWindowStyleMaskTitled | NSWindowStyleMaskClosable | NSWindowStyleMaskMiniaturizable |
                             NSWindowStyleMaskResizable;
  std::string title_;
  long level_ = 0;
  int collectionBehavior_ = 0;
  bool miniaturized_ = false;
  bool visible_ = true;
  bool closed_ = false;
  std::vector<NSWindow*> children_;
};

// A view: hidden state and redraws; the content view of a window knows its window.
class NSView {
 public:
  explicit NSView(NSWindow* window = nullptr) : window_(window) {}
  virtual ~NSView() = default;
  NSView(const NSView&) = delete;
  NSView& operator=(const NSView&) = delete;
  NSWindow* window() const { return window_; }
  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden) { hidden_ = hidden; }
  void display() { ++displays_; }
  int displayCount() const { return displays_; }

  // The view behind an engine window handle; none for a null or unknown handle.
  static NSView* viewForHandle(void* handle);
  // Makes a meeting window whose content view stands behind `handle` (what the window system
  // does when the engine creates its window); the same view for the same handle.
  static NSView* registerWindowForHandle(void* handle);
  static void forgetAllWindowsForTesting();

 private:
  NSWindow* window_;
  bool hidden_ = false;
  int displays_ = 0;
};

class NSScreen {
 public:
  // The main screen's visible frame; none when there is no screen.
  static std::optional<NSRect> mainScreenVisibleFrame();
  static void setMainScreenForTesting(std::optional<NSRect> visibleFrame);
};

class NSApplication {
 public:
  static NSApplication& sharedApplication();
  unsigned long currentSystemPresentationOptions() const { return presentationOptions_; }
  void setPresentationOptions(unsigned long options) { presentationOptions_ = options; }
  // Ends the program's message loop; recorded here.
  void terminate();
  bool terminated() const { return terminated_; }
  void resetForTesting();

 private:
  unsigned long presentationOptions_ = 0;
  std::atomic<bool> terminated_{false};
};
