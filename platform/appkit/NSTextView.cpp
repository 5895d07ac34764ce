#include "appkit/NSTextView.h"

void NSTextView::drawRect(NSGraphicsContext& context) {
  const NSRect area = bounds();
  if (drawsBackground) context.fillRect(area, NSColor{1, 1, 1, 1});
  const NSRect inner{area.x + textContainerInset.x, area.y + textContainerInset.y,
                     area.width - 2 * textContainerInset.x, area.height - 2 * textContainerInset.y};
  context.drawText(string, inner, font, textColor, alignment);
}
