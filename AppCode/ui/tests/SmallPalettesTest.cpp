// The switch, mini and annotate faces: resets when shown, their swap and stop actions, and what
// they announce.
#include "PaletteFixture.h"

#include "ui/AnnotatePaletteController.h"
#include "ui/ButtonsTextControl.h"
#include "ui/FullPaletteViewController.h"
#include "ui/PaletteButtonWalk.h"
#include "ui/PaletteColors.h"
#include "ui/SmallPaletteControllers.h"

using namespace palette_colors;

namespace {
using SmallPalettesTest = PaletteFixture;

TEST_F(SmallPalettesTest, ShowingAFaceAgainTurnsItsButtonsOffWithRestingColours) {
  ViewController* faces = palette->viewController();
  faces->goToThirdView();
  SwitchPaletteController* sw = faces->thirdViewController();
  sw->stopButton()->setState(NSControlStateValueOn);
  sw->specialButton()->setState(NSControlStateValueOn);
  sw->specialButton()->setLayerBackgroundColor(kHoverGrey);
  faces->goToFirstPanelView();
  faces->goToThirdView();
  EXPECT_EQ(sw->stopButton()->state(), NSControlStateValueOff);
  EXPECT_EQ(sw->specialButton()->state(), NSControlStateValueOff);
  EXPECT_EQ(sw->stopButton()->layerBackgroundColor(), kStopRed);
  EXPECT_EQ(sw->specialButton()->layerBackgroundColor(), kRestingGrey);

  faces->goToFirstPanelView();
  faces->goToFourthView();
  AnnotatePaletteController* annotate = faces->fourthViewController();
  annotate->resumeButton()->setLayerBackgroundColor(kHoverGrey);
  faces->goToFullPanelView();
  faces->goToFourthView();
  EXPECT_EQ(annotate->resumeButton()->layerBackgroundColor(), kRestingGrey);
}

TEST_F(SmallPalettesTest, SwapActionsReportAndOnlyTheSwitchFaceHidesTheMeetingWindow) {
  ViewController* faces = palette->viewController();
  faces->goToThirdView();
  click(faces->thirdViewController()->specialButton());
  EXPECT_EQ(takeSent(), (TSentMessages{{"setRender", "switchToMiniCtrl"}}));
  EXPECT_FALSE(meeting->isVisible());
  EXPECT_EQ(faces->thirdViewController()->specialButton()->state(), NSControlStateValueOff);
  EXPECT_EQ(faces->ourView()->subviews(), std::vector<NSView*>{faces->firstViewController()->view()});

  meeting->orderFront();
  faces->goToSecondView();
  click(faces->secondViewController()->specialButton());
  EXPECT_EQ(takeSent(), (TSentMessages{{"setRender", "maximize"}}));
  EXPECT_TRUE(meeting->isVisible());
  EXPECT_EQ(faces->ourView()->subviews(), std::vector<NSView*>{faces->firstViewController()->view()});
}

TEST_F(SmallPalettesTest, ResumeGoesBackToTheFullFaceAndHidesTheMeetingWindow) {
  ViewController* faces = palette->viewController();
  faces->goToFourthView();
  MacImageButton* resume = faces->fourthViewController()->resumeButton();
  // The caption lies over the button; the click goes through it.
  ASSERT_EQ(resume->subviews().size(), 2u);
  ASSERT_NE(dynamic_cast<ButtonsTextControl*>(resume->subviews()[1]), nullptr);
  click(resume->subviews()[1]);
  EXPECT_EQ(takeSent(), (TSentMessages{{"setRender", "resumeSharing"}}));
  EXPECT_EQ(resume->state(), NSControlStateValueOff);
  EXPECT_FALSE(meeting->isVisible());
  EXPECT_EQ(faces->ourView()->subviews(), std::vector<NSView*>{faces->firstViewController()->view()});
}

TEST_F(SmallPalettesTest, StopFromEachSmallFaceLeavesFullScreenRestoresTheMeetingWindowAndEndsPaletteMode) {
  for (int face : {2, 3, 4}) {
    SCOPED_TRACE(face);
    if (!paletteWindowController) SetUp();
    ViewController* faces = palette->viewController();
    MacImageButton* stop = nullptr;
    if (face == 2) {
      faces->goToSecondView();
      stop = faces->secondViewController()->stopButton();
    } else if (face == 3) {
      faces->goToThirdView();
      stop = faces->thirdViewController()->stopButton();
    } else {
      faces->goToFourthView();
      stop = faces->fourthViewController()->stopButton();
    }
    meeting->setFrame(NSRect{0, 0, 332, 244}, true);
    meeting->setLevel(7);
    meeting->toggleFullScreen();
    std::weak_ptr<PaletteWindowController> weak = paletteWindowController;
    click(stop);
    EXPECT_EQ(takeSent(), (TSentMessages{{"setRender", "stopShare"}}));
    EXPECT_EQ(meeting->styleMask(), 15u);
    EXPECT_EQ(meeting->frame(), kMeetingFrame);
    EXPECT_EQ(meeting->level(), kMeetingLevel);
    EXPECT_TRUE(meeting->isVisible());
    EXPECT_EQ(paletteWindowController, nullptr);
    EXPECT_TRUE(weak.expired());
    TearDown();
  }
}

TEST_F(SmallPalettesTest, ButtonsAreAnnouncedAndLoopInTabOrder) {
  NSWindow window;
  NSView root;
  window.setContentView(&root);
  NSButton plain, titled, nested;
  titled.title = "Help";
  plain.addSubview(&nested);  // buttons inside buttons are found too
  root.addSubview(&plain);
  root.addSubview(&titled);
  setupFaceAccessibility(&root, "label", "help", {});
  EXPECT_EQ(plain.accessibilityLabel, "Button");
  EXPECT_EQ(titled.accessibilityLabel, "Help");
  EXPECT_EQ(nested.accessibilityHelp, "Velnor Quenth control button");
  setupTabNavigation(&root);
  EXPECT_EQ(plain.nextKeyView, &nested);
  EXPECT_EQ(nested.nextKeyView, &titled);
  EXPECT_EQ(titled.nextKeyView, &plain);
  EXPECT_EQ(window.firstResponder(), &plain);
  NSView empty;
  NSWindow other;
  other.setContentView(&empty);
  setupTabNavigation(&empty);
  EXPECT_EQ(other.firstResponder(), nullptr);
}

TEST_F(SmallPalettesTest, DrawnSmallFaces) {
  ViewController* faces = palette->viewController();
  faces->goToSecondView();
  NSBitmap mini = draw("mini_palette");
  const NSPoint stop = centre(faces->secondViewController()->stopButton());
  expectColor(mini.colorAt(static_cast<int>(stop.x), static_cast<int>(stop.y)), kStopRed);
  faces->goToFirstView();
  faces->goToThirdView();
  NSBitmap switcher = draw("switch_palette");
  const NSPoint back = centre(faces->thirdViewController()->specialButton());
  expectColor(switcher.colorAt(static_cast<int>(back.x) - 30, static_cast<int>(back.y)), kRestingGrey);
  faces->goToFirstPanelView();
  faces->goToFourthView();
  NSBitmap annotate = draw("annotate_palette");
  const NSRect resume = faces->fourthViewController()->resumeButton()->convertRectToWindow(NSRect{2, 2, 1, 1});
  expectColor(annotate.colorAt(static_cast<int>(resume.x), static_cast<int>(resume.y)), kRestingGrey);
}
}  // namespace
