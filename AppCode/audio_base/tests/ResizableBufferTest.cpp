// The growable byte buffer: its growth steps, big-endian writes and bounded reads, the edits of
// written bytes, text and file input and output.
#include "audio_base/ResizableBuffer.h"

#include <gsl/narrow>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace {
std::vector<int> bytesOf(const IResizableBuffer& b) {
  std::vector<int> out;
  for (size_t i = 0; i < b.length(); ++i) out.push_back(static_cast<int>(b.buffer()[i]));
  return out;
}

std::unique_ptr<IResizableBuffer> filled(size_t capacity, size_t written) {
  auto b = IResizableBuffer::createUniqueResizableBuffer(capacity);
  for (size_t i = 0; i < written; ++i) *b << static_cast<unsigned char>(i + 1);
  return b;
}
}  // namespace

TEST(ResizableBufferTest, GrowsByTheRequestOrDoubles) {
  struct Case {
    size_t capacity, written, added, grownTo;
  } cases[] = {
      {0, 0, 1, 1},     // the request is at least the whole buffer
      {10, 9, 5, 20},   // doubles
      {4, 0, 8, 12},    // grows by the request
      {10, 10, 10, 20}, {100, 50, 50, 100},  // fits
  };
  for (const auto& c : cases) {
    auto b = filled(c.capacity, c.written);
    ASSERT_EQ(b->maxSize(), c.capacity);
    const std::vector<std::byte> more(c.added, std::byte{0x7F});
    b->write(more.data(), more.size());
    EXPECT_EQ(b->maxSize(), c.grownTo) << c.capacity << "+" << c.added;
    EXPECT_EQ(b->length(), c.written + c.added);
    for (size_t i = 0; i < c.written; ++i) EXPECT_EQ(static_cast<int>(b->buffer()[i]), static_cast<int>(i + 1));
  }
  auto empty = IResizableBuffer::createUniqueResizableBuffer(0);
  EXPECT_EQ(empty->buffer(), nullptr);
  empty->expand(0);
  EXPECT_EQ(empty->maxSize(), 100u);
  // Small writes double: amortised constant, and fresh storage reads as zeros.
  auto stream = IResizableBuffer::createSharedResizableBuffer(0);
  for (int i = 0; i < 1000; ++i) *stream << true;
  EXPECT_EQ(stream->length(), 1000u);
  EXPECT_EQ(stream->maxSize(), 1024u);  // 1, 2, 4, ... 1024
  EXPECT_EQ(static_cast<int>(stream->buffer()[1023]), 0);
}

TEST(ResizableBufferTest, WritesBigEndianAndChains) {
  auto b = IResizableBuffer::createUniqueResizableBuffer(0);
  (*b << true << false << 'A' << static_cast<unsigned char>(0xFE) << static_cast<unsigned short>(0x1234) << 0x01020304
       << 0xA1B2C3D4u << std::string_view("hi"))
      .writeInt24(0x01020304);
  EXPECT_EQ(bytesOf(*b), (std::vector<int>{1, 0, 'A', 0xFE, 0x12, 0x34, 1, 2, 3, 4, 0xA1, 0xB2, 0xC3, 0xD4, 'h', 'i', 2,
                                           3, 4}));
  *b << -1;
  EXPECT_EQ(bytesOf(*b).back(), 0xFF);
  CResizableBuffer text(0);
  text << "ok" << std::string("!");
  EXPECT_EQ(text.asString(), "ok!");
}

TEST(ResizableBufferTest, ReadsAreBoundedByTheStorage) {
  auto b = IResizableBuffer::createUniqueResizableBuffer(8);
  *b << static_cast<unsigned short>(0xBEEF);  // two of eight bytes written
  unsigned short word = 0;
  *b >> word;
  EXPECT_EQ(word, 0xBEEF);
  b->skip(4, IResizableBuffer::accessRead);
  *b >> word;  // at 6: the never-written storage reads as zeros
  EXPECT_EQ(word, 0);
  b->skip(100, IResizableBuffer::accessRead);
  EXPECT_EQ(b->tell(IResizableBuffer::accessRead), 8u);

  auto c = IResizableBuffer::createUniqueResizableBuffer(8);
  c->skip(7, IResizableBuffer::accessRead);
  EXPECT_THROW(*c >> word, std::out_of_range);
  EXPECT_EQ(c->tell(IResizableBuffer::accessRead), 7u);
  try {
    unsigned int value = 0;
    *c >> value;
    FAIL();
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "Reading past range");
  }
  unsigned char byte = 1;
  *c >> byte;
  EXPECT_EQ(byte, 0);
  bool flag = true;
  EXPECT_THROW(*c >> flag, std::out_of_range);
  EXPECT_EQ(c->tell(static_cast<IResizableBuffer::TAccessMode>(7)), 0u);

  auto r = IResizableBuffer::createUniqueResizableBuffer(0);
  *r << 0x80000001u << -2;
  int a = 0;
  unsigned int u = 0;
  *r >> u >> a;
  EXPECT_EQ(u, 0x80000001u);
  EXPECT_EQ(a, -2);
}

TEST(ResizableBufferTest, EditsOfWrittenBytes) {
  auto b = filled(10, 8);
  b->writeUint32AtOffset(0xAABBCCDD, 4);  // length - 4: fits
  b->writeUint32AtOffset(0x11111111, 5);  // length - 3: ignored
  b->writeUint32AtOffset(0x11111111, ~size_t{0});
  EXPECT_EQ(bytesOf(*b), (std::vector<int>{1, 2, 3, 4, 0xAA, 0xBB, 0xCC, 0xDD}));

  b->skip(6, IResizableBuffer::accessRead);
  b->remove(9);  // more than written: nothing
  EXPECT_EQ(b->length(), 8u);
  b->remove(2);
  EXPECT_EQ(bytesOf(*b), (std::vector<int>{3, 4, 0xAA, 0xBB, 0xCC, 0xDD}));
  b->remove(b->length());
  EXPECT_EQ(b->length(), 0u);
  EXPECT_EQ(b->tell(IResizableBuffer::accessRead), 6u);

  auto s = filled(10, 6);
  s->skip(5, IResizableBuffer::accessRead);
  s->setLength(3);  // keeps the content, clips the read position
  EXPECT_EQ(bytesOf(*s), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(s->tell(IResizableBuffer::accessRead), 3u);
  s->setLength(25);  // past the storage: the old content goes
  EXPECT_EQ(s->length(), 25u);
  EXPECT_GE(s->maxSize(), 25u);
  EXPECT_EQ(bytesOf(*s), std::vector<int>(25, 0));

  auto z = filled(4, 4);
  z->setSize(4);
  EXPECT_EQ(z->length(), 0u);
  EXPECT_EQ(static_cast<int>(z->buffer()[0]), 1);  // kept storage, not cleared
  z->reset(true);
  EXPECT_EQ(static_cast<int>(z->buffer()[0]), 0);
  z->setSize(9);
  EXPECT_EQ(z->maxSize(), 9u);

  auto w = filled(3, 2);
  w->skip(4, IResizableBuffer::accessWrite);
  EXPECT_EQ(bytesOf(*w), (std::vector<int>{1, 2, 0, 0, 0, 0}));
}

TEST(ResizableBufferTest, CopiesDetachesAndAppends) {
  auto b = filled(8, 3);
  char small[2] = {};
  EXPECT_TRUE(b->copyTo(small, 2));
  EXPECT_EQ(small[1], 2);
  char large[5] = {9, 9, 9, 9, 9};
  EXPECT_FALSE(b->copyTo(large, 5));
  EXPECT_EQ(large[2], 3);
  EXPECT_EQ(large[3], 9);

  auto shared = IResizableBuffer::createSharedResizableBuffer(0);
  *shared << 'x';
  b->append(shared).append(std::unique_ptr<IResizableBuffer>()).append(std::shared_ptr<IResizableBuffer>());
  EXPECT_EQ(bytesOf(*b), (std::vector<int>{1, 2, 3, 'x'}));
  // Appending a buffer to itself copies what it held before the write, across a growth.
  auto self = IResizableBuffer::createSharedResizableBuffer(3);
  *self << 'a' << 'b' << 'c';
  self->append(self);
  EXPECT_EQ(self->asString(), "abcabc");

  const auto [storage, count] = b->detach();
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(static_cast<int>(storage[3]), 'x');
  delete[] storage;
  EXPECT_EQ(b->maxSize(), 0u);
  EXPECT_EQ(b->buffer(), nullptr);
  *b << 'y';
  EXPECT_EQ(b->asString(), "y");
}

TEST(ResizableBufferTest, TextWithoutTheByteOrderMark) {
  struct Case {
    std::string bytes, text;
  } cases[] = {{"\xEF\xBB\xBF" "A", "A"}, {"\xEF\xBB", "\xEF\xBB"}, {"plain", "plain"}, {"", ""}};
  for (const auto& c : cases) {
    auto b = IResizableBuffer::createUniqueResizableBuffer(0);
    *b << std::string_view(c.bytes);
    EXPECT_EQ(b->asString(), c.text);
  }
  auto w = IResizableBuffer::createUniqueResizableBuffer(0);
  *w << std::string_view("\xEF\xBB\xBF" "gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC");
  EXPECT_EQ(w->asWString(false), L"gr\u00FC\u00DFe \u20AC");
  EXPECT_EQ(w->asWString(true), L"");
}

TEST(ResizableBufferTest, FileInputAndOutput) {
  const auto path = std::filesystem::temp_directory_path() / ("resizable-" + std::to_string(::getpid()));
  {
    std::ofstream out(path, std::ios::binary);
    auto b = IResizableBuffer::createUniqueResizableBuffer(0);
    *b << std::string_view("0123456789");
    EXPECT_EQ(b->writeToFile(out), 10u);
    EXPECT_EQ(b->writeToFile(out), 10u);
  }
  {
    std::ifstream in(path, std::ios::binary);
    auto b = filled(4, 2);
    EXPECT_EQ(b->readFromFile(in, 8), 8u);
    EXPECT_EQ(b->length(), 10u);
    EXPECT_EQ(b->asString().substr(2), "01234567");
    EXPECT_EQ(b->readFromFile(in, 100), 12u);  // to the end; the stream is then at its end
    EXPECT_EQ(b->length(), 22u);
    EXPECT_EQ(b->readFromFile(in, 100), 0u);
    EXPECT_EQ(b->length(), 22u);
  }
  std::filesystem::remove(path);

  auto b = filled(4, 3);
  std::ostringstream failed;
  failed.setstate(std::ios::failbit);
  EXPECT_EQ(b->writeToFile(failed), 0u);
  std::ifstream missing(path);
  EXPECT_EQ(b->readFromFile(missing, 4), 0u);
  EXPECT_EQ(b->length(), 3u);
  // A write that fails on a stream that has positions is a narrowing error.
  struct RefusingBuffer : std::stringbuf {
    std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
    int_type overflow(int_type) override { return traits_type::eof(); }
  } refusing;
  std::ostream refused(&refusing);
  EXPECT_THROW(b->writeToFile(refused), gsl::narrowing_error);
}
