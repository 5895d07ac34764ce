#include "ui/ToastViews.h"

#include "ui/CMacToastManager.h"

#include "appkit/NSGraphicsContext.h"

namespace {
constexpr NSColor kFrameBlue{0.149, 0.502, 0.922, 1};
constexpr NSColor kWhite{1, 1, 1, 1};
constexpr NSColor kHoverGrey{0.91, 0.91, 0.91, 1};
constexpr NSColor kCaptionGrey{0.455, 0.455, 0.455, 1};
constexpr double kFrameLine = 3;
// The caption's frame from the button's top left (a button lays out its subviews top down): its
// first line sits at the top of the 25-point button, the rest is clipped away.
constexpr NSRect kCaptionFrame{1, 1, 150, 100};

NSRect captionFrame(const NSRect& button) {
  return NSRect{kCaptionFrame.x, button.height - kCaptionFrame.y - kCaptionFrame.height, kCaptionFrame.width,
                kCaptionFrame.height};
}
// Lines are this many font sizes apart.
constexpr double kLineSpacing = 1.25;

// A text view's text runs from its top: the first line is what the button shows.
class ToastCaption : public ButtonsTextControl {
 public:
  using ButtonsTextControl::ButtonsTextControl;
  void drawRect(NSGraphicsContext& context) override {
    const NSRect b = bounds();
    const double line = font.size * kLineSpacing;
    context.drawText(string, NSRect{textContainerInset.x, b.height - textContainerInset.y - line,
                                    b.width - 2 * textContainerInset.x, line},
                     font, textColor, alignment);
  }
};
constexpr double kButtonRadius = 10;
constexpr size_t kShortTitle = 5;
}  // namespace

void MacToastView::drawRect(NSGraphicsContext& context) {
  const NSRect b = bounds();
  context.fillRect(b, kWhite);
  context.strokeRect(b, kFrameLine, kFrameBlue);
  if (stacked) {
    // (3, 7, 362, 3) from the top, in y-up coordinates.
    const NSRect strip{3, b.height - 7 - 3, 362, 3};
    context.strokeRect(strip, kFrameLine, kFrameBlue);
    context.fillRect(strip, kWhite);
    context.strokeRect(strip, kFrameLine, kWhite);
  }
}

ToastButton::ToastButton(const NSRect& frame) : NSButton(frame), caption_(std::make_unique<ToastCaption>(captionFrame(frame))) {
  caption_->verticallyResizable = false;
  caption_->editable = false;
  caption_->selectable = false;
  caption_->drawsBackground = false;
  caption_->font = NSFontSpec{"Velnor Clean", 15, false};
  caption_->alignment = NSTextAlignment::left;
  caption_->textColor = kCaptionGrey;
  setCornerRadius(kButtonRadius);
  addSubview(caption_.get());
}

ToastButton::~ToastButton() = default;

void ToastButton::setTitleText(const std::string& text) {
  caption_->string = text;
  caption_->textContainerInset = text.size() <= kShortTitle ? NSPoint{5, 1} : NSPoint{0, 1};
  setNeedsDisplay();
}

void ToastButton::setBackgroundColor(const NSColor& color) {
  background_ = color;
  setNeedsDisplay();
}

void ToastButton::drawRect(NSGraphicsContext& context) {
  NSButton::drawRect(context);
  background_ = hovered_ ? kHoverGrey : kWhite;
  context.fillRoundedRect(bounds(), kButtonRadius, background_);
}

void ToastButton::mouseEntered() {
  if (!isEnabled()) return;
  hovered_ = true;
  setNeedsDisplay();
}

void ToastButton::mouseExited() {
  if (!isEnabled()) return;
  hovered_ = false;
  setNeedsDisplay();
}

void ToastButton::mouseDown() {
  NSButton::mouseDown();
  if (manager_ != nullptr) manager_->buttonClicked(this, toastId_, buttonId_);
}
