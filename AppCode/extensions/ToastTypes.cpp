#include "extensions/ToastTypes.h"

#include <iterator>

TToastIcon toastIconFromName(const std::string& name) {
  static const char* const kNames[] = {"info", "error", "help", "success", "warning"};
  for (size_t i = 0; i < std::size(kNames); ++i) {
    if (name == kNames[i]) return static_cast<TToastIcon>(i);
  }
  return kToastInfo;
}

const char* clickSourceName(TClickSource source) {
  switch (source) {
    case kClickButton1: return "Button1";
    case kClickButton2: return "Button2";
    case kClickMessage: return "Message";
    case kClickCloseButton: return "CloseButton";
  }
  return "Unknown";
}
