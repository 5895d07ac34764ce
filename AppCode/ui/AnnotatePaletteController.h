// The annotate face: sharing is paused; resume goes back to the full palette, stop ends palette
// mode.
#pragma once

#include "ui/MacImageButton.h"
#include "ui/PaletteFace.h"

#include <memory>
#include <string>

struct TwoButtonFace;

class AnnotatePaletteController : public PaletteFace {
 public:
  static std::unique_ptr<AnnotatePaletteController> initWithNibName(const std::string& nibName,
                                                                    AnnotatePaletteControllerDelegate* delegate);
  ~AnnotatePaletteController() override;
  NSView* view() override;
  NSView* boxView() const;
  void prepareForDisplay() override { resetAllButtonsToOffState(); }
  void resetAllButtonsToOffState();
  void setConsistentButtonBackgrounds();
  void fourthControllerButtonClicked(MacImageButton* sender);
  void shareStop();
  MacImageButton* resumeButton() const;
  MacImageButton* stopButton() const;
  AnnotatePaletteControllerDelegate* delegate = nullptr;

 private:
  AnnotatePaletteController();
  void build();
  void awakeFromNib();

  std::unique_ptr<TwoButtonFace> face_;
};
