#pragma once

namespace zmp {

// The library's precondition check. Always on, release builds included: a broken precondition
// means the caller is wrong, and going on would corrupt data. The message names the condition,
// the function, the file and the line, then the process aborts.
//
// Conditions of the form !"text" document a call that must never happen; the text shows up in
// the message as written.

namespace NsCommon {

[[noreturn]] void AssertionFailed(const char* expression, const char* function, const char* file,
                                  int line) noexcept;

}  // namespace NsCommon

#define ZMP_ASSERT(expr) \
  (static_cast<bool>(expr) ? static_cast<void>(0) \
                           : ::zmp::NsCommon::AssertionFailed(#expr, __func__, __FILE__, __LINE__))

}  // namespace zmp
