// A process message to the browser process, filled argument by argument and sent through the
// current context's browser (CJsExtHandler::sendToBrowser). Renderer thread, inside a context.
#pragma once

#include "include/cef_process_message.h"

#include <string>

class CBrowserMessage {
 public:
  explicit CBrowserMessage(const char* name);

  CBrowserMessage& string(const std::string& text);
  CBrowserMessage& string(const std::wstring& text);
  CBrowserMessage& boolean(bool value);
  CBrowserMessage& integer(int value);

  // Whether the message could be made at all.
  bool created() const { return message_ != nullptr; }
  // False when it was not made or there is no frame to send it through.
  bool send(bool focusedFrameFallback = false);

 private:
  CefRefPtr<CefProcessMessage> message_;
  size_t next_ = 0;
};
