#pragma once

#include <cstddef>

namespace zmp {

namespace NsCommon {

// memcpy for payload-sized copies. Where the destination lies 1 to kAliasWindow - 1 bytes past
// the source within a page, the string-move instruction that memcpy uses for large copies runs
// at a small fraction of its speed on some processors (measured: 2 against 35 GB/s); such
// copies go in fixed steps of kStep bytes instead. The ranges must not overlap.
void CopyBytes(void* dst, const void* src, std::size_t count);

inline constexpr std::size_t kCopyPageSize = 4096;
inline constexpr std::size_t kAliasWindow = 64;
// Below this memcpy does not use the string move.
inline constexpr std::size_t kStringMoveThreshold = 2048;

}  // namespace NsCommon

}  // namespace zmp
