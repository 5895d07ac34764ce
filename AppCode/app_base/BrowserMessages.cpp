#include "app_base/BrowserMessages.h"

#include <algorithm>

const TMessageSpec* findBrowserMessage(std::string_view name) {
  const auto* row = std::find_if(std::begin(kBrowserMessages), std::end(kBrowserMessages),
                                 [&](const TMessageSpec& spec) { return spec.name == name; });
  return row != std::end(kBrowserMessages) ? row : nullptr;
}
