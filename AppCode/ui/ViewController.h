// Shows one palette face at a time in the palette window's container and switches between them;
// each face is made on first use and kept until this goes.
#pragma once

#include "ui/PaletteFace.h"

#include <memory>

class FullPaletteViewController;
class MiniPaletteViewController;
class SwitchPaletteController;
class AnnotatePaletteController;

class ViewController : public FullPaletteViewControllerDelegate,
                       public MiniPaletteViewControllerDelegate,
                       public SwitchPaletteControllerDelegate,
                       public AnnotatePaletteControllerDelegate {
 public:
  explicit ViewController(NSView* ourView);
  ~ViewController() override;
  // Shows the face the container's identifier names.
  void awakeFromNib();

  void goToFirstView() override;
  void goToSecondView() override;
  void goToThirdView() override;
  void goToFourthView() override;
  void goToFirstPanelView() override;
  void goToFullPanelView() override;

  FullPaletteViewController* firstViewController() const { return first_.get(); }
  MiniPaletteViewController* secondViewController() const { return second_.get(); }
  SwitchPaletteController* thirdViewController() const { return third_.get(); }
  AnnotatePaletteController* fourthViewController() const { return fourth_.get(); }
  NSView* ourView() const { return ourView_; }

 private:
  void showFull(PaletteFace* leaving);
  void show(PaletteFace* leaving, PaletteFace& face, bool prepare);
  MiniPaletteViewController& mini();
  SwitchPaletteController& switcher();
  AnnotatePaletteController& annotate();

  NSView* ourView_;
  std::unique_ptr<FullPaletteViewController> first_;
  std::unique_ptr<MiniPaletteViewController> second_;
  std::unique_ptr<SwitchPaletteController> third_;
  std::unique_ptr<AnnotatePaletteController> fourth_;
};
