#include "zmpcommon/bytecopy.h"

#include <cstdint>
#include <cstring>

namespace zmp {

namespace NsCommon {

namespace {

constexpr std::size_t kStep = 64;

bool SlowForStringMove(const void* dst, const void* src, std::size_t count) {
  if (count < kStringMoveThreshold) return false;
  const auto distance = (reinterpret_cast<std::uintptr_t>(dst) - reinterpret_cast<std::uintptr_t>(src)) %
                        kCopyPageSize;
  return distance != 0 && distance < kAliasWindow;
}

}  // namespace

void CopyBytes(void* dst, const void* src, std::size_t count) {
  if (!SlowForStringMove(dst, src, count)) {
    std::memcpy(dst, src, count);
    return;
  }
  auto* to = static_cast<std::byte*>(dst);
  const auto* from = static_cast<const std::byte*>(src);
  // A fixed-size memcpy compiles to plain vector moves.
  for (; count >= kStep; count -= kStep, to += kStep, from += kStep) std::memcpy(to, from, kStep);
  std::memcpy(to, from, count);
}

}  // namespace NsCommon

}  // namespace zmp
