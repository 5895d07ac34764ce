// The two small palette faces, twins that differ in a few texts and actions: the switch palette
// (stop sharing, back to the full palette) and the mini palette (stop sharing, expand).
#pragma once

#include "ui/MacImageButton.h"
#include "ui/PaletteFace.h"

#include <memory>
#include <string>
#include <vector>

struct TwoButtonFace;

class CSmallPaletteController : public PaletteFace {
 public:
  ~CSmallPaletteController() override;
  NSView* view() override;
  NSView* boxView() const;
  void prepareForDisplay() override { resetAllButtonsToOffState(); }
  void resetAllButtonsToOffState();
  void setConsistentButtonBackgrounds();
  // The same walk over `view`'s buttons: each off, with its resting background.
  void setButtonBackgroundsRecursively(NSView* view);
  void resetButtonStatesInView(NSView* view);
  void setupAccessibility();
  void setupAccessibilityForView(NSView* view);
  void setupAccessibilityForButton(NSButton* button);
  // Each button leads to the next, the last back to the first.
  void setupTabNavigation();
  void collectButtonsInView(NSView* view, std::vector<NSButton*>& array);
  void shareStop();
  MacImageButton* stopButton() const;
  MacImageButton* specialButton() const;

 protected:
  struct Traits {
    const char* specialIdentifier;
    const char* specialLabel;
    const char* specialHelp;
    const char* viewHelp;
    const char* icon;
    bool isSwitch;
  };
  explicit CSmallPaletteController(const Traits& traits);
  void build();
  void awakeFromNib();
  // The swap action's face change.
  virtual void swapFace() = 0;
  void swapAction(MacImageButton* sender);

 private:
  Traits traits_;
  std::unique_ptr<TwoButtonFace> face_;
};

class SwitchPaletteController : public CSmallPaletteController {
 public:
  static std::unique_ptr<SwitchPaletteController> initWithNibName(const std::string& nibName,
                                                                  SwitchPaletteControllerDelegate* delegate);
  void thirdControllerButtonClicked(MacImageButton* sender) { swapAction(sender); }
  SwitchPaletteControllerDelegate* delegate = nullptr;

 private:
  SwitchPaletteController();
  void swapFace() override;
};

class MiniPaletteViewController : public CSmallPaletteController {
 public:
  static std::unique_ptr<MiniPaletteViewController> initWithNibName(const std::string& nibName,
                                                                    MiniPaletteViewControllerDelegate* delegate);
  void goToFirstViewControllerButtonClicked(MacImageButton* sender) { swapAction(sender); }
  MiniPaletteViewControllerDelegate* delegate = nullptr;

 private:
  MiniPaletteViewController();
  void swapFace() override;
};
