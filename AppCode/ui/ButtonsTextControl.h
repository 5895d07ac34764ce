// The caption inside a palette button: clicks pass through to the button beneath it.
#pragma once

#include "appkit/NSTextView.h"

class ButtonsTextControl : public NSTextView {
 public:
  using NSTextView::NSTextView;
  bool acceptsHits() const override { return false; }
  void mouseEntered() override;
  void mouseExited() override;
  void mouseDown() override;
};
