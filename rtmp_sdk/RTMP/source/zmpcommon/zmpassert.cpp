#include "zmpcommon/zmpassert.h"

#include <cstdio>
#include <cstdlib>

namespace zmp {

namespace NsCommon {

void AssertionFailed(const char* expression, const char* function, const char* file,
                     int line) noexcept {
  std::fprintf(stderr, "Assertion failed: (%s), function %s, file %s, line %d.\n", expression,
               function, file, line);
  std::fflush(stderr);
  std::abort();
}

}  // namespace NsCommon

}  // namespace zmp
