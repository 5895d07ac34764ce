// A borderless popover window that points with an arrow at a point of its parent window and
// hosts one content view: a rounded box in its background colour with a border.
#pragma once

#include "appkit/NSGraphicsContext.h"
#include "mac/NSWindow.h"

#include <memory>

enum class NSAttachedSide { above, below };

class NSAttachedWindow : public NSWindow {
 public:
  // Sized to the view plus the arrow, placed so that the arrow's tip is at `point` (parent
  // window coordinates) on `side`, `distance` away. The view is not owned.
  NSAttachedWindow(NSView* view, NSPoint point, NSWindow* parent, NSAttachedSide side, double distance);
  ~NSAttachedWindow() override;
  NSColor windowBackgroundColor{0.2, 0.2, 0.2, 1};
  NSColor borderColor{1, 1, 1, 1};
  double cornerRadius = 8;
  bool hasArrow = true;
  bool drawsRoundCornerBesideArrow = true;
  double arrowBaseWidth = 20;
  double arrowHeight = 15;
  NSPoint point() const { return point_; }
  NSAttachedSide side() const { return side_; }
  NSView* view() const { return view_; }
  // Call after changing the arrow or the colours.
  void layout();

 private:
  class Frame;
  NSView* view_;
  NSPoint point_;
  NSWindow* parent_;
  NSAttachedSide side_;
  double distance_;
  std::unique_ptr<Frame> frameView_;
};
