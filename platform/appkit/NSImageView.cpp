#include "appkit/NSImageView.h"

#include "appkit/NSGraphicsContext.h"
#include "appkit/NSImage.h"

void NSImageView::drawRect(NSGraphicsContext& context) {
  if (auto picture = NSImage::imageNamed(image_)) context.drawImage(*picture, bounds());
}
