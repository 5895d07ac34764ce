#pragma once

// Bounds-checked big-endian byte access shared by the AMF codecs and the message parsers.
// Decoding reads contiguous memory: a buffer of one piece (the usual case) is read in place,
// a segmented one is gathered once.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "zmpcommon/bytebuffer.h"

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
    if (remaining() < length) return false;
    const char* text = reinterpret_cast<const char*>(m_Data + m_Position);
    const void* zero = std::memchr(text, 0, length);
    out.assign(text, zero ? static_cast<const char*>(zero) - text : length);
    m_Position += length;
    return true;
  }
  bool skip(std::uint32_t count) {
    if (remaining() < count) return false;
    m_Position += count;
    return true;
  }

 private:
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

// Writes forward into memory that the caller sized beforehand.
class ByteWriter {
 public:
  explicit ByteWriter(std::uint8_t* data) : m_Data(data) {}

  std::uint32_t position() const { return m_Position; }

  // Each field is stored with one copy: byte-wise stores through the data pointer would make
  // the compiler reload the position after every byte.
  void putU8(std::uint8_t value) { m_Data[m_Position++] = value; }
  void putU16(std::uint16_t value) { store(__builtin_bswap16(value)); }
  void putU32(std::uint32_t value) { store(__builtin_bswap32(value)); }
  void putDouble(double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    store(__builtin_bswap64(bits));
  }
  void putBytes(const void* bytes, std::uint32_t length) {
    if (length != 0) std::memcpy(m_Data + m_Position, bytes, length);
    m_Position += length;
  }
  // Where the next byte goes, for a copy made by someone else; then advance past it.
  std::uint8_t* cursor() const { return m_Data + m_Position; }
  void advance(std::uint32_t length) { m_Position += length; }
  void putU32At(std::uint32_t offset, std::uint32_t value) {
    const std::uint32_t saved = m_Position;
    m_Position = offset;
    putU32(value);
    m_Position = saved;
  }

 private:
  template <typename T>
  void store(T bigEndian) {
    std::memcpy(m_Data + m_Position, &bigEndian, sizeof bigEndian);
    m_Position += sizeof bigEndian;
  }

  std::uint8_t* m_Data;
  std::uint32_t m_Position = 0;
};

// Runs `write` on contiguous memory of `size` bytes at the start of `target` and returns what
// it wrote: in place when the target's first piece is large enough, else through a scratch
// array copied in afterwards.
template <typename Write>
std::uint32_t writeInto(IByteBuffer* target, std::uint32_t size, Write&& write) {
  if (size == 0) return 0;
  if (target->NumContiguousBuffers() > 0) {
    const IByteBuffer::Block first = target->GetContiguousBuffer(0);
    if (first.second >= size) {
      ByteWriter writer(reinterpret_cast<std::uint8_t*>(first.first));
      write(writer);
      return writer.position();
    }
  }
  std::vector<std::uint8_t> scratch(size);
  ByteWriter writer(scratch.data());
  write(writer);
  target->CopyFrom(reinterpret_cast<const std::byte*>(scratch.data()), size);
  return writer.position();
}

}  // namespace NsZmpConnector::NsAmf::detail
