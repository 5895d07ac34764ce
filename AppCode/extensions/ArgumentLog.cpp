#include "extensions/ArgumentLog.h"

#include "app_base/Logger.h"

#include <fmt/format.h>

void logWrongArguments(std::string_view handler, std::string_view function) {
  CLogger::logString(kLogError, fmt::format("{}::{} called with missing or wrong arguments", handler, function));
}
