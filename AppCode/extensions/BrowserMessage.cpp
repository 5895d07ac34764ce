#include "extensions/BrowserMessage.h"

#include "app_base/Logger.h"
#include "extensions/JsExtHandler.h"

#include <string>

CBrowserMessage::CBrowserMessage(TBrowserMessage which) : which_(which), message_(makeBrowserMessage(which)) {}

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

CBrowserMessage& CBrowserMessage::list(CefRefPtr<CefListValue> value) {
  if (message_) message_->GetArgumentList()->SetList(next_++, std::move(value));
  return *this;
}

bool CBrowserMessage::send(bool focusedFrameFallback) {
  if (!message_) return false;
  const TMessageSpec& row = browserMessage(which_);
  // The browser process would refuse it; saying so here names the sender's fault.
  if (const std::string why = CMessageArguments(message_->GetArgumentList()).mismatch(row.args); !why.empty()) {
    CLogger::logString(kLogError, refusedMessageLine(row.name, why));
    return false;
  }
  return CJsExtHandler::sendToBrowser(message_, focusedFrameFallback);
}
