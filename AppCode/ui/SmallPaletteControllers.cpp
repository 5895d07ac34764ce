#include "ui/SmallPaletteControllers.h"

#include "ui/MacPaletteWindowController.h"
#include "ui/PaletteButtonWalk.h"
#include "ui/PaletteSupport.h"
#include "ui/TwoButtonFace.h"

namespace {
constexpr double kStopWidth = 100;
constexpr double kSpecialWidth = 90;
}  // namespace

CSmallPaletteController::CSmallPaletteController(const Traits& traits) : traits_(traits) {}

CSmallPaletteController::~CSmallPaletteController() = default;

NSView* CSmallPaletteController::view() { return face_->view.get(); }
NSView* CSmallPaletteController::boxView() const { return face_->boxView.get(); }
MacImageButton* CSmallPaletteController::specialButton() const { return face_->first.get(); }
MacImageButton* CSmallPaletteController::stopButton() const { return face_->second.get(); }

void CSmallPaletteController::build() {
  face_ = std::make_unique<TwoButtonFace>(traits_.specialIdentifier, kSpecialWidth, "stop", kStopWidth);
  face_->first->action = [this](NSButton* sender) { swapAction(static_cast<MacImageButton*>(sender)); };
  face_->second->action = [this](NSButton*) { shareStop(); };
}

void CSmallPaletteController::awakeFromNib() {
  if (MacPaletteWindowController* palette = MacPaletteWindowController::current()) {
    palette->setBoxView(face_->boxView.get());
    if (traits_.isSwitch) {
      palette->setBoxViewSwitchPalette(face_->boxView.get());
    } else {
      palette->setBoxViewMiniPalette(face_->boxView.get());
    }
  }
  setConsistentButtonBackgrounds();
  resetAllButtonsToOffState();
  setupAccessibility();
  setupTabNavigation();
}

void CSmallPaletteController::setConsistentButtonBackgrounds() { setButtonBackgroundsRecursively(face_->view.get()); }

void CSmallPaletteController::resetAllButtonsToOffState() {
  resetButtonStatesInView(face_->view.get());
  setConsistentButtonBackgrounds();
}

void CSmallPaletteController::setButtonBackgroundsRecursively(NSView* view) { resetButtonsInView(view, false); }

void CSmallPaletteController::resetButtonStatesInView(NSView* view) { resetButtonsInView(view, false); }

void CSmallPaletteController::setupAccessibility() {
  NSView* view = face_->view.get();
  view->accessibilityRole = "group";
  view->accessibilityLabel = "Velnor Quenth Mini Controls";
  view->accessibilityHelp = traits_.viewHelp;
  setupAccessibilityForView(view);
}

void CSmallPaletteController::setupAccessibilityForView(NSView* view) {
  std::vector<NSButton*> buttons;
  collectButtonsInView(view, buttons);
  for (NSButton* button : buttons) setupAccessibilityForButton(button);
}

void CSmallPaletteController::setupAccessibilityForButton(NSButton* button) {
  setupButtonAccessibility(button, {{"stop", "Stop Sharing", "Stop screen sharing"},
                                    {traits_.specialIdentifier, traits_.specialLabel, traits_.specialHelp}});
}

void CSmallPaletteController::setupTabNavigation() { ::setupTabNavigation(face_->view.get()); }

void CSmallPaletteController::collectButtonsInView(NSView* view, std::vector<NSButton*>& array) {
  ::collectButtonsInView(view, array);
}

void CSmallPaletteController::swapAction(MacImageButton* sender) {
  swapFace();
  sendPaletteReport(TRendererMessage::setRender, traits_.icon);
  if (!traits_.isSwitch) return;
  if (sender != nullptr) sender->setState(NSControlStateValueOff);
  if (paletteWindowController) {
    if (NSWindow* meeting = paletteWindowController->paletteWindow()) meeting->orderOut();
  }
}

void CSmallPaletteController::shareStop() {
  if (!paletteWindowController) return;
  PaletteWindowController& palette = *paletteWindowController;
  NSWindow* meeting = palette.paletteWindow();
  if (meeting != nullptr && (meeting->styleMask() & NSWindowStyleMaskFullScreen) != 0) meeting->toggleFullScreen();
  NSWindow* browserWindow = meetingWindowOfBrowser();
  restoreMeetingWindowFrame(browserWindow, palette);
  if (meeting != nullptr) {
    meeting->orderBack();
    meeting->orderFront();
  }
  NSWindow* own = palette.window();
  if (NSWindow* faceWindow = face_->view->window(); faceWindow != nullptr && !faceWindow->childWindows().empty()) {
    removeChildWindowIfPresent(own, browserWindow);
  }
  if (meeting != nullptr) meeting->setLevel(palette.getOriginalWindowLevel());
  sendPaletteReport(TRendererMessage::setRender, "stopShare");
  if (own != nullptr) {
    own->orderOut();
    own->close();
  }
  if (traits_.isSwitch && meeting != nullptr) {
    meeting->orderBack();
    meeting->orderFront();
  }
  releasePaletteWindowController();
}

SwitchPaletteController::SwitchPaletteController()
    : CSmallPaletteController(Traits{"switch", "Back to mini controls view", "Switch back to mini controls view",
                                     "Controls for switching between views", "switchToMiniCtrl", true}) {}

std::unique_ptr<SwitchPaletteController> SwitchPaletteController::initWithNibName(
    const std::string&, SwitchPaletteControllerDelegate* delegate) {
  std::unique_ptr<SwitchPaletteController> face(new SwitchPaletteController());
  face->delegate = delegate;
  face->build();
  face->awakeFromNib();
  return face;
}

void SwitchPaletteController::swapFace() {
  if (delegate != nullptr) delegate->goToFirstPanelView();
}

MiniPaletteViewController::MiniPaletteViewController()
    : CSmallPaletteController(Traits{"maximize", "Expand Controls", "Expand to full controls view",
                                     "Velnor Quenth controls including stop sharing and expand options", "maximize",
                                     false}) {}

std::unique_ptr<MiniPaletteViewController> MiniPaletteViewController::initWithNibName(
    const std::string&, MiniPaletteViewControllerDelegate* delegate) {
  std::unique_ptr<MiniPaletteViewController> face(new MiniPaletteViewController());
  face->delegate = delegate;
  face->build();
  face->awakeFromNib();
  return face;
}

void MiniPaletteViewController::swapFace() {
  if (delegate != nullptr) delegate->goToFirstView();
}
