#include "extensions/MacWindowJsExtHandler.h"

#include "extensions/BrowserMessage.h"

namespace {
int side(long value) { return static_cast<int>(value); }
}  // namespace

// The base's factory lives beside the platform class it makes, so the base never names it.
CWindowJsExtHandler* CWindowJsExtHandler::createWindowJsExtHandler(IUiExtensionHost* app) {
  return new MacWindowJsExtHandler(app);
}

bool MacWindowJsExtHandler::setWindowText(CefString&& text) {
  CBrowserMessage(TBrowserMessage::setWindowText).string(text.ToWString()).send();
  return true;
}

void MacWindowJsExtHandler::setWindowResizing(bool resizable) {
  CBrowserMessage(TBrowserMessage::setwindowresizing).boolean(resizable).send();
}

bool MacWindowJsExtHandler::setWindowDimension(CSize size) {
  CBrowserMessage(TBrowserMessage::setwindowdimension).integer(side(size.cx)).integer(side(size.cy)).send();
  return true;
}

bool MacWindowJsExtHandler::maximize() {
  CBrowserMessage(TBrowserMessage::maximize).send();
  maximized_ = true;
  minimized_ = false;
  return true;
}

bool MacWindowJsExtHandler::restore() {
  maximized_ = false;
  minimized_ = false;
  return true;
}

bool MacWindowJsExtHandler::minimize() {
  CBrowserMessage(TBrowserMessage::minimize).send();
  minimized_ = true;
  maximized_ = false;
  return true;
}

bool MacWindowJsExtHandler::switchPaletteOn(CSize) {
  paletteMode_.store(true);
  paletteVisible_ = true;
  return true;
}

bool MacWindowJsExtHandler::switchPaletteOff() {
  paletteMode_.store(false);
  return true;
}

bool MacWindowJsExtHandler::showPalette(bool show) {
  if (paletteMode_.load() && show != paletteVisible_) {
    CBrowserMessage(show ? TBrowserMessage::openPalettePreviewWindow : TBrowserMessage::closePalettePreviewWindow)
        .send();
    paletteVisible_ = show;
  }
  return paletteMode_.load();
}

bool MacWindowJsExtHandler::setProgress(unsigned progress) {
  progress_ = progress;
  return true;
}

bool MacWindowJsExtHandler::setMaxProgress(unsigned maxProgress) {
  maxProgress_ = maxProgress;
  return true;
}

bool MacWindowJsExtHandler::setProgressState(TProgressState state) {
  progressState_ = state;
  return true;
}

bool MacWindowJsExtHandler::setWindowFrame(CSize size) {
  CBrowserMessage(TBrowserMessage::setwindowframe).integer(side(size.cx)).integer(side(size.cy)).send();
  return true;
}

bool MacWindowJsExtHandler::maximizeWindowFrame() {
  CBrowserMessage(TBrowserMessage::maximizewindowframe).send();
  return true;
}
