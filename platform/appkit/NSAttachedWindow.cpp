#include "appkit/NSAttachedWindow.h"

class NSAttachedWindow::Frame : public NSView {
 public:
  explicit Frame(NSAttachedWindow& owner) : owner_(owner) {}
  void drawRect(NSGraphicsContext& context) override {
    const double arrow = owner_.hasArrow ? owner_.arrowHeight : 0;
    const NSRect b = bounds();
    const bool above = owner_.side_ == NSAttachedSide::above;
    const NSRect box{0, above ? arrow : 0, b.width, b.height - arrow};
    context.fillRoundedRect(box, owner_.cornerRadius, owner_.borderColor);
    context.fillRoundedRect(NSRect{box.x + 1, box.y + 1, box.width - 2, box.height - 2}, owner_.cornerRadius,
                            owner_.windowBackgroundColor);
    if (!owner_.hasArrow) return;
    const double mid = b.width / 2, half = owner_.arrowBaseWidth / 2;
    if (above) {
      context.fillPolygon({{mid - half, arrow}, {mid + half, arrow}, {mid, 0}}, owner_.windowBackgroundColor);
    } else {
      context.fillPolygon({{mid - half, b.height - arrow}, {mid + half, b.height - arrow}, {mid, b.height}},
                          owner_.windowBackgroundColor);
    }
  }

 private:
  NSAttachedWindow& owner_;
};

NSAttachedWindow::NSAttachedWindow(NSView* view, NSPoint point, NSWindow* parent, NSAttachedSide side, double distance)
    : view_(view), point_(point), parent_(parent), side_(side), distance_(distance), frameView_(std::make_unique<Frame>(*this)) {
  setStyleMask(NSWindowStyleMaskBorderless);
  setOpaque(false);
  setHasShadow(false);
  setContentView(frameView_.get());
  if (view_ != nullptr) frameView_->addSubview(view_);
  layout();
}

NSAttachedWindow::~NSAttachedWindow() {
  if (view_ != nullptr && view_->superview() == frameView_.get()) view_->removeFromSuperview();
  setContentView(nullptr);
}

void NSAttachedWindow::layout() {
  const NSRect content = view_ != nullptr ? view_->frame() : NSRect{};
  const double arrow = hasArrow ? arrowHeight : 0;
  const NSRect parentFrame = parent_ != nullptr ? parent_->frame() : NSRect{};
  const double width = content.width, height = content.height + arrow;
  const double x = parentFrame.x + point_.x - width / 2;
  const double y = side_ == NSAttachedSide::above ? parentFrame.y + point_.y + distance_
                                                  : parentFrame.y + point_.y - distance_ - height;
  setFrame(NSRect{x, y, width, height}, true);
  frameView_->setFrame(NSRect{0, 0, width, height});
  if (view_ != nullptr) view_->setFrame(NSRect{0, side_ == NSAttachedSide::above ? arrow : 0, content.width, content.height});
}
