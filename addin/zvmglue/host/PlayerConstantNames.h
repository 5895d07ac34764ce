#pragma once
// The texts that the host's natives name by index: event types, enumeration values and a few
// other script strings. The engine interns the first kPlayerConstantNameCount of them once, in
// order, when it is made (PlayerZvmCore::GetConstantString); a native compares a script string
// with one by identity after interning it. Some texts repeat under two indexes; they intern to
// the same string.

#include <cstdint>

inline constexpr int32_t kPlayerConstantNameCount = 576;
// One more entry than are interned: the last one is empty and unused.
extern const char* const kPlayerConstantNames[kPlayerConstantNameCount + 1];
