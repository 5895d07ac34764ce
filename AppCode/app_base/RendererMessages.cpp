#include "app_base/RendererMessages.h"

#include <algorithm>
#include <string>

const TMessageSpec* findRendererMessage(std::string_view name) {
  const auto* row = std::find_if(std::begin(kRendererMessages), std::end(kRendererMessages),
                                 [&](const TMessageSpec& spec) { return spec.name == name; });
  return row != std::end(kRendererMessages) ? row : nullptr;
}

CefRefPtr<CefProcessMessage> makeRendererMessage(TRendererMessage message) {
  return CefProcessMessage::Create(std::string(rendererMessage(message).name));
}
