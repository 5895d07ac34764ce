#pragma once

#include <cstdint>

// The character classes of the line-break rules for Asian text.
namespace LineBreakClasses {

bool IsNoBreakAfter(uint16_t c);
bool IsNoBreakBefore(uint16_t c);
bool IsPrefix(uint16_t c);
bool IsSuffix(uint16_t c);
// Below U+0500, U+0530-U+05FF and U+1E00-U+22FF.
bool IsLatinLike(uint16_t c);

}  // namespace LineBreakClasses
