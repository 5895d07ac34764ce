// Handler of the "Window" extension: the meeting window's title, size, minimizing and
// maximizing become messages to the browser process, which owns the window; the palette-mode
// flags and the progress values are kept here, where the page, screen capture (through the
// application's inPaletteMode) and the offline recorder read or set them.
#pragma once

#include "extensions/UiExtensionHost.h"
#include "extensions/JsExtHandler.h"

#include "app_base/Geometry.h"

#include <string>

enum TProgressState : int { kProgressNone = 0, kProgressIndeterminate = 1, kProgressNormal = 2, kProgressError = 3, kProgressPaused = 4 };

// Names matched without regard to case; any other name is kProgressNone.
TProgressState progressStateFromName(const std::string& name);
// "None" for a value outside the table.
std::string progressStateName(TProgressState state);

class CWindowJsExtHandler : public CJsExtHandler {
 public:
  static CWindowJsExtHandler* createWindowJsExtHandler(IUiExtensionHost* app);

  // Any thread.
  virtual bool inPaletteMode() const = 0;
  virtual bool setWindowText(CefString&& text) = 0;
  virtual void setWindowResizing(bool resizable) = 0;
  virtual CSize getWindowDimension() const = 0;
  virtual bool setWindowDimension(CSize size) = 0;
  virtual bool isMaximized() const = 0;
  virtual bool maximize() = 0;
  virtual bool restore() = 0;
  virtual bool isMinimized() const = 0;
  virtual bool minimize() = 0;
  virtual bool canStartPalette() const = 0;
  virtual bool switchPaletteOn(CSize size) = 0;
  virtual bool switchPaletteOff() = 0;
  virtual bool changePaletteDim(CSize size) = 0;
  virtual bool showPalette(bool show) = 0;
  virtual bool isPaletteVisible() const = 0;
  virtual CRect getPaletteRect() const = 0;
  virtual bool setProgress(unsigned progress) = 0;
  virtual unsigned getProgress() const = 0;
  virtual bool setMaxProgress(unsigned maxProgress) = 0;
  virtual unsigned getMaxProgress() const = 0;
  virtual bool setProgressState(TProgressState state) = 0;
  virtual TProgressState getProgressState() const = 0;
  virtual bool setWindowFrame(CSize size) = 0;
  virtual bool maximizeWindowFrame() = 0;

 protected:
  CWindowJsExtHandler();

 private:
  void addFunctions();
  bool setPaletteMode(bool on, CSize size);

  IMPLEMENT_REFCOUNTING(CWindowJsExtHandler);
};
