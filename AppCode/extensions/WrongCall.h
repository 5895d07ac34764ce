// The log line of a native call whose arguments do not fit the function: the page gets false or
// undefined and this line says why. Argument values are never logged (they may carry secrets).
#pragma once

#include <string_view>

void logWrongCall(std::string_view function, std::string_view expected);
