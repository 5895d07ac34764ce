// A text view used as a caption: one line of text in a font and colour, with an inset.
#pragma once

#include "appkit/NSGraphicsContext.h"
#include "mac/NSWindow.h"

#include <string>

class NSTextView : public NSView {
 public:
  using NSView::NSView;
  std::string string;
  NSFontSpec font;
  NSColor textColor{0, 0, 0, 1};
  NSTextAlignment alignment = NSTextAlignment::left;
  NSPoint textContainerInset;
  bool editable = true, selectable = true, drawsBackground = true, verticallyResizable = false;
  void drawRect(NSGraphicsContext& context) override;
};
