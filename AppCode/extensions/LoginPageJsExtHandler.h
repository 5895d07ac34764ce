// Handler of the "loginPage" extension: the stored sign-in cookies, the session and refresh token
// saved by the browser process, the start page, and meeting data handed to the legacy
// application. It keeps no state of its own.
#pragma once

#include "extensions/JsExtHandler.h"

class CLoginPageJsExtHandler : public CJsExtHandler {
 public:
  CLoginPageJsExtHandler();

 protected:
  // Recognised names count as handled whether or not they set a result.
  bool executeResult(const CefString&, bool) const override { return true; }

 private:
  IMPLEMENT_REFCOUNTING(CLoginPageJsExtHandler);
};
