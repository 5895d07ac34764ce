// The palette window, its controller and the face switcher.
#include "PaletteFixture.h"

#include "ui/AnnotatePaletteController.h"
#include "ui/FullPaletteViewController.h"
#include "ui/MainWindow.h"
#include "ui/SmallPaletteControllers.h"

namespace {
using PaletteWindowTest = PaletteFixture;

TEST_F(PaletteWindowTest, TheWindowFloatsCentredNearTheBottomAndStartsOnTheFullFace) {
  EXPECT_EQ(paletteWindow->level(), 3);
  EXPECT_EQ(paletteWindow->collectionBehavior(), NSWindowCollectionBehaviorCanJoinAllSpaces);
  const NSRect frame = paletteWindow->frame();
  EXPECT_DOUBLE_EQ(frame.x, 1440 / 2 - frame.width / 2);
  EXPECT_DOUBLE_EQ(frame.y, MainWindow::kBottomOffset);
  EXPECT_FALSE(paletteWindow->isOpaque());
  EXPECT_TRUE(paletteWindow->isMovableByWindowBackground());
  EXPECT_EQ(NSApplication::sharedApplication().activations(), 1) << "the palette brings the application forward";
  EXPECT_FALSE(meeting->hidesOnDeactivate());
  EXPECT_EQ(paletteWindow->accessibilityTitle, "Velnor Quenth Mini Controls");
  EXPECT_EQ(paletteWindow->delegate(), palette);

  ViewController* faces = palette->viewController();
  ASSERT_NE(faces->firstViewController(), nullptr);
  EXPECT_EQ(faces->ourView()->subviews(), std::vector<NSView*>{faces->firstViewController()->view()});
  EXPECT_EQ(palette->getBoxViewFullPalette(), faces->firstViewController()->boxView());
  const auto buttons = palette->getButtonArray();
  const std::vector<std::string> order{"screenshare", "mic",      "camera", "attendee", "chat",    "raiseHand",
                                       "notifications", "annotate", "backButton", "stop", "minimize"};
  ASSERT_EQ(buttons.size(), order.size());
  for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(buttons[i]->identifier(), order[i]);
  EXPECT_EQ(palette->getCircleNotifArray().size(), 3u);
  EXPECT_EQ(palette->getArrowArray().size(), 6u);
}

TEST_F(PaletteWindowTest, PlacementOnAScreenOf1440WithA500WideWindow) {
  MainWindow window;
  window.setFrame(NSRect{0, 0, 500, 60}, false);
  NSView view;
  window.setContentView(&view);
  EXPECT_EQ(window.frame(), (NSRect{470, 56, 500, 60}));
  NSScreen::setMainScreenForTesting(std::nullopt);
  window.setContentView(&view);
  EXPECT_DOUBLE_EQ(window.frame().x, -250);
}

TEST_F(PaletteWindowTest, FaceSwitchesReuseTheFacesAndKeepTheirRegistrations) {
  ViewController* faces = palette->viewController();
  FullPaletteViewController* full = faces->firstViewController();
  const auto buttons = palette->getButtonArray();
  faces->goToFourthView();
  EXPECT_EQ(faces->ourView()->subviews(), std::vector<NSView*>{faces->fourthViewController()->view()});
  EXPECT_EQ(palette->getBoxViewAmnotatePalette(), faces->fourthViewController()->boxView());
  faces->goToFullPanelView();
  EXPECT_EQ(faces->firstViewController(), full);
  EXPECT_EQ(palette->getButtonArray(), buttons);
  faces->goToSecondView();
  faces->goToFirstView();
  faces->goToThirdView();
  faces->goToFirstPanelView();
  EXPECT_EQ(faces->ourView()->subviews(), std::vector<NSView*>{full->view()});
}

TEST_F(PaletteWindowTest, ContainersWithoutAKnownIdentifierStartOnTheAnnotateFace) {
  NSView container;
  container.setIdentifier("somethingElse");
  ViewController faces(&container);
  faces.awakeFromNib();
  ASSERT_NE(faces.fourthViewController(), nullptr);
  EXPECT_EQ(faces.firstViewController(), nullptr);
  EXPECT_EQ(container.subviews(), std::vector<NSView*>{faces.fourthViewController()->view()});
}

TEST_F(PaletteWindowTest, ClosingThePaletteWindowEndsPaletteModeButOtherWindowsDoNot) {
  std::weak_ptr<PaletteWindowController> weak = paletteWindowController;
  NSWindow other;
  other.setDelegate(palette);
  other.close();
  EXPECT_NE(paletteWindowController, nullptr);
  paletteWindow->close();
  EXPECT_EQ(paletteWindowController, nullptr);
  // The controller goes at the next turn of the main queue.
  EXPECT_FALSE(weak.expired());
  NSMainQueue::main().runPending();
  EXPECT_TRUE(weak.expired());
}
}  // namespace
