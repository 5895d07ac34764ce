// Handler of the "ToastManager" and "ToastWindow" extensions.
#pragma once

#include "extensions/ExtensionTypes.h"
#include "extensions/JsCallback.h"
#include "extensions/JsExtHandler.h"

class CQuenthApp;

class CToastManagerJsExtHandler : public CJsExtHandler {
 public:
  static CToastManagerJsExtHandler* createToastManagerJsExtHandler(CQuenthApp* app) {
    return new CToastManagerJsExtHandler(app);
  }
  // Posts the page's toast-click callback with the id and the clicked part; returns at once.
  virtual void toastClicked(unsigned id, TClickSource source);
  TJsCallback& toastClickCallback() { return toastClickCallback_; }

 protected:
  explicit CToastManagerJsExtHandler(CQuenthApp* app) : app_(app) {}

 private:
  [[maybe_unused]] CQuenthApp* app_;
  TJsCallback toastClickCallback_;
  IMPLEMENT_REFCOUNTING(CToastManagerJsExtHandler);
};
