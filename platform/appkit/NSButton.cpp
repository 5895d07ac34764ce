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
// A toggle without a picture: a check box at the left, its title beside it.
constexpr double kBoxSide = 14, kBoxRadius = 3, kBoxLine = 1, kTitleGap = 6;
constexpr NSColor kBoxOn{0.149, 0.502, 0.922, 1};
constexpr NSColor kBoxOff{1, 1, 1, 1};
constexpr NSColor kBoxEdge{0.55, 0.55, 0.58, 1};
constexpr NSColor kCheck{1, 1, 1, 1};
}  // namespace

void NSButton::drawCheckBox(NSGraphicsContext& context) {
  const NSRect b = bounds();
  const NSRect box{0, (b.height - kBoxSide) / 2, kBoxSide, kBoxSide};
  const bool on = state() == NSControlStateValueOn;
  if (on) {
    context.fillRoundedRect(box, kBoxRadius, enabled_ ? kBoxOn : kBezel);
    // The check mark, a thick tick.
    const double x = box.x, y = box.y, s = kBoxSide;
    context.fillPolygon({{x + 0.18 * s, y + 0.52 * s}, {x + 0.30 * s, y + 0.64 * s}, {x + 0.42 * s, y + 0.40 * s},
                         {x + 0.80 * s, y + 0.82 * s}, {x + 0.90 * s, y + 0.70 * s}, {x + 0.42 * s, y + 0.18 * s}},
                        kCheck);
  } else {
    context.fillRoundedRect(box, kBoxRadius, kBoxEdge);
    const NSRect inner{box.x + kBoxLine, box.y + kBoxLine, box.width - 2 * kBoxLine, box.height - 2 * kBoxLine};
    context.fillRoundedRect(inner, kBoxRadius - kBoxLine, enabled_ ? kBoxOff : kBezelDisabled);
  }
  const double left = kBoxSide + kTitleGap;
  context.drawText(title, NSRect{left, 0, b.width - left, b.height}, NSFontSpec{}, enabled_ ? kTitle : kTitleDisabled,
                   NSTextAlignment::left);
}

void NSButton::drawRect(NSGraphicsContext& context) {
  const std::string& name = (type_ == NSButtonTypeToggle && state() == NSControlStateValueOn) ? alternateImage_ : image_;
  if (auto picture = NSImage::imageNamed(name)) {
    context.drawImage(*picture, bounds());
    return;
  }
  if (type_ == NSButtonTypeToggle && image_.empty() && alternateImage_.empty()) {
    drawCheckBox(context);
    return;
  }
  if (title.empty()) return;
  context.fillRoundedRect(bounds(), kBezelRadius, enabled_ ? kBezel : kBezelDisabled);
  context.drawText(title, bounds(), NSFontSpec{}, enabled_ ? kTitle : kTitleDisabled, NSTextAlignment::center);
}
