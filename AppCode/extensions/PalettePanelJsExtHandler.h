// Handler of the "PalettePanel" extension: the page drives the native meeting palette of the
// browser process through process messages; the handler keeps the little of the palette's state
// that the page and screen capture read at once, and hands the page the button clicks and
// speaker-volume changes the browser reports.
#pragma once

#include "extensions/UiExtensionHost.h"
#include "extensions/ExtensionTypes.h"
#include "extensions/JsCallback.h"
#include "extensions/JsExtHandler.h"
#include "extensions/PaletteTypes.h"

#include "app_base/Geometry.h"

class CPalettePanelJsExtHandler : public CJsExtHandler {
 public:
  static CPalettePanelJsExtHandler* createPalettePanelJsExtHandler(IUiExtensionHost* app);

  virtual CRect getPaletteRect(CSize size) const = 0;
  virtual void invalidate() const = 0;
  virtual void moveToTop() const = 0;
  // Screen capture reads this and visible() from its own thread.
  virtual TPaletteIcons getActivePaletteIcon() const = 0;
  virtual bool show(bool on) = 0;
  virtual bool visible() const = 0;
  virtual bool setMode(TPalettePanelMode mode) = 0;
  virtual TPalettePanelMode getMode() const = 0;
  virtual bool setMicVolume(unsigned volume) = 0;
  virtual bool setMicMode(TMicMode mode) = 0;
  virtual bool setBtnEnabled(TPaletteIcons button, bool enabled) = 0;
  virtual bool getBtnEnabled(TPaletteIcons button) const = 0;
  virtual bool setNewNotification(TPaletteIcons button, unsigned count) = 0;
  virtual unsigned getNewNotification(TPaletteIcons button) const = 0;
  virtual bool setNewRaiseHand(TPaletteIcons button, unsigned count) = 0;
  virtual unsigned getNewRaiseHand(TPaletteIcons button) const = 0;
  virtual void setActivePaletteIcon(TPaletteIcons icon) = 0;

  // Any thread: posts the page's callback with the button's name, or the volume.
  void dispatchBtnClicked(TPaletteIcons icon);
  void dispatchVolumeChanged(unsigned volume);

 protected:
  explicit CPalettePanelJsExtHandler(IUiExtensionHost* app);

  IUiExtensionHost* app() const { return app_; }

 private:
  void addFunctions();

  IUiExtensionHost* app_;
  TJsCallback btnClickHandler_;
  TJsCallback volumeChangedHandler_;
  IMPLEMENT_REFCOUNTING(CPalettePanelJsExtHandler);
};
