// Handler of the "meetingPage" extension.
#pragma once

#include "extensions/JsExtHandler.h"

class CMeetingPageJsExtHandler : public CJsExtHandler {
 public:
  // A new handler on each call.
  static CMeetingPageJsExtHandler* getMeetingPageJsExtHandler() { return new CMeetingPageJsExtHandler; }

 private:
  IMPLEMENT_REFCOUNTING(CMeetingPageJsExtHandler);
};
