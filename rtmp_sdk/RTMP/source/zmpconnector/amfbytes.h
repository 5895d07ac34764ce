#pragma once

// Bounds-checked big-endian byte access shared by the AMF codecs and the message parsers.
// Decoding reads contiguous memory: a buffer of one piece (the usual case) is read in place,
// a segmented one is gathered once.

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "zmpcommon/bytebuffer.h"
#include "zmpconnector/valuepool.h"

namespace zmp {

namespace NsZmpConnector::NsAmf::detail {

// The contiguous bytes of a buffer: borrowed when it is one piece, else copied once.
class ContiguousBytes {
 public:
  explicit ContiguousBytes(const IByteBuffer* buffer);
  ContiguousBytes(const ContiguousBytes&) = delete;
  ContiguousBytes& operator=(const ContiguousBytes&) = delete;

  const std::uint8_t* data() const { return m_Data; }
  std::uint32_t size() const { return m_Size; }

 private:
  std::vector<std::uint8_t> m_Copy;
  const std::uint8_t* m_Data = nullptr;
  std::uint32_t m_Size = 0;
};

// Reads forward through [data, data + size); every read checks the bytes left first and
// fails without moving when they are too few.
class ByteReader {
 public:
  ByteReader(const std::uint8_t* data, std::uint32_t size) : m_Data(data), m_Size(size) {}

  std::uint32_t position() const { return m_Position; }
  std::uint32_t size() const { return m_Size; }
  std::uint32_t remaining() const { return m_Size - m_Position; }
  bool atEnd() const { return m_Position >= m_Size; }
  const std::uint8_t* current() const { return m_Data + m_Position; }

  bool peekU8(std::uint8_t& out) const {
    if (atEnd()) return false;
    out = m_Data[m_Position];
    return true;
  }
  bool readU8(std::uint8_t& out) {
    if (!peekU8(out)) return false;
    ++m_Position;
    return true;
  }
  bool readU16(std::uint16_t& out) { return load(out) && ((out = __builtin_bswap16(out)), true); }
  bool readU32(std::uint32_t& out) { return load(out) && ((out = __builtin_bswap32(out)), true); }
  bool readDouble(double& out) {
    std::uint64_t bits = 0;
    if (!load(bits)) return false;
    bits = __builtin_bswap64(bits);
    std::memcpy(&out, &bits, sizeof out);
    return true;
  }
  // `length` bytes as text; the text stops at its first zero byte (the bytes after it are
  // consumed all the same).
  bool readText(std::uint32_t length, std::string& out) {
    std::string_view text;
    if (!readText(length, text)) return false;
    out.assign(text.data(), text.size());
    return true;
  }
  // The same as a view into the input.
  bool readText(std::uint32_t length, std::string_view& out) {
    if (remaining() < length) return false;
    const char* text = reinterpret_cast<const char*>(m_Data + m_Position);
    out = std::string_view(text, textLength(text, length));
    m_Position += length;
    return true;
  }
  // The length of the text in `length` bytes: up to the first zero byte, if there is one.
  static std::size_t textLength(const char* text, std::uint32_t length) {
    // Names and short texts are most of what is read: two overlapping word loads tell that
    // they hold no zero byte, without a call to memchr.
    if (length >= sizeof(std::uint64_t) && length <= 2 * sizeof(std::uint64_t)) {
      if (!hasZeroByte(loadWord<std::uint64_t>(text)) &&
          !hasZeroByte(loadWord<std::uint64_t>(text + length - sizeof(std::uint64_t)))) {
        return length;
      }
    } else if (length >= sizeof(std::uint32_t) && length < sizeof(std::uint64_t)) {
      if (!hasZeroByte(loadWord<std::uint32_t>(text)) &&
          !hasZeroByte(loadWord<std::uint32_t>(text + length - sizeof(std::uint32_t)))) {
        return length;
      }
    } else if (length < sizeof(std::uint32_t)) {
      for (std::uint32_t i = 0; i < length; ++i) {
        if (text[i] == 0) return i;
      }
      return length;
    }
    const void* zero = std::memchr(text, 0, length);
    return zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - text) : length;
  }
  bool skip(std::uint32_t count) {
    if (remaining() < count) return false;
    m_Position += count;
    return true;
  }

 private:
  template <typename Word>
  static Word loadWord(const char* at) {
    Word word = 0;
    std::memcpy(&word, at, sizeof word);
    return word;
  }
  template <typename Word>
  static bool hasZeroByte(Word word) {
    constexpr Word kLows = static_cast<Word>(0x0101010101010101u);
    constexpr Word kHighs = static_cast<Word>(0x8080808080808080u);
    return static_cast<Word>((word - kLows) & ~word & kHighs) != 0;
  }

  template <typename T>
  bool load(T& out) {
    if (remaining() < sizeof(T)) return false;
    std::memcpy(&out, m_Data + m_Position, sizeof(T));
    m_Position += sizeof(T);
    return true;
  }

  const std::uint8_t* m_Data;
  std::uint32_t m_Size;
  std::uint32_t m_Position = 0;
};

// Writes forward: either into memory that the caller sized beforehand, or into a vector that
// grows as needed, so that a value tree is encoded in one walk without sizing it first.
class ByteWriter {
 public:
  ByteWriter(std::uint8_t* data, std::uint32_t capacity) : m_Begin(data), m_Cursor(data), m_End(data + capacity) {}
  // Writes from the start of `storage`, which is resized as the writing needs; its size past
  // position() is scratch.
  explicit ByteWriter(std::vector<std::uint8_t>& storage)
      : m_Begin(storage.data()), m_Cursor(m_Begin), m_End(m_Begin + storage.size()), m_Storage(&storage) {}

  std::uint32_t position() const { return static_cast<std::uint32_t>(m_Cursor - m_Begin); }
  const std::uint8_t* data() const { return m_Begin; }

  // Room for `length` more bytes (for cursor() and advance()).
  void reserve(std::uint32_t length) {
    if (static_cast<std::size_t>(m_End - m_Cursor) < length) grow(length);
  }

  void putU8(std::uint8_t value) {
    reserve(1);
    *m_Cursor++ = value;
  }
  void putU16(std::uint16_t value) { store(__builtin_bswap16(value)); }
  void putU32(std::uint32_t value) { store(__builtin_bswap32(value)); }
  void putDouble(double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    store(__builtin_bswap64(bits));
  }
  void putBytes(const void* bytes, std::uint32_t length) {
    reserve(length);
    copyShort(m_Cursor, static_cast<const std::uint8_t*>(bytes), length);
    m_Cursor += length;
  }
  // Writing with one room check per field group: room(n) makes room for n bytes and hands
  // out where they go; the store* helpers write at a pointer and return the one after; then
  // commit() takes the cursor to where the writing ended (at most n bytes on).
  std::uint8_t* room(std::uint32_t length) {
    reserve(length);
    return m_Cursor;
  }
  void commit(std::uint8_t* end) { m_Cursor = end; }
  static std::uint8_t* storeU8(std::uint8_t* at, std::uint8_t value) {
    *at = value;
    return at + 1;
  }
  static std::uint8_t* storeU16(std::uint8_t* at, std::uint16_t value) { return storeRaw(at, __builtin_bswap16(value)); }
  static std::uint8_t* storeU32(std::uint8_t* at, std::uint32_t value) { return storeRaw(at, __builtin_bswap32(value)); }
  static std::uint8_t* storeDouble(std::uint8_t* at, double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return storeRaw(at, __builtin_bswap64(bits));
  }
  static std::uint8_t* storeBytes(std::uint8_t* at, const void* bytes, std::uint32_t length) {
    copyShort(at, static_cast<const std::uint8_t*>(bytes), length);
    return at + length;
  }

  // Where the next byte goes, for a copy made by someone else (after reserve()); then advance
  // past it.
  std::uint8_t* cursor() const { return m_Cursor; }
  void advance(std::uint32_t length) {
    reserve(length);
    m_Cursor += length;
  }
  void putU32At(std::uint32_t offset, std::uint32_t value) {
    const std::uint32_t bigEndian = __builtin_bswap32(value);
    std::memcpy(m_Begin + offset, &bigEndian, sizeof bigEndian);
  }

 private:
  static constexpr std::size_t kFirstGrowth = 256;

  // Names and short texts are most of what is written: two overlapping fixed-size copies
  // inline, rather than a call to memcpy for a handful of bytes.
  static void copyShort(std::uint8_t* to, const std::uint8_t* from, std::uint32_t length) {
    if (length >= 8 && length <= 16) {
      copyPair<std::uint64_t>(to, from, length);
    } else if (length >= 4 && length < 8) {
      copyPair<std::uint32_t>(to, from, length);
    } else if (length >= 2 && length < 4) {
      copyPair<std::uint16_t>(to, from, length);
    } else if (length == 1) {
      *to = *from;
    } else if (length != 0) {
      std::memcpy(to, from, length);
    }
  }

  template <typename T>
  static std::uint8_t* storeRaw(std::uint8_t* at, T bigEndian) {
    std::memcpy(at, &bigEndian, sizeof bigEndian);
    return at + sizeof bigEndian;
  }

  template <typename T>
  static void copyPair(std::uint8_t* to, const std::uint8_t* from, std::uint32_t length) {
    T head;
    T tail;
    std::memcpy(&head, from, sizeof head);
    std::memcpy(&tail, from + length - sizeof tail, sizeof tail);
    std::memcpy(to, &head, sizeof head);
    std::memcpy(to + length - sizeof tail, &tail, sizeof tail);
  }

  template <typename T>
  void store(T bigEndian) {
    reserve(sizeof bigEndian);
    std::memcpy(m_Cursor, &bigEndian, sizeof bigEndian);
    m_Cursor += sizeof bigEndian;
  }

  // Out of line: the common path is the room check alone.
  [[gnu::noinline]] void grow(std::uint32_t length);

  std::uint8_t* m_Begin;
  std::uint8_t* m_Cursor;
  std::uint8_t* m_End;
  std::vector<std::uint8_t>* m_Storage = nullptr;
};

// A vector of this thread's, lent to one decode at a time for a table of its own: it keeps its
// room from one decode to the next and is emptied after each (room above kKept elements is
// given back). A decode that finds it lent already gets a vector of its own. `Tag` tells
// apart tables of one element type that are used at the same time.
template <typename T, typename Tag = void>
class ScratchVector {
 public:
  ScratchVector() {
    Shared& shared = threadShared();
    if (!shared.m_Lent) {
      shared.m_Lent = true;
      m_Vector = &shared.m_Vector;
    }
  }
  ~ScratchVector() {
    if (m_Vector == &m_Own) return;
    m_Vector->clear();
    if (m_Vector->capacity() > kKept) std::vector<T>().swap(*m_Vector);
    threadShared().m_Lent = false;
  }
  ScratchVector(const ScratchVector&) = delete;
  ScratchVector& operator=(const ScratchVector&) = delete;

  std::vector<T>& get() { return *m_Vector; }
  const std::vector<T>& get() const { return *m_Vector; }

 private:
  static constexpr std::size_t kKept = 4096;

  struct Shared {
    std::vector<T> m_Vector;
    bool m_Lent = false;
  };
  static Shared& threadShared() {
    thread_local Shared shared;
    return shared;
  }

  std::vector<T> m_Own;
  std::vector<T>* m_Vector = &m_Own;
};

// Encodes in one walk: `write` runs on this thread's scratch vector, which keeps its room from
// one encode to the next, and the bytes are copied out once their count is known.
std::vector<std::uint8_t>& encodeScratch();
// Lets go of a scratch vector that one very large encode left behind.
void trimEncodeScratch(std::vector<std::uint8_t>& scratch);

// A new buffer of one block holding what `write` writes.
template <typename Write>
std::shared_ptr<IByteBuffer> encodeToBuffer(Write&& write) {
  std::vector<std::uint8_t>& scratch = encodeScratch();
  ByteWriter writer(scratch);
  write(writer);
  const std::uint32_t size = writer.position();
  if (size == 0) return IByteBuffer::Create(0, nullptr);
  // The block is filled before the buffer takes it over, by one plain copy.
  std::unique_ptr<std::byte[]> block(new std::byte[size]);
  std::memcpy(block.get(), writer.data(), size);
  trimEncodeScratch(scratch);
  // The buffer object comes from the value pool: a command body is made per call, like its values.
  auto buffer = NsZmpConnector::detail::makePooled<ByteBuffer>(size, block.get());
  block.release();  // the buffer owns it now
  return buffer;
}

}  // namespace NsZmpConnector::NsAmf::detail

}  // namespace zmp
