#include "ui/ButtonsTextControl.h"

#include "appkit/NSCursor.h"

void ButtonsTextControl::mouseEntered() {
  NSTextView::mouseEntered();
  NSCursor::set(NSCursorKind::pointingHand);
}

void ButtonsTextControl::mouseExited() {
  NSTextView::mouseExited();
  NSCursor::set(NSCursorKind::arrow);
}

void ButtonsTextControl::mouseDown() {
  NSTextView::mouseDown();
  NSCursor::set(NSCursorKind::pointingHand);
}
