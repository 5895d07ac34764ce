// The platform form of the Window handler. The flags and progress values live only here; the
// browser process is not asked for them. The palette-mode flag is read by screen capture from
// its own thread, so it is atomic.
#pragma once

#include "extensions/WindowJsExtHandler.h"

#include <atomic>

class MacWindowJsExtHandler : public CWindowJsExtHandler {
 public:
  explicit MacWindowJsExtHandler(IUiExtensionHost* app) : app_(app) {}

  bool inPaletteMode() const override { return paletteMode_.load(); }
  bool setWindowText(CefString&& text) override;
  void setWindowResizing(bool resizable) override;
  // The size the browser process last announced; 0 x 0 before.
  CSize getWindowDimension() const override { return app_ ? app_->mainWindowSize() : CSize(); }
  bool setWindowDimension(CSize size) override;
  bool isMaximized() const override { return maximized_; }
  bool maximize() override;
  bool restore() override;
  bool isMinimized() const override { return minimized_; }
  bool minimize() override;
  bool canStartPalette() const override { return true; }
  bool switchPaletteOn(CSize size) override;
  bool switchPaletteOff() override;
  bool changePaletteDim(CSize) override { return false; }
  bool showPalette(bool show) override;
  bool isPaletteVisible() const override { return paletteMode_.load() && paletteVisible_; }
  CRect getPaletteRect() const override { return CRect(); }
  bool setProgress(unsigned progress) override;
  unsigned getProgress() const override { return progress_; }
  bool setMaxProgress(unsigned maxProgress) override;
  unsigned getMaxProgress() const override { return maxProgress_; }
  bool setProgressState(TProgressState state) override;
  TProgressState getProgressState() const override { return progressState_; }
  bool setWindowFrame(CSize size) override;
  bool maximizeWindowFrame() override;

 private:
  // The progress shown before the page sets a maximum.
  static constexpr unsigned kDefaultMaxProgress = 100;

  IUiExtensionHost* app_;
  std::atomic<bool> paletteMode_{false};
  bool paletteVisible_ = false;
  bool minimized_ = false;
  bool maximized_ = false;
  unsigned progress_ = 0;
  unsigned maxProgress_ = kDefaultMaxProgress;
  TProgressState progressState_ = kProgressNone;
};
