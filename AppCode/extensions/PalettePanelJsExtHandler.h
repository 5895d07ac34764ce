// Handler of the "PalettePanel" extension: the page's button-click and volume callbacks.
#pragma once

#include "extensions/ExtensionTypes.h"
#include "extensions/JsCallback.h"
#include "extensions/JsExtHandler.h"

#include <string>

class CQuenthApp;

std::wstring paletteIconToStr(TPaletteIcons icon);

class CPalettePanelJsExtHandler : public CJsExtHandler {
 public:
  static CPalettePanelJsExtHandler* createPalettePanelJsExtHandler(CQuenthApp* app) {
    return new CPalettePanelJsExtHandler(app);
  }
  virtual void setActivePaletteIcon(TPaletteIcons icon) { activeIcon_ = icon; }
  virtual TPaletteIcons getActivePaletteIcon() const { return activeIcon_; }
  // Any thread: posts the page's callback with the button's name when one is registered.
  void dispatchBtnClicked(TPaletteIcons icon);
  void dispatchVolumeChanged(unsigned volume);

 protected:
  explicit CPalettePanelJsExtHandler(CQuenthApp* app);

 private:
  [[maybe_unused]] CQuenthApp* app_;
  TJsCallback btnClickHandler_;
  TJsCallback volumeChangedHandler_;
  TPaletteIcons activeIcon_ = kPaletteNone;
  IMPLEMENT_REFCOUNTING(CPalettePanelJsExtHandler);
};
