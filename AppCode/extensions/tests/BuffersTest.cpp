#include "extensions/ArrayBufferReleaser.h"
#include "extensions/Buffer.h"

#include "cef_testing/cef_testing.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(ArrayBufferReleaser, CopyRefusesMoreThanTheCapacity) {
  CefRefPtr<CArrayBufferReleaser> r(new CArrayBufferReleaser(4));
  EXPECT_EQ(r->bufferLen(), 4u);
  EXPECT_EQ(r->buffer().second, 4u);
  const char bytes[] = "abcdef";
  EXPECT_TRUE(r->copyBuffer(bytes, 3));
  EXPECT_EQ(r->buffer().second, 3u);
  EXPECT_FALSE(r->copyBuffer(bytes, 5));
  EXPECT_EQ(r->buffer().second, 3u);
  EXPECT_EQ(std::memcmp(r->buffer().first, "abc", 3), 0);
}

TEST(ArrayBufferReleaser, EnsureSizeGrowsOrOnlySetsTheLength) {
  CefRefPtr<CArrayBufferReleaser> r(new CArrayBufferReleaser(8));
  const std::byte* before = r->buffer().first;
  EXPECT_TRUE(r->ensureBufferSize(2));
  EXPECT_EQ(r->buffer().first, before);
  EXPECT_EQ(r->buffer().second, 2u);
  EXPECT_EQ(r->bufferLen(), 8u);
  EXPECT_TRUE(r->ensureBufferSize(16));
  EXPECT_EQ(r->bufferLen(), 16u);
  EXPECT_EQ(r->buffer().second, 16u);  // no used length after growing
}

TEST(ArrayBufferReleaser, PageGetsACopy) {
  CefRefPtr<CArrayBufferReleaser> r(new CArrayBufferReleaser(3));
  r->copyBuffer("xyz", 3);
  auto value = r->createArrayBufferCopy();
  ASSERT_TRUE(value && value->IsArrayBuffer());
  r->copyBuffer("abc", 3);
  r = nullptr;  // the producer may drop it at once
  ASSERT_EQ(value->GetArrayBufferByteLength(), 3u);
  EXPECT_EQ(std::memcmp(value->GetArrayBufferData(), "xyz", 3), 0);
}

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
