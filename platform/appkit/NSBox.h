// A box that groups views; its content view is itself.
#pragma once

#include "mac/NSWindow.h"

class NSBox : public NSView {
 public:
  using NSView::NSView;
  NSView* contentView() { return this; }
};
