#include "audio_base/Buffer.h"

#include <gtest/gtest.h>

#include <cstddef>

TEST(Buffer, SetSizeGrowsZeroedOrMovesTheUnconsumedBytes) {
  CBuffer<std::byte> empty(0);
  EXPECT_EQ(empty.bytes, nullptr);
  EXPECT_FALSE(empty.setSize(0));
  EXPECT_TRUE(empty.setSize(4));
  EXPECT_EQ(empty.allocated, 4u);
  EXPECT_EQ(empty.bytes[3], std::byte{0});

  CBuffer<std::byte> b(6);
  for (int i = 0; i < 6; ++i) b.bytes[i] = std::byte(i + 1);
  b.consumed = 2;
  EXPECT_TRUE(b.setSize(3));
  EXPECT_EQ(b.consumed, 0u);
  EXPECT_EQ(b.size, 3u);
  EXPECT_EQ(b.bytes[0], std::byte{3});
  EXPECT_EQ(b.bytes[3], std::byte{6});
  EXPECT_TRUE(b.setSize(10));
  EXPECT_EQ(b.allocated, 10u);
  EXPECT_EQ(b.bytes[0], std::byte{0});
}
