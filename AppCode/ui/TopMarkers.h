// The markers the palettes draw over their image views: the arrow under an open panel and the
// red notification dot.
#pragma once

#include "appkit/NSImageView.h"

class TopArrow : public NSImageView {
 public:
  using NSImageView::NSImageView;
  // A grey arrow 16 wide and 10 high, tip down.
  void drawRect(NSGraphicsContext& context) override;
};

class TopCircle : public NSImageView {
 public:
  using NSImageView::NSImageView;
  // A red dot inscribed in (0, 0, 5, 5).
  void drawRect(NSGraphicsContext& context) override;
};
