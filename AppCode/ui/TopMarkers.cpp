#include "ui/TopMarkers.h"

#include "appkit/NSGraphicsContext.h"
#include "ui/PaletteColors.h"

void TopArrow::drawRect(NSGraphicsContext& context) {
  NSImageView::drawRect(context);
  context.fillPolygon({{0, 10}, {16, 10}, {8, 0}}, palette_colors::kArrowGrey);
}

void TopCircle::drawRect(NSGraphicsContext& context) {
  NSImageView::drawRect(context);
  context.fillOval(NSRect{0, 0, 5, 5}, palette_colors::kDotRed);
}
