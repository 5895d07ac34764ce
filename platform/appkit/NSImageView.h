// A view that shows a named image scaled to its bounds.
#pragma once

#include "mac/NSWindow.h"

#include <string>

class NSImageView : public NSView {
 public:
  using NSView::NSView;
  void setImage(const std::string& name) { image_ = name; }
  const std::string& image() const { return image_; }
  void drawRect(NSGraphicsContext& context) override;

 private:
  std::string image_;
};
