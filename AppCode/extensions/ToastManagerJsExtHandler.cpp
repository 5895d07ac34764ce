#include "extensions/ToastManagerJsExtHandler.h"

#include <fmt/format.h>

namespace {
const char* clickSourceName(TClickSource source) {
  switch (source) {
    case kClickButton1: return "Button1";
    case kClickButton2: return "Button2";
    case kClickMessage: return "Message";
    case kClickCloseButton: return "CloseButton";
  }
  return "Unknown";
}
}  // namespace

void CToastManagerJsExtHandler::toastClicked(unsigned id, TClickSource source) {
  toastClickCallback_.post("toastClicked", fmt::format("{}", id), [id, source] {
    return CefV8ValueList{CefV8Value::CreateUInt(id), CefV8Value::CreateString(clickSourceName(source))};
  });
}
