// Windows and views as models: each records what was asked of it (frame, style, title, level,
// order, children, full screen; a view's frame, subviews, alpha, layer and accessibility), so
// that the application's window handling runs and tests can read the outcome. Views are found by
// the engine's window handle. Drawing and pointer events come from the UI toolkit
// (platform/appkit), which sees views through the virtual members here. A window server, when one
// is installed (the GTK one with a display), hears every change and puts the windows on screen.
#pragma once

#include "mac/NSColor.h"

#include <atomic>
#include <cstdint>
#include <functional>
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
constexpr unsigned long NSWindowStyleMaskBorderless = 0;

class NSView;
class NSWindow;
class NSOpenPanel;
// Where a view draws itself; the toolkit provides it.
class NSGraphicsContext;

// The owner of a tracking area: told when the pointer enters or leaves the view it was added to.
class NSTrackingOwner {
 public:
  virtual ~NSTrackingOwner() = default;
  virtual void mouseEntered() = 0;
  virtual void mouseExited() = 0;
};

// What changed in a window, for the window server.
// `attached`: the model was made for an engine window (its nativeHandle).
enum class NSWindowChange { order, frame, style, title, level, miniaturize, fullScreen, content, closed, attached };

// The window system behind the models. Called on the main thread, after the model changed.
class NSWindowServer {
 public:
  virtual ~NSWindowServer() = default;
  virtual void windowChanged(NSWindow& window, NSWindowChange change) = 0;
  // The model goes: nothing of it may be kept.
  virtual void windowGone(NSWindow& window) = 0;
  // Some view changed what it shows.
  virtual void viewsChanged() = 0;
  // Runs the main loop until stopModal; the window is shown and takes the input meanwhile.
  virtual void runModal(NSWindow& window) = 0;
  virtual void stopModal() = 0;
  // Brings the application's windows in front of other applications' and gives it the input.
  virtual void activateApplication() = 0;
  // Puts a file-open sheet on screen over `window`; the server answers it with the panel's end().
  // A server that shows none leaves the sheet a model that waits for end().
  virtual void beginSheet(NSWindow* /*window*/, const std::shared_ptr<NSOpenPanel>& /*panel*/) {}
  // The installed server (not owned); none by default, and the models stay headless.
  static NSWindowServer* current();
  static void install(NSWindowServer* server);
};

class NSWindowDelegate {
 public:
  virtual ~NSWindowDelegate() = default;
  virtual void windowWillClose(NSWindow* window) = 0;
};

class NSWindow {
 public:
  NSWindow() = default;
  virtual ~NSWindow();
  NSWindow(const NSWindow&) = delete;
  NSWindow& operator=(const NSWindow&) = delete;
  // The root of the window's view tree (not owned).
  NSView* contentView() const { return contentView_; }
  virtual void setContentView(NSView* view);
  // Told before the window closes; not owned, cleared by setDelegate(nullptr).
  NSWindowDelegate* delegate() const { return delegate_; }
  void setDelegate(NSWindowDelegate* delegate) { delegate_ = delegate; }
  bool isOpaque() const { return opaque_; }
  void setOpaque(bool opaque) { opaque_ = opaque; }
  NSColor backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(const NSColor& color) { backgroundColor_ = color; }
  bool hidesOnDeactivate() const { return hidesOnDeactivate_; }
  void setHidesOnDeactivate(bool hides) { hidesOnDeactivate_ = hides; }
  bool isMovableByWindowBackground() const { return movableByBackground_; }
  void setMovableByWindowBackground(bool movable) { movableByBackground_ = movable; }
  bool hasShadow() const { return hasShadow_; }
  void setHasShadow(bool shadow) { hasShadow_ = shadow; }
  NSView* firstResponder() const { return firstResponder_; }
  // A view that refuses to be first responder is not made one.
  void makeFirstResponder(NSView* view);
  // The view that becomes first responder when the window is made key with none yet.
  NSView* initialFirstResponder() const { return initialFirstResponder_; }
  void setInitialFirstResponder(NSView* view) { initialFirstResponder_ = view; }
  // A view that goes is no responder of the window any more.
  void forgetResponder(const NSView* view) {
    if (firstResponder_ == view) firstResponder_ = nullptr;
    if (initialFirstResponder_ == view) initialFirstResponder_ = nullptr;
  }
  void setAutorecalculatesKeyViewLoop(bool on) { autorecalculatesKeyViewLoop_ = on; }
  bool autorecalculatesKeyViewLoop() const { return autorecalculatesKeyViewLoop_; }
  std::string accessibilityRole, accessibilityTitle, accessibilityHelp;
  NSRect frame() const { return frame_; }
  void setFrame(const NSRect& frame, bool display);
  // The user (through the window system) gave the window this frame: the model takes it and
  // `didResize` hears it, when set.
  void windowSystemDidResize(const NSRect& frame);
  std::function<void(NSWindow&)> didResize;
  unsigned long styleMask() const { return styleMask_; }
  void setStyleMask(unsigned long mask);
  const std::string& title() const { return title_; }
  void setTitle(const std::string& title);
  void setTitleWithRepresentedFilename(const std::string& path);
  long level() const { return level_; }
  void setLevel(long level);
  // The engine's window that this model stands for (registered by handle), else none.
  void* nativeHandle() const { return nativeHandle_; }
  int collectionBehavior() const { return collectionBehavior_; }
  void setCollectionBehavior(int behavior) { collectionBehavior_ = behavior; }
  // The frame of a window whose content has that rectangle: a title bar of 28 points on top.
  NSRect frameRectForContentRect(const NSRect& content) const;
  // Centres the window on the main screen's visible frame.
  void center();
  void miniaturize();
  // The window system gave the window back from the dock (or the task bar).
  void deminiaturize() { miniaturized_ = false; }
  bool isMiniaturized() const { return miniaturized_; }
  // Enters or leaves full screen (the full-screen style bit and the application's presentation).
  void toggleFullScreen();
  void addChildWindow(NSWindow* child, int ordered);
  void removeChildWindow(NSWindow* child);
  const std::vector<NSWindow*>& childWindows() const { return children_; }
  void orderOut() { setVisible(false); }
  void orderFront() { setVisible(true); }
  void orderBack() { setVisible(true); }
  void makeKeyAndOrderFront();
  bool isVisible() const { return visible_; }
  void close();
  bool isClosed() const { return closed_; }

 private:
  friend class NSView;
  void setVisible(bool visible);
  void changed(NSWindowChange change);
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
  NSView* contentView_ = nullptr;
  NSWindowDelegate* delegate_ = nullptr;
  bool opaque_ = true;
  NSColor backgroundColor_{0.925, 0.925, 0.925, 1};
  bool hidesOnDeactivate_ = false;
  bool movableByBackground_ = false;
  bool hasShadow_ = true;
  NSView* firstResponder_ = nullptr;
  NSView* initialFirstResponder_ = nullptr;
  bool autorecalculatesKeyViewLoop_ = false;
  void* nativeHandle_ = nullptr;
};

// A view: frame in its superview's coordinates (origin bottom left, y up), subviews, hidden state,
// alpha, a layer with background colour and corner radius, accessibility and redraws. Subviews
// are not owned: whoever builds a view tree keeps its views; a view leaves its superview and its
// subviews when it goes.
class NSView {
 public:
  explicit NSView(NSWindow* window = nullptr) : window_(window) {}
  explicit NSView(const NSRect& frame) : frame_(frame) {}
  virtual ~NSView();
  NSView(const NSView&) = delete;
  NSView& operator=(const NSView&) = delete;
  // Its own window, else its superview's.
  NSWindow* window() const;
  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden) {
    hidden_ = hidden;
    viewChanged();
  }
  void display() {
    ++displays_;
    viewChanged();
  }
  int displayCount() const { return displays_; }
  void setNeedsDisplay() {
    ++displays_;
    viewChanged();
  }

  NSRect frame() const { return frame_; }
  void setFrame(const NSRect& frame) {
    frame_ = frame;
    viewChanged();
  }
  NSRect bounds() const { return NSRect{0, 0, frame_.width, frame_.height}; }
  NSView* superview() const { return superview_; }
  const std::vector<NSView*>& subviews() const { return subviews_; }
  void addSubview(NSView* view);
  void removeFromSuperview();
  // A rectangle of this view in its window's coordinates, and the reverse.
  NSRect convertRectToWindow(const NSRect& rect) const;
  NSRect convertRectFromWindow(const NSRect& rect) const;

  double alphaValue() const { return alpha_; }
  void setAlphaValue(double alpha) {
    alpha_ = alpha;
    viewChanged();
  }
  std::optional<NSColor> layerBackgroundColor() const { return background_; }
  virtual void setLayerBackgroundColor(const NSColor& color) {
    background_ = color;
    viewChanged();
  }
  double cornerRadius() const { return cornerRadius_; }
  void setCornerRadius(double radius) { cornerRadius_ = radius; }

  virtual std::string identifier() const { return identifier_; }
  void setIdentifier(const std::string& identifier) { identifier_ = identifier; }
  std::string accessibilityRole, accessibilityLabel, accessibilityHelp;
  // Whether assistive tools see the view as an element of its own (a label read with its
  // control is not one).
  bool accessibilityElement = true;
  bool refusesFirstResponder = false;
  NSView* nextKeyView = nullptr;

  // Drawing of the view's own content after its layer (background), before its subviews.
  virtual void drawRect(NSGraphicsContext&) {}
  // Pointer events, delivered by the toolkit.
  virtual void mouseEntered() {}
  virtual void mouseExited() {}
  virtual void mouseDown() {}
  // Whether a click at a point inside the view goes to it (else to the view beneath).
  virtual bool acceptsHits() const { return true; }
  // Tracking areas: their owners (not owned) hear pointer entry and exit over the view.
  void addTrackingArea(NSTrackingOwner* owner);
  void removeTrackingArea(NSTrackingOwner* owner);
  const std::vector<NSTrackingOwner*>& trackingAreas() const { return tracking_; }

  // The view behind an engine window handle; none for a null or unknown handle.
  static NSView* viewForHandle(void* handle);
  // Makes a meeting window whose content view stands behind `handle` (what the window system
  // does when the engine creates its window); the same view for the same handle.
  static NSView* registerWindowForHandle(void* handle);
  static void forgetAllWindowsForTesting();

 protected:
  // Tells the window server that what the view shows may have changed.
  static void viewChanged();

 private:
  friend class NSWindow;
  NSWindow* window_ = nullptr;
  bool hidden_ = false;
  int displays_ = 0;
  NSRect frame_;
  NSView* superview_ = nullptr;
  std::vector<NSView*> subviews_;
  double alpha_ = 1;
  std::optional<NSColor> background_;
  double cornerRadius_ = 0;
  std::string identifier_;
  std::vector<NSTrackingOwner*> tracking_;
};

class NSScreen {
 public:
  // The main screen's visible frame; none when there is no screen.
  static std::optional<NSRect> mainScreenVisibleFrame();
  // The window server (or a test) says what the screen is.
  static void setMainScreen(std::optional<NSRect> visibleFrame);
  static void setMainScreenForTesting(std::optional<NSRect> visibleFrame) { setMainScreen(visibleFrame); }
};

class NSApplication {
 public:
  static NSApplication& sharedApplication();
  unsigned long currentSystemPresentationOptions() const { return presentationOptions_; }
  void setPresentationOptions(unsigned long options) { presentationOptions_ = options; }
  // Makes the application the active one, in front of the others; counted here.
  void activateIgnoringOtherApps(bool ignoring);
  int activations() const { return activations_; }
  // Ends the program's message loop; recorded here.
  void terminate();
  bool terminated() const { return terminated_; }
  void resetForTesting();
  // The modal session of a window: with a window server the call returns once stopModal ends
  // it; headless it does not block and the session lasts until stopModal.
  void runModalForWindow(NSWindow* window);
  void stopModal();
  // Ends every modal session that runs (the program is ending: nothing waits for an answer any
  // more); main thread.
  void endAllModalSessions();
  // Sessions whose run has not returned.
  int modalDepth() const { return modalDepth_; }
  NSWindow* modalWindow() const { return modalWindow_; }

 private:
  unsigned long presentationOptions_ = 0;
  NSWindow* modalWindow_ = nullptr;
  int modalDepth_ = 0;
  int activations_ = 0;
  std::atomic<bool> terminated_{false};
};
