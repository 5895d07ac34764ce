#include "extensions/WrongCall.h"

#include "app_base/Logger.h"

#include <fmt/format.h>

void logWrongCall(std::string_view function, std::string_view expected) {
  CLogger::logString(kLogWarning, fmt::format("{} ignored: expected arguments ({})", function, expected));
}
