// One face of the palette, as the face switcher sees it, and the delegates the faces switch
// through.
#pragma once

#include "mac/NSWindow.h"

class PaletteFace {
 public:
  virtual ~PaletteFace() = default;
  virtual NSView* view() = 0;
  // Called each time the face is shown again.
  virtual void prepareForDisplay() {}
};

class FullPaletteViewControllerDelegate {
 public:
  virtual ~FullPaletteViewControllerDelegate() = default;
  virtual void goToSecondView() = 0;
  virtual void goToThirdView() = 0;
  virtual void goToFourthView() = 0;
};

class MiniPaletteViewControllerDelegate {
 public:
  virtual ~MiniPaletteViewControllerDelegate() = default;
  virtual void goToFirstView() = 0;
};

class SwitchPaletteControllerDelegate {
 public:
  virtual ~SwitchPaletteControllerDelegate() = default;
  virtual void goToFirstPanelView() = 0;
};

class AnnotatePaletteControllerDelegate {
 public:
  virtual ~AnnotatePaletteControllerDelegate() = default;
  virtual void goToFullPanelView() = 0;
};
