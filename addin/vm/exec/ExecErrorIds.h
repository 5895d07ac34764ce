#pragma once
// The ids of the script errors the interpreter and the run-time helpers throw.

#include <cstdint>

namespace execerror {
constexpr int32_t kNotAFunction = 1006;
constexpr int32_t kNotAConstructor = 1007;
constexpr int32_t kCheckTypeFailed = 1034;
constexpr int32_t kDeleteXmlListName = 1119;
constexpr int32_t kTypeAppOfNonParamType = 1127;
constexpr int32_t kRangeDomainMemory = 1506;
}  // namespace execerror
