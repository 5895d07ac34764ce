#include "zmpcommon/bytebuffer.h"

#include <gtest/gtest.h>

#include <functional>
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

std::uint32_t ExceptionCode(const std::function<void()>& call) {
  try {
    call();
  } catch (const Exception& e) {
    return e.code();
  }
  ADD_FAILURE() << "no Exception thrown";
  return 0xFFFFFFFFu;
}

TEST(ByteBufferTest, EmptyBufferHasNoBlockAndReleasesNothing) {
  auto buffer = IByteBuffer::Create(0, nullptr);
  EXPECT_EQ(buffer->Size(), 0u);
  EXPECT_EQ(buffer->NumContiguousBuffers(), 0u);
  EXPECT_TRUE(buffer->IsRawByteBuffer());
  const auto released = buffer->Release();
  EXPECT_EQ(released.first, nullptr);
  EXPECT_EQ(released.second, 0u);
  EXPECT_EQ(ExceptionCode([&] { (void)(*buffer)[0]; }), kExceptionCode_OutOfRange);

  auto copy = buffer->clone();
  EXPECT_TRUE(copy->IsRawByteBuffer());
  EXPECT_EQ(copy->Size(), 0u);
  EXPECT_TRUE(copy->EqualTo(buffer));
}

TEST(ByteBufferTest, CreateTakesOverTheGivenArrayWithoutCopying) {
  auto* data = zmptest::NewArray({1, 2, 3});
  auto buffer = IByteBuffer::Create(3, data);
  ASSERT_EQ(buffer->NumContiguousBuffers(), 1u);
  EXPECT_EQ(buffer->GetContiguousBuffer(0).first, data);
  EXPECT_EQ(Read(*buffer), (Bytes{1, 2, 3}));

  auto* other = zmptest::NewArray({9, 8});
  auto fromPair = IByteBuffer::Create({other, 2u});
  EXPECT_EQ(fromPair->GetContiguousBuffer(0).first, other);
  EXPECT_EQ(Read(*fromPair), (Bytes{9, 8}));

  auto fresh = IByteBuffer::Create(16, nullptr);
  EXPECT_EQ(fresh->Size(), 16u);
  EXPECT_EQ(fresh->NumContiguousBuffers(), 1u);
}

TEST(ByteBufferTest, EmptyBlocksAreCountedButHoldNoBytes) {
  auto buffer = MakeBuffer({{}, {1, 2}, {}, {3}, {}});
  EXPECT_EQ(buffer->Size(), 3u);
  EXPECT_EQ(buffer->NumContiguousBuffers(), 5u);
  EXPECT_EQ(buffer->GetContiguousBuffer(2).second, 0u);
  EXPECT_EQ(Read(*buffer), (Bytes{1, 2, 3}));
  EXPECT_EQ(ReadBlocks(*buffer), (Bytes{1, 2, 3}));
  // Index 2 lies behind two empty blocks.
  EXPECT_EQ((*buffer)[2], std::byte{3});
}

TEST(ByteBufferTest, IndexWalksAcrossBlocksAndRefusesTheEnd) {
  auto buffer = MakeCounting({3, 1, 4});
  const IByteBuffer& constant = *buffer;
  for (unsigned i = 0; i < 8; ++i) EXPECT_EQ(constant[i], std::byte(i)) << i;
  (*buffer)[3] = std::byte{0xAA};
  (*buffer)[7] = std::byte{0xBB};
  EXPECT_EQ(Read(*buffer), (Bytes{0, 1, 2, 0xAA, 4, 5, 6, 0xBB}));
  EXPECT_EQ(ExceptionCode([&] { (*buffer)[8] = std::byte{1}; }), kExceptionCode_OutOfRange);
  EXPECT_EQ(ExceptionCode([&] { (void)constant[0xFFFFFFFFu]; }), kExceptionCode_OutOfRange);
  EXPECT_EQ(buffer->Remaining(3), 5u);
}

TEST(ByteBufferTest, DropConsumesTheFrontWithoutCopying) {
  struct Case {
    const char* name;
    std::vector<unsigned> blocks;
    unsigned drop;
    unsigned blocksLeft;
    unsigned firstByte;  // value of the new first byte (the counting pattern's index)
  };
  const Case cases[] = {
      {"nothing", {4, 4}, 0, 2, 0},
      {"inside the first block", {4, 4}, 3, 2, 3},
      {"exactly the first block", {4, 4}, 4, 1, 4},
      {"block length plus one", {4, 4}, 5, 1, 5},
      {"everything", {4, 4}, 8, 0, 0},
      {"empty block at the front", {0, 4}, 2, 1, 2},
      {"across three blocks", {2, 0, 3, 5}, 6, 1, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto buffer = MakeCounting(c.blocks);
    const unsigned size = buffer->Size();
    const std::byte* last = size != 0 ? &(*buffer)[size - 1] : nullptr;
    buffer->Drop(c.drop);
    EXPECT_EQ(buffer->Size(), size - c.drop);
    EXPECT_EQ(buffer->NumContiguousBuffers(), c.blocksLeft);
    EXPECT_EQ(Read(*buffer), Counting(c.drop, size - c.drop));
    if (buffer->Size() != 0) {
      EXPECT_EQ((*buffer)[0], std::byte(c.firstByte));
      // The remaining bytes stay where they were.
      EXPECT_EQ(&(*buffer)[buffer->Size() - 1], last);
    }
  }
  auto empty = IByteBuffer::Create(0, nullptr);
  empty->Drop(0);
  EXPECT_EQ(empty->Size(), 0u);
}

TEST(ByteBufferTest, AppendOfABufferMovesItsBlocks) {
  auto front = MakeCounting({2});
  auto back = MakeBuffer({{2, 3}, {}, {4}});
  const std::byte* moved = back->GetContiguousBuffer(0).first;
  front->Append(back);
  EXPECT_EQ(front->NumContiguousBuffers(), 4u);
  EXPECT_EQ(front->GetContiguousBuffer(1).first, moved);
  EXPECT_EQ(Read(*front), Counting(0, 5));
  // The giver is empty but usable.
  EXPECT_EQ(back->Size(), 0u);
  EXPECT_EQ(back->NumContiguousBuffers(), 0u);
  back->Append(zmptest::NewArray({7}), 1);
  EXPECT_EQ(Read(*back), (Bytes{7}));
}

TEST(ByteBufferTest, AppendOfAViewAddsACopyOfItsBytes) {
  auto source = MakeCounting({3, 3});
  auto target = MakeCounting({1});
  target->Append(source->CreateView(2, 3));
  EXPECT_EQ(Read(*target), (Bytes{0, 2, 3, 4}));
  EXPECT_EQ(Read(*source), Counting(0, 6));
}

TEST(ByteBufferTest, SharedBlocksReadTheSourceInPlaceAndKeepItAlive) {
  std::weak_ptr<IByteBuffer> watch;
  auto shared = std::make_shared<ByteBuffer>();
  {
    auto source = MakeCounting({3, 4, 5});  // bytes 0..11 in three blocks
    watch = source;
    shared->Append(zmptest::NewArray({99}), 1);
    // Bytes 2..8: the end of the first block, the whole second and the front of the third.
    shared->AppendShared(source, 2, 7);
    EXPECT_EQ(shared->NumContiguousBuffers(), 4u);
    EXPECT_EQ(shared->Size(), 8u);
    EXPECT_EQ(shared->GetContiguousBuffer(1).first, source->GetContiguousBuffer(0).first + 2);
    EXPECT_EQ(shared->GetContiguousBuffer(3).first, source->GetContiguousBuffer(2).first);
  }
  // The last outside owner is gone; the shared blocks still hold the source.
  EXPECT_FALSE(watch.expired());
  EXPECT_EQ(Read(*shared), (Bytes{99, 2, 3, 4, 5, 6, 7, 8}));
  shared->Drop(3);
  EXPECT_EQ(Read(*shared), (Bytes{4, 5, 6, 7, 8}));
  // Moving the blocks to another buffer moves the hold with them.
  auto other = IByteBuffer::Create();
  other->Append(shared);
  EXPECT_FALSE(watch.expired());
  EXPECT_EQ(Read(*other), (Bytes{4, 5, 6, 7, 8}));
  other.reset();
  EXPECT_TRUE(watch.expired());
}

TEST(ByteBufferTest, ReleaseOfASharedBlockCopiesAndLeavesTheSource) {
  auto source = MakeCounting({6});
  auto shared = std::make_shared<ByteBuffer>();
  shared->AppendShared(source, 1, 4);
  auto [data, length] = shared->Release();
  ASSERT_EQ(length, 4u);
  EXPECT_NE(data, source->GetContiguousBuffer(0).first + 1);
  EXPECT_EQ(Bytes(reinterpret_cast<std::uint8_t*>(data), reinterpret_cast<std::uint8_t*>(data) + 4), Counting(1, 4));
  delete[] data;
  EXPECT_EQ(shared->Size(), 0u);
  EXPECT_EQ(Read(*source), Counting(0, 6));
}

TEST(ByteBufferTest, SharedRangesOfViewsAndPastTheEnd) {
  auto source = MakeCounting({4, 4});
  auto shared = std::make_shared<ByteBuffer>();
  // A view's bytes are shared from its raw source's blocks.
  shared->AppendShared(source->CreateView(3, 4), 1, 2);
  EXPECT_EQ(Read(*shared), (Bytes{4, 5}));
  shared->AppendShared(source, 8, 0);
  EXPECT_EQ(shared->NumContiguousBuffers(), 1u);
  EXPECT_EQ(ExceptionCode([&] { shared->AppendShared(source, 5, 4); }), kExceptionCode_OutOfRange);
  EXPECT_EQ(ExceptionCode([&] { shared->AppendShared(source, 9, 1); }), kExceptionCode_OutOfRange);
  EXPECT_EQ(Read(*shared), (Bytes{4, 5}));
}

TEST(ByteBufferTest, SharedStorageOfAnotherOwnerStaysAliveWithTheBuffer) {
  auto storage = std::make_shared<std::vector<std::byte>>(10, std::byte{4});
  std::weak_ptr<std::vector<std::byte>> watch = storage;
  auto buffer = std::make_shared<ByteBuffer>();
  buffer->AppendShared(storage->data() + 2, 5, storage);
  buffer->AppendShared(storage->data(), 0, storage);  // nothing to add
  storage.reset();
  ASSERT_FALSE(watch.expired());
  EXPECT_EQ(buffer->NumContiguousBuffers(), 1u);
  EXPECT_EQ(Read(*buffer), (Bytes{4, 4, 4, 4, 4}));
  buffer->Drop(5);
  EXPECT_TRUE(watch.expired());
}

TEST(ByteBufferTest, ReleaseHandsOutTheLiveBytes) {
  {
    SCOPED_TRACE("one untouched block: its own array");
    auto buffer = MakeCounting({4});
    const std::byte* array = buffer->GetContiguousBuffer(0).first;
    auto [data, length] = buffer->Release();
    EXPECT_EQ(data, array);
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(buffer->Size(), 0u);
    EXPECT_EQ(buffer->NumContiguousBuffers(), 0u);
    delete[] data;
  }
  {
    SCOPED_TRACE("one block with a dropped front: a new array");
    auto buffer = MakeCounting({6});
    buffer->Drop(2);
    auto [data, length] = buffer->Release();
    ASSERT_EQ(length, 4u);
    EXPECT_EQ(Bytes(reinterpret_cast<std::uint8_t*>(data), reinterpret_cast<std::uint8_t*>(data) + 4),
              Counting(2, 4));
    delete[] data;
  }
  {
    SCOPED_TRACE("several blocks: one array in order");
    auto buffer = MakeCounting({3, 0, 2, 5});
    buffer->Drop(1);
    auto [data, length] = buffer->Release();
    ASSERT_EQ(length, 9u);
    EXPECT_EQ(Bytes(reinterpret_cast<std::uint8_t*>(data), reinterpret_cast<std::uint8_t*>(data) + 9),
              Counting(1, 9));
    EXPECT_EQ(buffer->NumContiguousBuffers(), 0u);
    delete[] data;
  }
}

TEST(ByteBufferTest, MemsetFillsTheFrontAndStopsAtTheEnd) {
  auto buffer = MakeCounting({2, 3, 2});
  buffer->Memset(std::byte{0xEE}, 4);
  EXPECT_EQ(Read(*buffer), (Bytes{0xEE, 0xEE, 0xEE, 0xEE, 4, 5, 6}));
  buffer->Memset(std::byte{0x11}, 100);
  EXPECT_EQ(Read(*buffer), Bytes(7, 0x11));
}

TEST(ByteBufferTest, CopyFromAnotherBufferAtAnOffsetMatchesAFlatCopy) {
  struct Case {
    std::vector<unsigned> dst;
    std::vector<unsigned> src;
    unsigned offset;
    unsigned length;
  };
  const Case cases[] = {
      {{10}, {10}, 0, 10}, {{3, 4, 3}, {10}, 0, 10}, {{10}, {2, 5, 3}, 0, 10},
      {{3, 4, 3}, {1, 1, 6}, 2, 8}, {{4, 0, 6}, {5, 5}, 4, 3}, {{2, 2, 2, 2}, {3, 0, 3}, 1, 6},
  };
  for (const Case& c : cases) {
    auto dst = MakeBuffer({});
    for (unsigned length : c.dst) dst->Append(zmptest::NewArray(Bytes(length, 0xFF)), length);
    auto src = MakeCounting(c.src);
    Bytes expected = Read(*dst);
    const Bytes from = Read(*src);
    std::copy(from.begin(), from.begin() + c.length, expected.begin() + c.offset);

    auto* internal = dynamic_cast<IByteBufferInternal*>(dst.get());
    ASSERT_NE(internal, nullptr);
    internal->CopyFrom(c.offset, src, c.length);
    EXPECT_EQ(Read(*dst), expected) << "offset " << c.offset << " length " << c.length;
  }
}

TEST(ByteBufferTest, CopiesThatRunPastTheEndThrowAndKeepWhatWasWritten) {
  auto dst = MakeBuffer({Bytes(4, 0), Bytes(4, 0)});
  auto* internal = dynamic_cast<IByteBufferInternal*>(dst.get());
  auto src = MakeCounting({8});

  EXPECT_EQ(ExceptionCode([&] { internal->CopyFrom(6, src, 4); }), kExceptionCode_OutOfRange);
  EXPECT_EQ(Read(*dst), (Bytes{0, 0, 0, 0, 0, 0, 0, 1}));

  const Bytes memory = {9, 9, 9};
  EXPECT_EQ(ExceptionCode([&] {
              internal->CopyFrom(7, reinterpret_cast<const std::byte*>(memory.data()), 3);
            }),
            kExceptionCode_OutOfRange);
  EXPECT_EQ((*dst)[7], std::byte{9});

  Bytes out(3, 0);
  EXPECT_EQ(ExceptionCode([&] { internal->CopyTo(6, reinterpret_cast<std::byte*>(out.data()), 3); }),
            kExceptionCode_OutOfRange);
  EXPECT_EQ(ExceptionCode([&] { internal->CopyTo(0xFFFFFFF0u, reinterpret_cast<std::byte*>(out.data()), 3); }),
            kExceptionCode_OutOfRange);
}

TEST(ByteBufferTest, CopyToAndFromMemory) {
  auto buffer = MakeCounting({2, 0, 3, 3});
  Bytes out(5, 0);
  dynamic_cast<IByteBufferInternal&>(*buffer).CopyTo(1, reinterpret_cast<std::byte*>(out.data()), 5);
  EXPECT_EQ(out, Counting(1, 5));

  const Bytes in = {0xA0, 0xA1, 0xA2, 0xA3};
  buffer->CopyFrom(reinterpret_cast<const std::byte*>(in.data()), 4);
  EXPECT_EQ(Read(*buffer), (Bytes{0xA0, 0xA1, 0xA2, 0xA3, 4, 5, 6, 7}));
  // A zero length touches nothing, whatever the pointer.
  buffer->CopyFrom(static_cast<const std::byte*>(nullptr), 0);
  buffer->CopyTo(nullptr, 0);
  EXPECT_EQ((*buffer)[0], std::byte{0xA0});
}

TEST(ByteBufferTest, CopyFromItselfIsSafe) {
  auto buffer = MakeCounting({8});
  dynamic_cast<IByteBufferInternal&>(*buffer).CopyFrom(2, buffer->CreateView(0, 4), 4);
  EXPECT_EQ(Read(*buffer), (Bytes{0, 1, 0, 1, 2, 3, 6, 7}));
}

TEST(ByteBufferTest, EqualToComparesBytesWhateverTheBlocks) {
  auto three = MakeBuffer({{1, 2}, {3}, {}, {4, 5, 6}});
  auto one = MakeBuffer({{1, 2, 3, 4, 5, 6}});
  EXPECT_TRUE(three->EqualTo(one));
  EXPECT_TRUE(one->EqualTo(three));
  EXPECT_TRUE(one->EqualTo(three->CreateView(0, 6)));
  EXPECT_FALSE(one->EqualTo(MakeBuffer({{1, 2, 3, 4, 5}})));
  EXPECT_FALSE(one->EqualTo(MakeBuffer({{1, 2, 3, 4, 5, 6, 7}})));
  EXPECT_FALSE(three->EqualTo(MakeBuffer({{1, 2, 3}, {4, 5, 7}})));
  EXPECT_FALSE(three->EqualTo(nullptr));
  EXPECT_TRUE(MakeBuffer({})->EqualTo(MakeBuffer({{}, {}})));
}

TEST(ByteBufferTest, CloneIsOneIndependentBlock) {
  auto buffer = MakeCounting({3, 0, 4});
  buffer->Drop(1);
  auto copy = buffer->clone();
  EXPECT_TRUE(copy->IsRawByteBuffer());
  EXPECT_EQ(copy->NumContiguousBuffers(), 1u);
  EXPECT_EQ(Read(*copy), Counting(1, 6));
  (*buffer)[0] = std::byte{0x55};
  EXPECT_EQ((*copy)[0], std::byte{1});
}

TEST(ByteBufferTest, ViewsNeedASharedOwner) {
  ByteBuffer unowned(4, new std::byte[4]);
  EXPECT_THROW(unowned.CreateView(0, 2), std::bad_weak_ptr);
}

using ByteBufferDeathTest = ::testing::Test;

TEST_F(ByteBufferDeathTest, PreconditionsStopAtTheirAssertions) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto buffer = MakeCounting({4, 4});
  auto small = MakeCounting({2});
  Bytes memory(16);
  auto* bytes = reinterpret_cast<std::byte*>(memory.data());
  EXPECT_DEATH(buffer->Drop(9), AssertionMessage("(m_nDropped + numBytes) <= m_nBufferSize"));
  EXPECT_DEATH(MakeBuffer({})->Drop(1), AssertionMessage("(m_nDropped + numBytes) <= m_nBufferSize"));
  EXPECT_DEATH(buffer->GetContiguousBuffer(2), AssertionMessage("index < m_BufferList.size()"));
  EXPECT_DEATH(small->CopyFrom(buffer, 3), AssertionMessage("Size() >= copyLen"));
  EXPECT_DEATH(buffer->CopyFrom(small, 3), AssertionMessage("src->Size() >= copyLen"));
  EXPECT_DEATH(small->CopyFrom(bytes, 3), AssertionMessage("Size() >= copyLen"));
  EXPECT_DEATH(small->CopyTo(bytes, 3), AssertionMessage("Size() >= copyLen"));
}

}  // namespace
