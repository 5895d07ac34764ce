// Handler of the "Window" extension.
#pragma once

#include "extensions/JsExtHandler.h"

class CQuenthApp;

class CWindowJsExtHandler : public CJsExtHandler {
 public:
  static CWindowJsExtHandler* createWindowJsExtHandler(CQuenthApp* app) { return new CWindowJsExtHandler(app); }
  virtual bool inPaletteMode() const { return paletteMode_; }

 protected:
  explicit CWindowJsExtHandler(CQuenthApp* app) : app_(app) {}

 private:
  [[maybe_unused]] CQuenthApp* app_;
  bool paletteMode_ = false;
  IMPLEMENT_REFCOUNTING(CWindowJsExtHandler);
};
