// The palette window: floating on every space, placed centred near the bottom of the screen when
// it gets its content, clear and movable by its background.
#pragma once

#include "mac/NSWindow.h"

class MainWindow : public NSWindow {
 public:
  void awakeFromNib();
  void setContentView(NSView* view) override;
  // Points above the bottom of the screen.
  static constexpr double kBottomOffset = 56;
};
