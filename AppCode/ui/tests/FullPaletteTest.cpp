// The full palette driven by clicks and hovers: panels in the borrowed meeting window, the
// reports to the page, the face changes and stop sharing; and how it looks.
#include "PaletteFixture.h"

#include "ui/FullPaletteViewController.h"
#include "ui/PaletteColors.h"
#include "ui/SmallPaletteControllers.h"

using namespace palette_colors;

namespace {
class FullPaletteTest : public PaletteFixture {
 protected:
  void SetUp() override {
    PaletteFixture::SetUp();
    full = palette->viewController()->firstViewController();
    ASSERT_NE(full, nullptr);
    // What the browser client does once the page says which features it has.
    for (ImageButton* button : palette->getButtonArray()) {
      button->setButtonAvailability(true);
      button->initialiseImages();
    }
  }
  using Sent = TSentMessages::value_type;
  FullPaletteViewController* full = nullptr;
};

TEST_F(FullPaletteTest, APanelOpensClosesAndReopensWithTheReportsThePageExpects) {
  click(full->chatButton);
  EXPECT_EQ(takeSent(), (TSentMessages{{"setRender", "chat"}}));
  EXPECT_FALSE(full->chatTopArrow->isHidden());
  EXPECT_EQ(palette->getFocusedArrow(), full->chatTopArrow);
  ASSERT_EQ(paletteWindow->childWindows(), std::vector<NSWindow*>{meeting});
  // The pop-over is centred on the arrow, its bottom 8 points above the arrow's origin.
  const NSRect arrow = full->chatTopArrow->convertRectToWindow(full->chatTopArrow->bounds());
  const NSRect w = paletteWindow->frame();
  EXPECT_EQ(meeting->frame(), (NSRect{w.x + arrow.x + arrow.width / 2 - 332 / 2, w.y + arrow.y + 8, 332, 244}));
  EXPECT_EQ(meeting->styleMask(), NSWindowStyleMaskBorderless);

  click(full->chatButton);
  EXPECT_EQ(takeSent(), (TSentMessages{{"setRender", ""}}));
  EXPECT_FALSE(meeting->isVisible());
  EXPECT_TRUE(full->chatTopArrow->isHidden());

  click(full->chatButton);
  EXPECT_EQ(takeSent(), (TSentMessages{{"setActiveIcon", "chat"}}));
  EXPECT_TRUE(meeting->isVisible() || !paletteWindow->childWindows().empty());
}

TEST_F(FullPaletteTest, PanelsSwitchExclusivelyAndTheMicrophoneRemembersTheOpenPanel) {
  click(full->chatButton);
  click(full->attendeeButton);
  EXPECT_EQ(takeSent(), (TSentMessages{{"setRender", "chat"}, {"setRender", "attendee"}}));
  int on = 0;
  for (ImageButton* button : palette->getButtonArray()) on += button->state() == NSControlStateValueOn;
  EXPECT_EQ(on, 1);
  EXPECT_EQ(full->attendeeButton->layerBackgroundColor(), kSelectedGrey);
  EXPECT_EQ(full->chatButton->layerBackgroundColor(), kRestingGrey);
  EXPECT_TRUE(full->chatTopArrow->isHidden());
  EXPECT_FALSE(full->attendeeTopArrow->isHidden());

  click(full->chatButton);
  click(full->micButton);
  click(full->chatButton);
  EXPECT_EQ(takeSent(), (TSentMessages{{"setRender", "chat"}, {"setRender", "microphone"}, {"setActiveIcon", "chat"}}));
}

TEST_F(FullPaletteTest, NotificationsOpenAWiderPopOverAndHideTheirDot) {
  full->notfIconCircle->setHidden(false);
  click(full->notificationButton);
  EXPECT_EQ(takeSent(), (TSentMessages{{"setRender", "notification"}}));
  EXPECT_DOUBLE_EQ(meeting->frame().width, 400);
  EXPECT_DOUBLE_EQ(meeting->frame().height, 244);
  EXPECT_TRUE(full->notfIconCircle->isHidden());
}

TEST_F(FullPaletteTest, UnavailablePanelsAndADisabledMicrophoneIgnoreClicks) {
  full->chatButton->setButtonAvailability(false);
  full->chatButton->initialiseImages();
  click(full->chatButton);
  full->micButton->setMicButtonMode(phoneDisabled);
  click(full->micButton);
  EXPECT_TRUE(takeSent().empty());
  EXPECT_TRUE(paletteWindow->childWindows().empty());
}

TEST_F(FullPaletteTest, BackGivesTheMeetingWindowBackAndShowsTheSwitchFace) {
  click(full->chatButton);
  takeSent();
  click(full->backButton);
  EXPECT_EQ(takeSent(), (TSentMessages{{"setRender", "back"}}));
  EXPECT_EQ(meeting->frame(), kMeetingFrame);
  EXPECT_EQ(meeting->styleMask(), 15u);
  EXPECT_EQ(meeting->level(), kMeetingLevel);
  EXPECT_TRUE(meeting->isVisible());
  EXPECT_TRUE(paletteWindow->childWindows().empty()) << paletteWindow->childWindows().size() << " " << (paletteWindow->childWindows().empty() ? nullptr : paletteWindow->childWindows()[0]) << " meeting " << meeting;
  EXPECT_EQ(paletteWindow->level(), kMeetingLevel + 1);
  ViewController* faces = palette->viewController();
  ASSERT_NE(faces->thirdViewController(), nullptr);
  EXPECT_EQ(faces->ourView()->subviews(), std::vector<NSView*>{faces->thirdViewController()->view()});
  for (ImageButton* button : palette->getButtonArray()) EXPECT_EQ(button->state(), NSControlStateValueOff);
  EXPECT_EQ(full->stopShareButton->layerBackgroundColor(), kStopRed);
  EXPECT_TRUE(palette->paletteButtonClicked.first.empty());
}

TEST_F(FullPaletteTest, TheMicrophoneInPhoneModeAlsoGoesToTheSwitchFace) {
  full->micButton->setMicButtonMode(phone);
  click(full->micButton);
  EXPECT_EQ(takeSent(), (TSentMessages{{"setRender", "microphone"}}));
  EXPECT_NE(palette->viewController()->thirdViewController(), nullptr);
}

TEST_F(FullPaletteTest, AnnotateAndCollapseChangeFaces) {
  click(full->annotateButton);
  EXPECT_EQ(takeSent(), (TSentMessages{{"setRender", "annotate"}}));
  ASSERT_NE(palette->viewController()->fourthViewController(), nullptr);
  palette->viewController()->goToFullPanelView();
  click(full->minimizeButton);
  EXPECT_EQ(takeSent(), (TSentMessages{{"setRender", "maximize"}}));
  EXPECT_NE(palette->viewController()->secondViewController(), nullptr);
  EXPECT_FALSE(meeting->isVisible());
}

TEST_F(FullPaletteTest, StopSharingRestoresTheMeetingWindowAndEndsPaletteMode) {
  meeting->toggleFullScreen();
  std::weak_ptr<PaletteWindowController> weak = paletteWindowController;
  click(full->chatButton);
  EXPECT_EQ(meeting->styleMask() & NSWindowStyleMaskFullScreen, 0u);  // left full screen first
  takeSent();
  pointer->click(centre(full->stopShareButton));
  EXPECT_EQ(takeSent(), (TSentMessages{{"setRender", "stopShare"}}));
  EXPECT_EQ(paletteWindowController, nullptr);
  EXPECT_TRUE(paletteWindow->isClosed());
  EXPECT_FALSE(paletteWindow->isVisible());
  EXPECT_EQ(meeting->frame(), kMeetingFrame);
  EXPECT_EQ(meeting->styleMask(), 15u);  // the open chat panel had made it borderless
  EXPECT_EQ(meeting->level(), kMeetingLevel);
  NSMainQueue::main().runPending();
  EXPECT_TRUE(weak.expired());
}

TEST_F(FullPaletteTest, WithoutAMainFrameNothingIsSentButThePanelStillOpens) {
  browser->hasMainFrame = false;
  click(full->chatButton);
  EXPECT_TRUE(takeSent().empty());
  EXPECT_EQ(paletteWindow->childWindows(), std::vector<NSWindow*>{meeting});
}

TEST_F(FullPaletteTest, DrawnFaceShowsHoverSelectionDotsAndTheRedStopButton) {
  const NSPoint chat = centre(full->chatButton);
  const NSPoint attendee = centre(full->attendeeButton);
  const NSPoint stop = centre(full->stopShareButton);
  NSBitmap resting = draw("full_palette_resting");
  expectColor(resting.colorAt(static_cast<int>(chat.x), static_cast<int>(chat.y)), kWakeGrey);
  EXPECT_NEAR(resting.colorAt(static_cast<int>(chat.x), static_cast<int>(chat.y)).alpha, 0.75, 0.01);
  expectColor(resting.colorAt(static_cast<int>(stop.x), static_cast<int>(stop.y)), kStopRed);

  hover(full->chatButton);
  NSBitmap hovered = draw("full_palette_hover");
  expectColor(hovered.colorAt(static_cast<int>(chat.x), static_cast<int>(chat.y)), kHoverGrey);
  EXPECT_NEAR(hovered.colorAt(static_cast<int>(chat.x), static_cast<int>(chat.y)).alpha, 0.95, 0.01);

  click(full->attendeeButton);
  full->chatIconCircle->setHidden(false);
  pointer->leave();
  NSBitmap selected = draw("full_palette_selected");
  expectColor(selected.colorAt(static_cast<int>(attendee.x), static_cast<int>(attendee.y)), kSelectedGrey);
  expectColor(selected.colorAt(static_cast<int>(chat.x), static_cast<int>(chat.y)), kRestingGrey);
  const NSPoint dot = centre(full->chatIconCircle);
  expectColor(selected.colorAt(static_cast<int>(dot.x), static_cast<int>(dot.y)), kDotRed);
  // The open panel's arrow, grey over the strip.
  const NSRect arrow = full->attendeeTopArrow->convertRectToWindow(full->attendeeTopArrow->bounds());
  expectColor(selected.colorAt(static_cast<int>(arrow.x + 8), static_cast<int>(arrow.y + 7)), kArrowGrey);
}
}  // namespace
