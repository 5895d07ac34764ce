#include "ui/ViewController.h"

#include "ui/AnnotatePaletteController.h"
#include "ui/FullPaletteViewController.h"
#include "ui/SmallPaletteControllers.h"

ViewController::ViewController(NSView* ourView) : ourView_(ourView) {}

ViewController::~ViewController() = default;

void ViewController::awakeFromNib() {
  const std::string id = ourView_ != nullptr ? ourView_->identifier() : std::string();
  if (id == "minPaletteView") {
    goToSecondView();
  } else if (id == "fullPaletteView") {
    goToFirstView();
  } else if (id == "switchPaletteView") {
    goToThirdView();
  } else {
    goToFourthView();
  }
}

void ViewController::show(PaletteFace* leaving, PaletteFace& face, bool prepare) {
  if (leaving != nullptr) {
    if (NSView* view = leaving->view()) view->removeFromSuperview();
  }
  if (ourView_ != nullptr) ourView_->addSubview(face.view());
  if (prepare) face.prepareForDisplay();
}

void ViewController::showFull(PaletteFace* leaving) {
  if (!first_) first_ = FullPaletteViewController::initWithNibName("FullPaletteViewController", this);
  show(leaving, *first_, false);
  first_->viewDidAppear();
}

MiniPaletteViewController& ViewController::mini() {
  if (!second_) second_ = MiniPaletteViewController::initWithNibName("MiniPaletteViewController", this);
  return *second_;
}

SwitchPaletteController& ViewController::switcher() {
  if (!third_) third_ = SwitchPaletteController::initWithNibName("SwitchPaletteController", this);
  return *third_;
}

AnnotatePaletteController& ViewController::annotate() {
  if (!fourth_) fourth_ = AnnotatePaletteController::initWithNibName("AnnotatePaletteController", this);
  return *fourth_;
}

void ViewController::goToFirstView() { showFull(second_.get()); }
void ViewController::goToSecondView() { show(first_.get(), mini(), true); }
void ViewController::goToThirdView() { show(first_.get(), switcher(), true); }
void ViewController::goToFourthView() { show(first_.get(), annotate(), true); }
void ViewController::goToFirstPanelView() { showFull(third_.get()); }
void ViewController::goToFullPanelView() { showFull(fourth_.get()); }
