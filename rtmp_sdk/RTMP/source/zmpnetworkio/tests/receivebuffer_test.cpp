#include "zmpnetworkio/receivebuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace zmp;

namespace {

// One read into the space: `received` bytes of `fill`. Tells whether the buffer handed on is the
// space itself, checks its bytes, and returns the block size of the next read.
struct Step {
  unsigned received;  // 0: the whole space
  bool handedOn;
  unsigned nextBlock;
};

TEST(ReceiveBufferTest, WellFilledBlocksAreHandedOnAndTheBlockFollowsTheReads) {
  constexpr unsigned kMin = ReceiveBuffer::kMinBlockSize;
  constexpr unsigned kMax = ReceiveBuffer::kMaxBlockSize;
  static_assert(kMax >= 4 * kMin);
  const Step steps[] = {
      {0, true, 2 * kMin},        // full: doubles
      {0, true, 4 * kMin},        // full again
      {kMin - 1, false, 2 * kMin},  // under a quarter of 4 * kMin: copied out, halves
      {kMin, true, 2 * kMin},     // half of 2 * kMin: handed on, stays
      {100, false, kMin},         // short: copied out, halves
      {100, false, kMin},         // never below the minimum
      {kMin / 2, true, kMin},     // exactly half: handed on
  };
  ReceiveBuffer receive;
  std::uint8_t fill = 1;
  for (const Step& step : steps) {
    const auto [space, size] = receive.Space();
    const unsigned received = step.received == 0 ? size : step.received;
    std::memset(space, fill, received);
    auto buffer = receive.Take(received);
    ASSERT_EQ(buffer->Size(), received);
    ASSERT_EQ(buffer->NumContiguousBuffers(), 1u);
    const auto block = buffer->GetContiguousBuffer(0);
    EXPECT_EQ(block.first == space, step.handedOn) << "read of " << received << " into " << size;
    EXPECT_EQ(std::vector<std::byte>(block.first, block.first + received),
              std::vector<std::byte>(received, std::byte{fill}));
    // What was copied out keeps its bytes when the space is written again.
    const auto next = receive.Space();
    EXPECT_EQ(next.second, step.nextBlock) << "after a read of " << received << " into " << size;
    std::memset(next.first, 0xEE, next.second);
    EXPECT_EQ(buffer->GetContiguousBuffer(0).first[0], std::byte{fill});
    ++fill;
  }
}

TEST(ReceiveBufferTest, TheBlockGrowsNoFurtherThanItsMaximum) {
  ReceiveBuffer receive;
  for (int i = 0; i < 20; ++i) {
    const auto [space, size] = receive.Space();
    receive.Take(size);
  }
  EXPECT_EQ(receive.Space().second, ReceiveBuffer::kMaxBlockSize);
}

}  // namespace
