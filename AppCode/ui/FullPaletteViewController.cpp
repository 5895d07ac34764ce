#include "ui/FullPaletteViewController.h"

#include "ui/MacPaletteWindowController.h"
#include "ui/PaletteColors.h"
#include "ui/PaletteSupport.h"

#include <array>

using namespace palette_colors;

namespace {
// The builder's layout: a strip of buttons in a box, the arrows above it.
constexpr double kButtonSide = 40;
constexpr double kButtonStep = 44;
constexpr double kMargin = 8;
constexpr double kBoxHeight = 56;
constexpr double kFaceHeight = 70;
constexpr double kBoxRadius = 8;
constexpr double kArrowWidth = 16, kArrowHeight = 10;
constexpr double kDotSide = 5;
constexpr NSColor kBoxColor = NSColor::fromBytes(20, 20, 20);

struct ButtonLayout {
  const char* identifier;
  double width;
  const char* label;
  const char* help;
};
// In the order of the registered button array.
constexpr std::array kButtonLayouts{
    ButtonLayout{"screenshare", kButtonSide, "Screen Share", "Preview Shared screen"},
    ButtonLayout{"mic", kButtonSide, "Microphone", "Toggle microphone on or off"},
    ButtonLayout{"camera", kButtonSide, "Camera feeds", "View Camera feeds"},
    ButtonLayout{"attendee", kButtonSide, "Attendees", "View list of meeting attendees"},
    ButtonLayout{"chat", kButtonSide, "Chat", "View meeting chat"},
    ButtonLayout{"raiseHand", kButtonSide, "Raised Hands", "View raised hands"},
    ButtonLayout{"notifications", kButtonSide, "Notifications", "View meeting notifications"},
    ButtonLayout{"annotate", kButtonSide, "Pause and Annotate", "Pause screen sharing and annotate"},
    ButtonLayout{"backButton", 80, "Back to Session", "Return to the main session room"},
    ButtonLayout{"stop", 100, "Stop Sharing", "Stop screen sharing"},
    ButtonLayout{"minimize", kButtonSide, "Collapse Controls", "Minimize to compact control view"},
};

struct MarkerLayout {
  size_t button;  // index in kButtonLayouts it sits over
  const char* label;
  const char* help;
};
constexpr std::array kArrowLayouts{
    MarkerLayout{0, "Screen share indicator", "Visual indicator for screen share pod"},
    MarkerLayout{2, "Camera indicator", "Visual indicator for camera feeds"},
    MarkerLayout{3, "Attendees indicator", "Visual indicator for attendees pod"},
    MarkerLayout{4, "Chat indicator", "Visual indicator for chat pod"},
    MarkerLayout{5, "Raise hands indicator", "Visual indicator for raised hands pod"},
    MarkerLayout{6, "Notifications indicator", "Visual indicator for notifications pod"},
};
constexpr std::array kCircleLayouts{
    MarkerLayout{4, "New chat message", "Indicates there are unread chat messages"},
    MarkerLayout{5, "Hand raised", "Indicates someone has raised their hand"},
    MarkerLayout{6, "New notification", "Indicates there are new notifications"},
};

struct PanelSpec {
  const char* identifier;
  const char* icon;
  double width;
};
constexpr std::array kPanels{
    PanelSpec{"screenshare", "screenShare", FullPaletteViewController::kPopoverWidth},
    PanelSpec{"camera", "video", FullPaletteViewController::kPopoverWidth},
    PanelSpec{"attendee", "attendee", FullPaletteViewController::kPopoverWidth},
    PanelSpec{"chat", "chat", FullPaletteViewController::kPopoverWidth},
    PanelSpec{"raiseHand", "raiseHand", FullPaletteViewController::kPopoverWidth},
};

bool isGatedPanel(const std::string& id) {
  return id == "chat" || id == "attendee" || id == "camera" || id == "screenshare" || id == "annotate" ||
         id == "raiseHand";
}

NSRect screenRect(const NSView* view, const NSRect& rect) {
  const NSRect inWindow = view->convertRectToWindow(rect);
  const NSWindow* window = view->window();
  const NSRect origin = window != nullptr ? window->frame() : NSRect{};
  return NSRect{inWindow.x + origin.x, inWindow.y + origin.y, inWindow.width, inWindow.height};
}
}  // namespace

std::unique_ptr<FullPaletteViewController> FullPaletteViewController::initWithNibName(
    const std::string&, FullPaletteViewControllerDelegate* delegate) {
  std::unique_ptr<FullPaletteViewController> face(new FullPaletteViewController());
  face->delegate = delegate;
  face->build();
  face->awakeFromNib();
  return face;
}

FullPaletteViewController::~FullPaletteViewController() {
  if (boxView_) boxView_->removeTrackingArea(this);
}

void FullPaletteViewController::build() {
  double x = kMargin;
  std::vector<double> centres;
  for (const auto& entry : kButtonLayouts) {
    auto button = std::make_unique<MacImageButton>(NSRect{x, kMargin, entry.width, kButtonSide}, entry.identifier);
    button->accessibilityLabel = entry.label;
    button->accessibilityHelp = entry.help;
    button->action = [this](NSButton* sender) { doAction(static_cast<MacImageButton*>(sender)); };
    centres.push_back(x + entry.width / 2);
    x += entry.width + (kButtonStep - kButtonSide);
    ownedButtons_.push_back(std::move(button));
  }
  view_ = std::make_unique<NSView>(NSRect{0, 0, x + kMargin - (kButtonStep - kButtonSide), kFaceHeight});
  boxView_ = std::make_unique<NSView>(NSRect{0, 0, view_->frame().width, kBoxHeight});
  boxView_->setLayerBackgroundColor(kBoxColor);
  boxView_->setCornerRadius(kBoxRadius);
  view_->addSubview(boxView_.get());
  for (auto& button : ownedButtons_) boxView_->addSubview(button.get());
  for (const auto& entry : kArrowLayouts) {
    auto arrow = std::make_unique<TopArrow>(NSRect{centres[entry.button] - kArrowWidth / 2, kBoxHeight, kArrowWidth, kArrowHeight});
    arrow->accessibilityLabel = entry.label;
    arrow->accessibilityHelp = entry.help;
    view_->addSubview(arrow.get());
    arrowArray_.push_back(arrow.get());
    ownedMarkers_.push_back(std::move(arrow));
  }
  for (const auto& entry : kCircleLayouts) {
    const NSRect b = ownedButtons_[entry.button]->frame();
    auto dot = std::make_unique<TopCircle>(NSRect{b.x + b.width - kDotSide - 2, b.y + b.height - kDotSide - 2, kDotSide, kDotSide});
    dot->accessibilityLabel = entry.label;
    dot->accessibilityHelp = entry.help;
    boxView_->addSubview(dot.get());
    circleNotifArray_.push_back(dot.get());
    ownedMarkers_.push_back(std::move(dot));
  }
  auto b = [this](size_t i) { return ownedButtons_[i].get(); };
  screenShareButton = b(0), micButton = b(1), cameraButton = b(2), attendeeButton = b(3), chatButton = b(4);
  raiseHand = b(5), notificationButton = b(6), annotateButton = b(7), backButton = b(8), stopShareButton = b(9);
  minimizeButton = b(10);
  auto arrow = [this](size_t i) { return static_cast<TopArrow*>(arrowArray_[i]); };
  shareScreenTopArrow = arrow(0), cameraTopArrow = arrow(1), attendeeTopArrow = arrow(2), chatTopArrow = arrow(3);
  raiseHandTopArrow = arrow(4), notificationTopArrow = arrow(5);
  auto circle = [this](size_t i) { return static_cast<TopCircle*>(circleNotifArray_[i]); };
  chatIconCircle = circle(0), raiseHandIconCircle = circle(1), notfIconCircle = circle(2);
  for (auto& button : ownedButtons_) button->awakeFromNib();
}

void FullPaletteViewController::awakeFromNib() {
  if (paletteWindowController) {
    paletteWindowController->m_previousButtonClicked.clear();
    paletteWindowController->m_webrtc = true;
  }
  hideAllTopArrowImage();
  for (NSView* dot : circleNotifArray_) dot->setHidden(true);
  buttonArray_.clear();
  for (auto& button : ownedButtons_) buttonArray_.push_back(button.get());
  if (MacPaletteWindowController* palette = MacPaletteWindowController::current()) {
    palette->setButtonArray(std::vector<ImageButton*>(buttonArray_.begin(), buttonArray_.end()));
    palette->setCircleNotifArray(circleNotifArray_);
    palette->setArrowArray(arrowArray_);
    palette->setBoxView(boxView_.get());
    palette->setBoxViewFullPalette(boxView_.get());
  }
  boxView_->setAlphaValue(kBoxAlpha);
  boxView_->addTrackingArea(this);
  stopShareButton->ensureStopButtonRedBackground();
  setupAccessibility();
  setupTabNavigation();
}

void FullPaletteViewController::viewDidAppear() { stopShareButton->ensureStopButtonRedBackground(); }

void FullPaletteViewController::mouseEntered() { boxView_->setAlphaValue(kBoxHoverAlpha); }
void FullPaletteViewController::mouseExited() { boxView_->setAlphaValue(kBoxAlpha); }

void FullPaletteViewController::setupAccessibility() {
  view_->accessibilityRole = "group";
  view_->accessibilityLabel = "Velnor Quenth Mini controls";
  view_->accessibilityHelp =
      "Velnor Quenth controls including screen sharing, microphone, camera, attendees, chat, and notifications";
  for (MacImageButton* button : buttonArray_) {
    button->accessibilityRole = "button";
    button->keyEquivalent.clear();
  }
  for (NSView* marker : circleNotifArray_) marker->accessibilityRole = "image";
  for (NSView* marker : arrowArray_) marker->accessibilityRole = "image";
}

void FullPaletteViewController::setupTabNavigation() {
  const std::array<MacImageButton*, 11> order{backButton,  screenShareButton, micButton,          cameraButton,
                                              attendeeButton, chatButton,     raiseHand,          notificationButton,
                                              annotateButton, stopShareButton, minimizeButton};
  for (size_t i = 0; i < order.size(); ++i) order[i]->nextKeyView = order[(i + 1) % order.size()];
  if (NSWindow* window = view_->window()) {
    window->makeFirstResponder(order.front());
    window->setAutorecalculatesKeyViewLoop(true);
  }
}

void FullPaletteViewController::hideAllTopArrowImage() {
  for (NSView* arrow : arrowArray_) arrow->setHidden(true);
}

void FullPaletteViewController::displayTopArrowImage(NSView* arrow) {
  if (arrow == nullptr) return;
  arrow->setHidden(false);
  arrow->display();
}

void FullPaletteViewController::paintResting(MacImageButton* button) {
  if (button == stopShareButton) {
    button->ensureStopButtonRedBackground();
  } else {
    button->setLayerBackgroundColor(kRestingGrey);
  }
}

void FullPaletteViewController::doAction(MacImageButton* sender) {
  if (sender == nullptr) return;
  if (paletteWindowController) {
    NSWindow* meeting = paletteWindowController->paletteWindow();
    if (meeting != nullptr && (meeting->styleMask() & NSWindowStyleMaskFullScreen) != 0) meeting->toggleFullScreen();
  }
  const std::string id = sender->identifier();
  if (isGatedPanel(id) && !sender->getButtonAvailability()) return;
  if (id == "mic" && (sender->getMicMode() == phoneDisabled || sender->getMicMode() == micDisabled)) return;
  if (sender->state() == NSControlStateValueOn) {
    for (MacImageButton* button : buttonArray_) {
      const bool on = button->identifier() == id;
      button->setState(on ? NSControlStateValueOn : NSControlStateValueOff);
      if (button == stopShareButton) {
        button->ensureStopButtonRedBackground();
      } else {
        button->setLayerBackgroundColor(on ? kSelectedGrey : kRestingGrey);
      }
      if (button != micButton && button != stopShareButton) initialiseImages(button);
    }
    if (id == "stop") {
      shareStop(sender);
    } else if (id == "mic" && sender->getMicMode() == phone) {
      phoneButtonClicked(sender);
    } else if (id == "backButton") {
      firstViewControllerBackButtonClicked(sender);
    } else if (id == "annotate") {
      firstViewControllerAnnotateButtonClicked(sender);
    } else if (id == "minimize") {
      firstViewControllerButtonClicked(sender);
    } else if (id == "mic") {
      muteMic(sender);
    } else {
      showThem(sender);
    }
    return;
  }
  if (paletteWindowController) {
    paletteWindowController->paletteButtonClicked.second = id;
    if (NSWindow* meeting = paletteWindowController->paletteWindow()) meeting->orderOut();
  }
  paintResting(sender);
  hideAllTopArrowImage();
  if (sender == micButton) {
    sender->setLayerBackgroundColor(kRestingGrey);
    muteMic(sender);
  }
  sendPaletteReport(TRendererMessage::setRender, "");
}

void FullPaletteViewController::showThem(MacImageButton* sender) {
  if (!paletteWindowController) return;
  auto& selection = paletteWindowController->paletteButtonClicked;
  const std::string id = sender->identifier();
  selection.first = id;
  hideAllTopArrowImage();
  const char* icon = "notification";
  double width = kNotificationsPopoverWidth;
  NSView* arrow = notificationTopArrow;
  for (size_t i = 0; i < kPanels.size(); ++i) {
    if (id == kPanels[i].identifier) {
      icon = kPanels[i].icon;
      width = kPanels[i].width;
      arrow = arrowArray_[i];
    }
  }
  if (id == "chat") chatIconCircle->setHidden(true);
  if (arrow == notificationTopArrow) notfIconCircle->setHidden(true);
  displayTopArrowImage(arrow);
  if (MacPaletteWindowController* palette = MacPaletteWindowController::current()) palette->setFocusedArrow(arrow);
  const double x = getPopOverWindowX(arrow, width);
  const double y = getPopOverWindowY(arrow);
  if (NSWindow* meeting = paletteWindowController->paletteWindow()) {
    meeting->setHasShadow(false);
    meeting->setStyleMask(NSWindowStyleMaskBorderless);
    meeting->setFrame(NSRect{x, y, width, kPopoverHeight}, true);
    if (NSWindow* own = paletteWindowController->window()) own->addChildWindow(meeting, NSWindowAbove);
  }
  if (selection.first == selection.second) {
    selection.second.clear();
    sendPaletteReport(TRendererMessage::setActiveIcon, icon);
  } else if (selection.first == paletteWindowController->m_previousButtonClicked) {
    selection.second.clear();
    sendPaletteReport(TRendererMessage::setActiveIcon, icon);
  } else {
    sendPaletteReport(TRendererMessage::setRender, icon);
    paletteWindowController->m_previousButtonClicked.clear();
    selection.second.clear();
  }
}

double FullPaletteViewController::getPopOverWindowX(NSView* arrow, double popoverWidth) const {
  const NSRect s = screenRect(view_.get(), view_->frame());
  const NSRect b = boxView_->convertRectToWindow(boxView_->bounds());
  const NSRect a = arrow != nullptr ? boxView_->convertRectFromWindow(arrow->convertRectToWindow(arrow->bounds())) : NSRect{};
  return s.x + b.x + a.x + a.width / 2 - popoverWidth / 2;
}

double FullPaletteViewController::getPopOverWindowY(NSView* arrow) const {
  const NSRect s = screenRect(view_.get(), view_->frame());
  const NSRect b = boxView_->convertRectToWindow(boxView_->bounds());
  const NSRect a = arrow != nullptr ? boxView_->convertRectFromWindow(arrow->convertRectToWindow(arrow->bounds())) : NSRect{};
  return s.y + b.y + a.y + kPopoverGap;
}

void FullPaletteViewController::giveBackMeetingWindow(void (FullPaletteViewControllerDelegate::*face)(), const char* icon) {
  if (!paletteWindowController) return;
  PaletteWindowController& palette = *paletteWindowController;
  NSWindow* meeting = meetingWindowOfBrowser();
  if (meeting != nullptr) meeting->setStyleMask(kMeetingWindowStyle);
  hideAllTopArrowImage();
  NSWindow* own = palette.window();
  removeChildWindowIfPresent(own, meeting);
  restoreMeetingWindowFrame(meeting, palette);
  if (meeting != nullptr) {
    meeting->orderBack();
    meeting->orderFront();
    meeting->setLevel(palette.getOriginalWindowLevel());
  }
  if (own != nullptr) {
    own->setLevel(kFloatingWindowLevel);
    own->orderFront();
    if (meeting != nullptr) own->setLevel(meeting->level() + 1);
  }
  if (delegate != nullptr) (delegate->*face)();
  palette.paletteButtonClicked.clear();
  palette.m_previousButtonClicked.clear();
  resetButtons();
  sendPaletteReport(TRendererMessage::setRender, icon);
}

void FullPaletteViewController::firstViewControllerBackButtonClicked(MacImageButton*) {
  giveBackMeetingWindow(&FullPaletteViewControllerDelegate::goToThirdView, "back");
}

void FullPaletteViewController::phoneButtonClicked(MacImageButton*) {
  giveBackMeetingWindow(&FullPaletteViewControllerDelegate::goToThirdView, "microphone");
}

void FullPaletteViewController::firstViewControllerAnnotateButtonClicked(MacImageButton*) {
  giveBackMeetingWindow(&FullPaletteViewControllerDelegate::goToFourthView, "annotate");
}

void FullPaletteViewController::firstViewControllerButtonClicked(MacImageButton*) {
  hideAllTopArrowImage();
  if (delegate != nullptr) delegate->goToSecondView();
  if (paletteWindowController) {
    if (NSWindow* meeting = paletteWindowController->paletteWindow()) meeting->orderOut();
    paletteWindowController->paletteButtonClicked.clear();
    paletteWindowController->m_previousButtonClicked.clear();
  }
  resetButtons();
  sendPaletteReport(TRendererMessage::setRender, "maximize");
}

void FullPaletteViewController::resetButtons() {
  for (MacImageButton* button : buttonArray_) {
    button->setState(NSControlStateValueOff);
    paintResting(button);
    if (button != micButton && button != stopShareButton) initialiseImages(button);
  }
}

void FullPaletteViewController::muteMic(MacImageButton*) {
  hideAllTopArrowImage();
  if (paletteWindowController) {
    paletteWindowController->m_previousButtonClicked = paletteWindowController->paletteButtonClicked.first;
    if (NSWindow* meeting = paletteWindowController->paletteWindow()) meeting->orderOut();
  }
  sendPaletteReport(TRendererMessage::setRender, "microphone");
}

void FullPaletteViewController::shareStop(MacImageButton*) {
  hideAllTopArrowImage();
  if (!paletteWindowController) return;
  PaletteWindowController& palette = *paletteWindowController;
  NSWindow* meeting = meetingWindowOfBrowser();
  // An open panel left the meeting window borderless: it gets its title bar back.
  if (meeting != nullptr) meeting->setStyleMask(kMeetingWindowStyle);
  restoreMeetingWindowFrame(meeting, palette);
  if (meeting != nullptr) {
    meeting->orderBack();
    meeting->orderFront();
  }
  NSWindow* own = palette.window();
  removeChildWindowIfPresent(own, meeting);
  if (meeting != nullptr) meeting->setLevel(palette.getOriginalWindowLevel());
  sendPaletteReport(TRendererMessage::setRender, "stopShare");
  if (own != nullptr) {
    own->orderOut();
    own->close();
  }
  releasePaletteWindowController();
}

void FullPaletteViewController::initialiseImages(MacImageButton* button) {
  if (button == nullptr) return;
  if (paletteWindowController) button->setWebrtc(paletteWindowController->m_webrtc);
  button->initialiseImages();
}
