#include "appkit/NSButton.h"

#include "appkit/NSGraphicsContext.h"
#include "appkit/NSImage.h"

void NSButton::mouseDown() {
  if (!enabled_) return;
  if (type_ == NSButtonTypeToggle) setState(state() == NSControlStateValueOn ? NSControlStateValueOff : NSControlStateValueOn);
  // A copy: the action may replace or destroy the button's action.
  if (auto act = action) act(this);
}

namespace {
// A push button without a picture: a rounded bezel with its title.
constexpr double kBezelRadius = 5;
constexpr NSColor kBezel{0.85, 0.85, 0.87, 1};
constexpr NSColor kBezelDisabled{0.93, 0.93, 0.93, 1};
constexpr NSColor kTitle{0.1, 0.1, 0.1, 1};
constexpr NSColor kTitleDisabled{0.6, 0.6, 0.6, 1};
}  // namespace

void NSButton::drawRect(NSGraphicsContext& context) {
  const std::string& name = (type_ == NSButtonTypeToggle && state() == NSControlStateValueOn) ? alternateImage_ : image_;
  if (auto picture = NSImage::imageNamed(name)) {
    context.drawImage(*picture, bounds());
    return;
  }
  if (title.empty()) return;
  context.fillRoundedRect(bounds(), kBezelRadius, enabled_ ? kBezel : kBezelDisabled);
  context.drawText(title, bounds(), NSFontSpec{}, enabled_ ? kTitle : kTitleDisabled, NSTextAlignment::center);
}
