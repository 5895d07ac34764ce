#include "zmpcommon/bytebufferview.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "testutil.h"

using namespace zmp;

namespace {

using zmptest::AssertionMessage;
using zmptest::Bytes;
using zmptest::Counting;
using zmptest::MakeBuffer;
using zmptest::MakeCounting;
using zmptest::Read;
using zmptest::ReadBlocks;

constexpr unsigned kToEnd = IByteBuffer::kToEnd;

TEST(ByteBufferViewTest, ToTheEndResolvesAgainstTheRawSource) {
  auto source = MakeCounting({40, 60});
  auto view = source->CreateView(10, kToEnd);
  EXPECT_FALSE(view->IsRawByteBuffer());
  EXPECT_EQ(view->Size(), 90u);
  EXPECT_EQ((*view)[0], std::byte{10});

  auto inner = view->CreateView(5, kToEnd);
  EXPECT_EQ(inner->Size(), 85u);
  EXPECT_EQ(Read(*inner), Counting(15, 85));

  // A view of a view looks at the raw source itself: it outlives its parent.
  auto sized = view->CreateViewUnique(5, 3);
  view.reset();
  EXPECT_EQ(Read(*sized), Counting(15, 3));
  EXPECT_EQ(inner->CreateView(80, kToEnd)->Size(), 5u);
}

TEST(ByteBufferViewTest, BlocksAreCutToTheWindow) {
  struct Case {
    const char* name;
    std::vector<unsigned> blocks;
    unsigned offset;
    unsigned size;
    std::vector<unsigned> lengths;  // the lengths the view lists
  };
  const Case cases[] = {
      {"inside one block", {10, 10}, 2, 5, {5}},
      {"across the border", {10, 10}, 6, 8, {4, 4}},
      {"whole middle block", {4, 4, 4}, 3, 6, {1, 4, 1}},
      {"ending on a border", {4, 4}, 1, 3, {3}},
      {"starting on a border", {4, 4}, 4, 2, {2}},
      {"over an empty block", {3, 0, 3}, 2, 2, {1, 0, 1}},
      {"whole buffer", {3, 0, 3}, 0, 6, {3, 0, 3}},
      {"empty in the middle", {4, 4}, 2, 0, {}},
      {"empty at the very end", {4, 4}, 8, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto source = MakeCounting(c.blocks);
    auto view = source->CreateView(c.offset, c.size);
    ASSERT_EQ(view->NumContiguousBuffers(), c.lengths.size());
    unsigned total = 0;
    for (unsigned i = 0; i < c.lengths.size(); ++i) {
      EXPECT_EQ(view->GetContiguousBuffer(i).second, c.lengths[i]) << "block " << i;
      total += c.lengths[i];
    }
    EXPECT_EQ(total, c.size);
    EXPECT_EQ(ReadBlocks(*view), Counting(c.offset, c.size));
    EXPECT_EQ(Read(*view), Counting(c.offset, c.size));
  }
}

TEST(ByteBufferViewTest, ListedBlocksAliasTheSource) {
  auto source = MakeCounting({10, 10});
  auto view = source->CreateView(6, 8);
  EXPECT_EQ(view->GetContiguousBuffer(0).first, &(*source)[6]);
  EXPECT_EQ(view->GetContiguousBuffer(1).first, source->GetContiguousBuffer(1).first);
}

TEST(ByteBufferViewTest, WritesGoThroughToTheSource) {
  auto source = MakeCounting({4, 4});
  auto view = source->CreateView(2, 4);
  (*view)[0] = std::byte{0xA0};
  view->Memset(std::byte{0xB0}, 2);  // overwrites index 0 again
  const Bytes in = {0xC0, 0xC1, 0xC2};
  view->CopyFrom(reinterpret_cast<const std::byte*>(in.data()), 1);
  auto* internal = dynamic_cast<IByteBufferInternal*>(view.get());
  ASSERT_NE(internal, nullptr);
  internal->CopyFrom(2, MakeBuffer({{0xD0}, {0xD1}}), 2);
  EXPECT_EQ(Read(*source), (Bytes{0, 1, 0xC0, 0xB0, 0xD0, 0xD1, 6, 7}));

  view->CopyFrom(MakeBuffer({{0xE0, 0xE1, 0xE2, 0xE3}}), 4);
  EXPECT_EQ(Read(*source), (Bytes{0, 1, 0xE0, 0xE1, 0xE2, 0xE3, 6, 7}));
}

TEST(ByteBufferViewTest, OffsetCopiesStayInsideTheWindow) {
  auto source = MakeCounting({8});
  auto view = source->CreateView(2, 4);
  auto* internal = dynamic_cast<IByteBufferInternal*>(view.get());
  const Bytes in(4, 0xFF);
  Bytes out(4, 0);
  const auto throwsCode0 = [](auto&& call) {
    try {
      call();
    } catch (const Exception& e) {
      return e.code() == kExceptionCode_OutOfRange;
    }
    return false;
  };
  EXPECT_TRUE(throwsCode0([&] { internal->CopyFrom(2, reinterpret_cast<const std::byte*>(in.data()), 3); }));
  EXPECT_TRUE(throwsCode0([&] { internal->CopyFrom(3, MakeCounting({4}), 2); }));
  EXPECT_TRUE(throwsCode0([&] { internal->CopyTo(1, reinterpret_cast<std::byte*>(out.data()), 4); }));
  EXPECT_TRUE(throwsCode0([&] { internal->CopyTo(0xFFFFFFFFu, reinterpret_cast<std::byte*>(out.data()), 2); }));
  // Nothing outside the window was touched.
  EXPECT_EQ(Read(*source), Counting(0, 8));
}

TEST(ByteBufferViewTest, ReleaseAndCloneCopyAndLeaveTheSourceAlone) {
  auto source = MakeCounting({3, 5});
  auto view = source->CreateView(1, 5);
  auto [data, length] = view->Release();
  ASSERT_EQ(length, 5u);
  EXPECT_EQ(Bytes(reinterpret_cast<std::uint8_t*>(data), reinterpret_cast<std::uint8_t*>(data) + 5),
            Counting(1, 5));
  delete[] data;
  EXPECT_EQ(view->Size(), 5u);
  EXPECT_EQ(source->Size(), 8u);

  auto copy = view->clone();
  EXPECT_TRUE(copy->IsRawByteBuffer());
  EXPECT_EQ(copy->NumContiguousBuffers(), 1u);
  (*source)[1] = std::byte{0x77};
  EXPECT_EQ(Read(*copy), Counting(1, 5));

  auto empty = source->CreateView(8, 0);
  EXPECT_EQ(empty->clone()->Size(), 0u);
  EXPECT_EQ(empty->Release().first, nullptr);
}

TEST(ByteBufferViewTest, KeepsItsSourceAlive) {
  std::weak_ptr<IByteBuffer> watch;
  std::shared_ptr<IByteBuffer> view;
  {
    auto source = MakeCounting({4});
    watch = source;
    view = source->CreateView(1, 2);
  }
  EXPECT_FALSE(watch.expired());
  EXPECT_EQ(Read(*view), Counting(1, 2));
  view.reset();
  EXPECT_TRUE(watch.expired());
}

using ByteBufferViewDeathTest = ::testing::Test;

TEST_F(ByteBufferViewDeathTest, RefusedOperationsStopAtTheirAssertions) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto source = MakeCounting({50, 50});
  auto view = source->CreateView(10, 20);
  const IByteBuffer& constant = *view;
  auto* internal = dynamic_cast<IByteBufferInternal*>(view.get());
  Bytes memory(64);
  auto* bytes = reinterpret_cast<std::byte*>(memory.data());

  EXPECT_DEATH((*view)[20] = std::byte{1}, AssertionMessage("index < m_Size"));
  EXPECT_DEATH((void)constant[20], AssertionMessage("index < m_Size"));
  EXPECT_DEATH(view->Memset(std::byte{0}, 21), AssertionMessage("index < m_Size"));
  const std::string onView = AssertionMessage("!\"Should not be called on a view\"");
  EXPECT_DEATH(view->Append(MakeCounting({1})), onView);
  EXPECT_DEATH(view->Append(new std::byte[1], 1), onView);
  EXPECT_DEATH(view->Drop(1), onView);
  EXPECT_DEATH(view->EqualTo(source),
               AssertionMessage("!\"Currently we support byte buffer being compared with a byte "
                                "buffer and not with a view\""));
  EXPECT_DEATH(view->CopyFrom(bytes, 21), AssertionMessage("Size() >= copyLen"));
  EXPECT_DEATH(view->CopyFrom(source, 21), AssertionMessage("Size() >= copyLen"));
  EXPECT_DEATH(view->CopyFrom(MakeCounting({5}), 6), AssertionMessage("src->Size() >= copyLen"));
  EXPECT_DEATH(view->GetContiguousBuffer(1), AssertionMessage("index < span.count"));
  (void)internal;
}

TEST_F(ByteBufferViewDeathTest, WindowsOutsideTheSourceAreRefused) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto source = MakeCounting({100});
  const std::string outside = AssertionMessage("m_Source->Size() >= m_Offset + m_Size");
  EXPECT_DEATH(source->CreateView(90, 11), outside);
  EXPECT_DEATH(source->CreateView(101, kToEnd), outside);
  // Offset plus size wraps around in 32 bits; still outside.
  EXPECT_DEATH(source->CreateView(50, 0xFFFFFFF0u), outside);
  auto view = source->CreateView(10, 20);
  EXPECT_DEATH(view->CreateView(0xFFFFFFF8u, 4), outside);
  EXPECT_DEATH(view->CreateViewUnique(85, 10), outside);
  EXPECT_DEATH(ByteBufferView(view, 0, 1), AssertionMessage("src->IsRawByteBuffer()"));
  // The source shrank under the view.
  source->Drop(95);
  EXPECT_DEATH(view->NumContiguousBuffers(), AssertionMessage("!\"Should not come here\""));
}

}  // namespace
