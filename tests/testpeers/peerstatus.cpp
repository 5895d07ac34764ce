#include "testpeers/peerstatus.h"

#include <cstdlib>
#include <string_view>

namespace quenth::testpeers {

bool RunningUnderCi() {
  const char* value = std::getenv("CI");
  return value != nullptr && std::string_view(value) == "true";
}

}  // namespace quenth::testpeers
