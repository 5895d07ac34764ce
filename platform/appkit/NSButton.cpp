#include "appkit/NSButton.h"

#include "appkit/NSGraphicsContext.h"
#include "appkit/NSImage.h"

void NSButton::mouseDown() {
  if (!enabled_) return;
  if (type_ == NSButtonTypeToggle) setState(state() == NSControlStateValueOn ? NSControlStateValueOff : NSControlStateValueOn);
  // A copy: the action may replace or destroy the button's action.
  if (auto act = action) act(this);
}

void NSButton::drawRect(NSGraphicsContext& context) {
  const std::string& name = (type_ == NSButtonTypeToggle && state() == NSControlStateValueOn) ? alternateImage_ : image_;
  if (auto picture = NSImage::imageNamed(name)) context.drawImage(*picture, bounds());
}
