#include "extensions/ArrayBufferReleaser.h"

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
