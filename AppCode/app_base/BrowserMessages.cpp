#include "app_base/BrowserMessages.h"

#include <algorithm>
#include <string>

const TMessageSpec* findBrowserMessage(std::string_view name) {
  const auto* row = std::find_if(std::begin(kBrowserMessages), std::end(kBrowserMessages),
                                 [&](const TMessageSpec& spec) { return spec.name == name; });
  return row != std::end(kBrowserMessages) ? row : nullptr;
}

CefRefPtr<CefProcessMessage> makeBrowserMessage(TBrowserMessage message) {
  return CefProcessMessage::Create(std::string(browserMessage(message).name));
}
