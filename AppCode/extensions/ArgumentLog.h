// The one log line of a native call whose arguments are missing or of the wrong kind.
#pragma once

#include <string_view>

void logWrongArguments(std::string_view handler, std::string_view function);
