// Handler of the "loginPage" extension. Its functions come with the extension's own work; until
// then every name is unknown.
#pragma once

#include "extensions/JsExtHandler.h"

class CLoginPageJsExtHandler : public CJsExtHandler {
 protected:
  // Recognised names count as handled whether or not they set a result.
  bool executeResult(bool) const override { return true; }

 private:
  IMPLEMENT_REFCOUNTING(CLoginPageJsExtHandler);
};
