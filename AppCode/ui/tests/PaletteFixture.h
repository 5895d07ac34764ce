// Palette mode as the browser client starts it, over a fake meeting browser, with a pointer on
// the palette window and drawn images of it kept beside the test.
#pragma once

#include "appkit/NSMainQueue.h"
#include "appkit/NSPointer.h"
#include "appkit/NSWindowRenderer.h"
#include "DrawnImage.h"
#include "FakeMeetingBrowser.h"
#include "ui/MacPaletteWindowController.h"
#include "ui/ViewController.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

class PaletteFixture : public ::testing::Test {
 protected:
  static constexpr NSRect kMeetingFrame{100, 120, 1024, 700};
  static constexpr long kMeetingLevel = 0;

  void SetUp() override {
    NSMainQueue::main().resetForTesting();
    NSView::forgetAllWindowsForTesting();
    NSApplication::sharedApplication().resetForTesting();
    NSScreen::setMainScreenForTesting(NSRect{0, 0, 1440, 875});
    meeting = NSView::registerWindowForHandle(&handle_)->window();
    meeting->setFrame(kMeetingFrame, true);
    browser = new FakeMeetingBrowser(&handle_);
    // What the browser client does on "showPalette".
    paletteWindowController = std::make_shared<MacPaletteWindowController>("PaletteWindowController");
    paletteWindowController->setOriginalWindowLevel(meeting->level());
    paletteWindowController->setWindowYes(meeting);
    paletteWindowController->setBrowserYes(browser);
    paletteWindowController->setBrowserDimension(kMeetingFrame.width, kMeetingFrame.height);
    paletteWindowController->setBrowserCoorindates(kMeetingFrame.x, kMeetingFrame.y);
    paletteWindowController->showWindow();
    palette = MacPaletteWindowController::current();
    paletteWindow = palette->window();
    pointer = std::make_unique<NSPointer>(*paletteWindow);
    NSMainQueue::main().runPending();
  }

  void TearDown() override {
    pointer.reset();
    paletteWindowController.reset();
    NSMainQueue::main().resetForTesting();
    NSView::forgetAllWindowsForTesting();
  }

  // The centre of a view in the palette window's coordinates.
  static NSPoint centre(const NSView* view) {
    const NSRect r = view->convertRectToWindow(view->bounds());
    return NSPoint{r.x + r.width / 2, r.y + r.height / 2};
  }
  void click(const NSView* view) {
    pointer->click(centre(view));
    NSMainQueue::main().runPending();
  }
  void hover(const NSView* view) {
    pointer->moveTo(centre(view));
    NSMainQueue::main().runPending();
  }
  // The palette window drawn, written to the build tree as <name>.png for a look.
  NSBitmap draw(const std::string& name) {
    NSBitmap image = NSWindowRenderer::render(*paletteWindow);
    writeDrawnImage(image, name);
    return image;
  }
  static void expectColor(const NSColor& actual, const NSColor& expected) {
    constexpr double kTolerance = 1.5 / 255;
    EXPECT_NEAR(actual.red, expected.red, kTolerance);
    EXPECT_NEAR(actual.green, expected.green, kTolerance);
    EXPECT_NEAR(actual.blue, expected.blue, kTolerance);
  }
  TSentMessages takeSent() {
    TSentMessages out = std::move(browser->sent);
    browser->sent.clear();
    return out;
  }

  NSWindow* meeting = nullptr;
  CefRefPtr<FakeMeetingBrowser> browser;
  MacPaletteWindowController* palette = nullptr;
  NSWindow* paletteWindow = nullptr;
  std::unique_ptr<NSPointer> pointer;

 private:
  int handle_ = 0;
};
