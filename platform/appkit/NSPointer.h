// The pointer over one window: moving it tells views (and their tracking-area owners) when it
// enters and leaves them, outermost first on entry and innermost first on exit; a click goes to
// the frontmost view under the pointer that takes hits. Points are in window coordinates.
#pragma once

#include "appkit/NSGraphicsContext.h"
#include "mac/NSWindow.h"

#include <vector>

class NSPointer {
 public:
  explicit NSPointer(NSWindow& window) : window_(window) {}
  void moveTo(NSPoint point);
  // The pointer leaves the window.
  void leave();
  // Moves there, then presses and releases.
  void click(NSPoint point);
  // The frontmost visible view at the point that takes hits; none outside the content view.
  NSView* hitTest(NSPoint point) const;

 private:
  std::vector<NSView*> chainAt(NSPoint point) const;
  void update(const std::vector<NSView*>& now);
  bool inTree(const NSView* view) const;

  NSWindow& window_;
  std::vector<NSView*> hovered_;
};
