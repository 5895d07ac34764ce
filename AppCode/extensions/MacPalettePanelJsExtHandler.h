// The platform form of the palette handler: window actions become messages to the browser
// process, which owns the palette windows; the state the page reads back is kept here. The
// active button and the shown flag are written on the renderer thread and read by screen
// capture from its thread, so they are atomic.
#pragma once

#include "extensions/PalettePanelJsExtHandler.h"

#include <atomic>
#include <map>

class MacPalettePanelJsExtHandler : public CPalettePanelJsExtHandler {
 public:
  explicit MacPalettePanelJsExtHandler(IUiExtensionHost* app) : CPalettePanelJsExtHandler(app) {}

  // Empty in a renderer: only the browser process holds palette windows.
  CRect getPaletteRect(CSize size) const override;
  void invalidate() const override {}
  void moveToTop() const override {}
  TPaletteIcons getActivePaletteIcon() const override { return activeIcon_.load(); }
  bool show(bool on) override;
  bool visible() const override { return shown_.load(); }
  bool setMode(TPalettePanelMode mode) override;
  TPalettePanelMode getMode() const override { return panelMode_; }
  bool setMicVolume(unsigned) override { return false; }
  bool setMicMode(TMicMode mode) override;
  bool setBtnEnabled(TPaletteIcons button, bool enabled) override;
  bool getBtnEnabled(TPaletteIcons button) const override;
  // Counts are only passed on, not kept.
  bool setNewNotification(TPaletteIcons button, unsigned count) override;
  unsigned getNewNotification(TPaletteIcons) const override { return 0; }
  bool setNewRaiseHand(TPaletteIcons button, unsigned count) override;
  unsigned getNewRaiseHand(TPaletteIcons) const override { return 0; }
  void setActivePaletteIcon(TPaletteIcons icon) override { activeIcon_.store(icon); }

 private:
  std::atomic<TPaletteIcons> activeIcon_{kPaletteNone};
  TPalettePanelMode panelMode_ = kFullPalette;
  std::map<TPaletteIcons, bool> enabledButtons_;
  std::atomic<bool> shown_{false};
};
