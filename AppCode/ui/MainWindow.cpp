#include "ui/MainWindow.h"

#include "ui/PaletteSupport.h"

void MainWindow::awakeFromNib() {
  setLevel(kFloatingWindowLevel);
  setCollectionBehavior(NSWindowCollectionBehaviorCanJoinAllSpaces);
  orderFront();
}

void MainWindow::setContentView(NSView* view) {
  if (view != nullptr) {
    const double screenWidth = NSScreen::mainScreenVisibleFrame().value_or(NSRect{}).width;
    const NSRect now = frame();
    setFrame(NSRect{screenWidth / 2 - now.width / 2, kBottomOffset, now.width, now.height}, true);
    setOpaque(false);
    setBackgroundColor(NSColor{0, 0, 0, 0});
    setMovableByWindowBackground(true);
    setHidesOnDeactivate(false);
    NSApplication::sharedApplication().activateIgnoringOtherApps(true);
  }
  NSWindow::setContentView(view);
}
