#include "extensions/MacPalettePanelJsExtHandler.h"

#include "extensions/BrowserMessage.h"

#include "ui/MacPaletteWindowController.h"

#include <cmath>

// The base's factory lives beside the platform class it makes, so the base never names it.
CPalettePanelJsExtHandler* CPalettePanelJsExtHandler::createPalettePanelJsExtHandler(IUiExtensionHost* app) {
  return new MacPalettePanelJsExtHandler(app);
}

CRect MacPalettePanelJsExtHandler::getPaletteRect(CSize) const {
  auto controller = std::dynamic_pointer_cast<MacPaletteWindowController>(paletteWindowController);
  NSView* box = controller ? controller->getBoxView() : nullptr;
  if (box == nullptr) return CRect();
  NSRect rect = box->convertRectToWindow(box->bounds());
  if (NSWindow* window = box->window()) {
    rect.x += window->frame().x;
    rect.y += window->frame().y;
  }
  auto whole = [](double v) { return static_cast<long>(std::trunc(v)); };
  return CRect(whole(rect.x), whole(rect.y), whole(rect.width), whole(rect.height));
}

bool MacPalettePanelJsExtHandler::show(bool on) {
  if (on) {
    // The browser opens the full palette whatever form was set last.
    CBrowserMessage(TBrowserMessage::showPalette)
        .string(paletteModeName(kFullPalette))
        .boolean(app() && app()->webRtcMode())
        .send();
  } else {
    CBrowserMessage(TBrowserMessage::closePaletteIfVisible).send();
    enabledButtons_.clear();
  }
  shown_.store(on);
  return on;
}

bool MacPalettePanelJsExtHandler::setMode(TPalettePanelMode mode) {
  panelMode_ = mode;
  CBrowserMessage(TBrowserMessage::setPaletteMode).integer(mode).send();
  return true;
}

bool MacPalettePanelJsExtHandler::setMicMode(TMicMode mode) {
  CBrowserMessage(TBrowserMessage::setMicMode).string(micModeToString(mode)).send();
  return true;
}

bool MacPalettePanelJsExtHandler::setBtnEnabled(TPaletteIcons button, bool enabled) {
  enabledButtons_[button] = enabled;
  CBrowserMessage(TBrowserMessage::enableButton).string(paletteIconToStr(button)).boolean(enabled).send();
  return true;
}

bool MacPalettePanelJsExtHandler::getBtnEnabled(TPaletteIcons button) const {
  auto it = enabledButtons_.find(button);
  return it != enabledButtons_.end() && it->second;
}

bool MacPalettePanelJsExtHandler::setNewNotification(TPaletteIcons button, unsigned count) {
  CBrowserMessage(TBrowserMessage::setButtonNotification)
      .string(paletteIconToStr(button))
      .integer(static_cast<int>(count))
      .send();
  return true;
}

bool MacPalettePanelJsExtHandler::setNewRaiseHand(TPaletteIcons button, unsigned count) {
  CBrowserMessage(TBrowserMessage::setRaiseHandNotification)
      .string(paletteIconToStr(button))
      .integer(static_cast<int>(count))
      .send();
  return true;
}
