// A process message to the browser process, one of the rows of app_base/BrowserMessages.h, filled
// argument by argument and sent through the current context's browser
// (CJsExtHandler::sendToBrowser). Renderer thread, inside a context.
#pragma once

#include "app_base/BrowserMessages.h"

#include "include/cef_process_message.h"

#include <string>

class CBrowserMessage {
 public:
  explicit CBrowserMessage(TBrowserMessage which);

  CBrowserMessage& string(const std::string& text);
  CBrowserMessage& string(const std::wstring& text);
  CBrowserMessage& boolean(bool value);
  CBrowserMessage& integer(int value);
  CBrowserMessage& list(CefRefPtr<CefListValue> value);

  // Whether the message could be made at all.
  bool created() const { return message_ != nullptr; }
  // False when it was not made, when its arguments do not fit its row (logged, not sent) or there
  // is no frame to send it through.
  bool send(bool focusedFrameFallback = false);

 private:
  TBrowserMessage which_;
  CefRefPtr<CefProcessMessage> message_;
  size_t next_ = 0;
};
