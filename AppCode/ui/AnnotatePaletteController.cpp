#include "ui/AnnotatePaletteController.h"

#include "ui/MacPaletteWindowController.h"
#include "ui/PaletteButtonWalk.h"
#include "ui/PaletteSupport.h"
#include "ui/TwoButtonFace.h"

namespace {
constexpr double kResumeWidth = 150;
constexpr double kStopWidth = 100;
}  // namespace

AnnotatePaletteController::AnnotatePaletteController() = default;
AnnotatePaletteController::~AnnotatePaletteController() = default;
NSView* AnnotatePaletteController::view() { return face_->view.get(); }
NSView* AnnotatePaletteController::boxView() const { return face_->boxView.get(); }
MacImageButton* AnnotatePaletteController::resumeButton() const { return face_->first.get(); }
MacImageButton* AnnotatePaletteController::stopButton() const { return face_->second.get(); }

std::unique_ptr<AnnotatePaletteController> AnnotatePaletteController::initWithNibName(
    const std::string&, AnnotatePaletteControllerDelegate* delegate) {
  std::unique_ptr<AnnotatePaletteController> face(new AnnotatePaletteController());
  face->delegate = delegate;
  face->build();
  face->awakeFromNib();
  return face;
}

void AnnotatePaletteController::build() {
  face_ = std::make_unique<TwoButtonFace>("resume", kResumeWidth, "stop", kStopWidth);
  face_->first->action = [this](NSButton* sender) { fourthControllerButtonClicked(static_cast<MacImageButton*>(sender)); };
  face_->second->action = [this](NSButton*) { shareStop(); };
}

void AnnotatePaletteController::awakeFromNib() {
  if (MacPaletteWindowController* palette = MacPaletteWindowController::current()) {
    palette->setBoxView(face_->boxView.get());
    palette->setBoxViewAnnotatePalette(face_->boxView.get());
  }
  setConsistentButtonBackgrounds();
  resetAllButtonsToOffState();
  setupFaceAccessibility(face_->view.get(), "Velnor Quenth Annotation Controls",
                         "Controls for annotation mode with options to resume sharing or stop",
                         {{"stop", "Stop Sharing", "Stop screen sharing"},
                          {"resume", "Resume Screen Sharing", "Resume screen sharing and exit annotation mode"}});
  setupTabNavigation(face_->view.get());
}

void AnnotatePaletteController::setConsistentButtonBackgrounds() { resetButtonsInView(face_->view.get(), true); }

void AnnotatePaletteController::resetAllButtonsToOffState() {
  resetButtonsInView(face_->view.get(), false);
  setConsistentButtonBackgrounds();
}

void AnnotatePaletteController::fourthControllerButtonClicked(MacImageButton* sender) {
  if (delegate != nullptr) delegate->goToFullPanelView();
  sendPaletteReport(TRendererMessage::setRender, "resumeSharing");
  if (sender != nullptr) sender->setState(NSControlStateValueOff);
  if (paletteWindowController) {
    if (NSWindow* meeting = paletteWindowController->paletteWindow()) meeting->orderOut();
  }
}

void AnnotatePaletteController::shareStop() {
  if (!paletteWindowController) return;
  PaletteWindowController& palette = *paletteWindowController;
  NSWindow* meeting = palette.paletteWindow();
  if (meeting != nullptr && (meeting->styleMask() & NSWindowStyleMaskFullScreen) != 0) meeting->toggleFullScreen();
  sendPaletteReport(TRendererMessage::setRender, "stopShare");
  NSWindow* browserWindow = meetingWindowOfBrowser();
  restoreMeetingWindowFrame(browserWindow, palette);
  if (browserWindow != nullptr) {
    browserWindow->orderBack();
    browserWindow->orderFront();
  }
  NSWindow* own = palette.window();
  if (NSWindow* faceWindow = face_->view->window(); faceWindow != nullptr && !faceWindow->childWindows().empty()) {
    removeChildWindowIfPresent(own, browserWindow);
  }
  if (meeting != nullptr) meeting->setLevel(palette.getOriginalWindowLevel());
  if (own != nullptr) {
    own->orderOut();
    own->close();
  }
  releasePaletteWindowController();
}
