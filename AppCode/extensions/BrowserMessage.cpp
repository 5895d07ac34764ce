#include "extensions/BrowserMessage.h"

#include "extensions/JsExtHandler.h"

CBrowserMessage::CBrowserMessage(const char* name) : message_(CefProcessMessage::Create(name)) {}

CBrowserMessage& CBrowserMessage::string(const std::string& text) {
  if (message_) message_->GetArgumentList()->SetString(next_++, text);
  return *this;
}

CBrowserMessage& CBrowserMessage::string(const std::wstring& text) {
  if (message_) message_->GetArgumentList()->SetString(next_++, CefString(text));
  return *this;
}

CBrowserMessage& CBrowserMessage::boolean(bool value) {
  if (message_) message_->GetArgumentList()->SetBool(next_++, value);
  return *this;
}

CBrowserMessage& CBrowserMessage::integer(int value) {
  if (message_) message_->GetArgumentList()->SetInt(next_++, value);
  return *this;
}

bool CBrowserMessage::send(bool focusedFrameFallback) {
  return CJsExtHandler::sendToBrowser(message_, focusedFrameFallback);
}
