#include "zmpcommon/bytecopy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace zmp;

namespace {

// Every distance between destination and source within a page, for copies below and above
// the size at which memcpy takes the string move, gives the bytes and touches nothing else.
TEST(CopyBytesTest, CopiesExactlyTheRangeAtEveryPageDistance) {
  const std::size_t sizes[] = {0, 1, 63, 64, 65, NsCommon::kStringMoveThreshold - 1, NsCommon::kStringMoveThreshold,
                               NsCommon::kStringMoveThreshold + 63, 40000};
  std::vector<std::uint8_t> source(40000 + 2 * NsCommon::kCopyPageSize);
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  std::vector<std::uint8_t> target(source.size() + 2 * NsCommon::kCopyPageSize);
  for (const std::size_t size : sizes) {
    for (std::size_t distance = 0; distance < NsCommon::kAliasWindow + 2; ++distance) {
      std::fill(target.begin(), target.end(), 0xEE);
      const std::uint8_t* from = source.data() + 3;
      // A destination `distance` bytes past the source's place in its page.
      const auto fromPage = reinterpret_cast<std::uintptr_t>(from) % NsCommon::kCopyPageSize;
      std::uint8_t* base = target.data() + NsCommon::kCopyPageSize;
      base -= reinterpret_cast<std::uintptr_t>(base) % NsCommon::kCopyPageSize;
      std::uint8_t* to = base + fromPage + distance;
      NsCommon::CopyBytes(to, from, size);
      ASSERT_TRUE(std::equal(to, to + size, from)) << size << " bytes at distance " << distance;
      ASSERT_EQ(to[-1], 0xEE);
      ASSERT_EQ(to[size], 0xEE);
    }
  }
}

}  // namespace
