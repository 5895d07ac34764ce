#include "ui/TwoButtonFace.h"

namespace {
constexpr double kMargin = 8;
constexpr double kButtonHeight = 40;
constexpr double kBoxRadius = 8;
constexpr NSColor kBoxColor = NSColor::fromBytes(20, 20, 20);
}  // namespace

TwoButtonFace::TwoButtonFace(const std::string& firstId, double firstWidth, const std::string& secondId,
                             double secondWidth) {
  const double width = 3 * kMargin + firstWidth + secondWidth;
  const double height = kButtonHeight + 2 * kMargin;
  view = std::make_unique<NSView>(NSRect{0, 0, width, height});
  boxView = std::make_unique<NSView>(NSRect{0, 0, width, height});
  boxView->setLayerBackgroundColor(kBoxColor);
  boxView->setCornerRadius(kBoxRadius);
  view->addSubview(boxView.get());
  first = std::make_unique<MacImageButton>(NSRect{kMargin, kMargin, firstWidth, kButtonHeight}, firstId);
  second = std::make_unique<MacImageButton>(NSRect{2 * kMargin + firstWidth, kMargin, secondWidth, kButtonHeight}, secondId);
  boxView->addSubview(first.get());
  boxView->addSubview(second.get());
  first->awakeFromNib();
  second->awakeFromNib();
}
