#include "ui/ToastViews.h"

#include "ui/CMacToastManager.h"

namespace {
constexpr NSColor kFrameBlue{0.149, 0.502, 0.922, 1};
constexpr NSColor kWhite{1, 1, 1, 1};
constexpr NSColor kHoverGrey{0.91, 0.91, 0.91, 1};
constexpr NSColor kCaptionGrey{0.455, 0.455, 0.455, 1};
constexpr double kFrameLine = 3;
constexpr NSRect kCaptionFrame{1, 1, 150, 100};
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

ToastButton::ToastButton(const NSRect& frame) : NSButton(frame), caption_(std::make_unique<ButtonsTextControl>(kCaptionFrame)) {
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

NSColor ToastButton::backgroundColor() const { return hovered_ ? kHoverGrey : kWhite; }

void ToastButton::drawRect(NSGraphicsContext& context) {
  NSButton::drawRect(context);
  context.fillRoundedRect(bounds(), kButtonRadius, backgroundColor());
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
