// A growable byte buffer with big-endian stream operators and file input and output. Writes
// append at the write position; reads advance their own position and are bounded by the
// allocated storage (never-written storage reads as zeros). One thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

class IResizableBuffer {
 public:
  enum TAccessMode : int32_t {
    accessWrite = 0,
    accessRead = 1,
  };

  static std::shared_ptr<IResizableBuffer> createSharedResizableBuffer(size_t capacity);
  static std::unique_ptr<IResizableBuffer> createUniqueResizableBuffer(size_t capacity);

  virtual ~IResizableBuffer() = default;
  // Both positions become 0; with `zero` the whole storage is cleared too.
  virtual void reset(bool zero) = 0;
  virtual size_t tell(TAccessMode mode) const = 0;
  virtual void skip(size_t n, TAccessMode mode) = 0;
  virtual size_t length() const = 0;
  virtual size_t maxSize() const = 0;
  // Growing past the storage drops the old content.
  virtual void setLength(size_t n) = 0;
  // The growth step: by `n` bytes, or twice the storage for 0 (100 bytes for an empty buffer).
  virtual void expand(size_t n) = 0;
  // Empties the buffer; replaces the storage by `n` zero bytes when it is smaller.
  virtual void setSize(size_t n) = 0;
  // Drops the first `n` written bytes; nothing when fewer are written.
  virtual void remove(size_t n) = 0;
  virtual std::byte* buffer() const = 0;
  virtual explicit operator const char*() const = 0;
  virtual std::pair<std::byte*, size_t> bufferDescr() const = 0;
  virtual std::pair<const std::byte* const, size_t> constBufferDescr() const = 0;
  virtual explicit operator std::pair<std::byte*, size_t>() const = 0;
  virtual explicit operator std::pair<const std::byte* const, size_t>() const = 0;
  // Hands the storage (from new[]) to the caller and leaves the buffer empty.
  virtual std::byte* detach(size_t& written) = 0;
  virtual std::pair<std::byte*, size_t> detach() = 0;
  // Copies min(length, n) bytes; true when the destination was filled.
  virtual bool copyTo(char* destination, size_t n) const = 0;

  virtual IResizableBuffer& operator<<(bool value) = 0;
  virtual IResizableBuffer& operator<<(char value) = 0;
  virtual IResizableBuffer& operator<<(unsigned char value) = 0;
  virtual IResizableBuffer& operator<<(unsigned short value) = 0;
  virtual IResizableBuffer& operator<<(int value) = 0;
  virtual IResizableBuffer& operator<<(unsigned int value) = 0;
  // The characters only: no length and no terminator.
  virtual IResizableBuffer& operator<<(std::string_view text) = 0;
  // A literal is text too, not the bool its pointer would convert to.
  IResizableBuffer& operator<<(const char* text) { return *this << std::string_view(text); }
  virtual IResizableBuffer& writeInt24(int value) = 0;
  virtual IResizableBuffer& write(const void* source, size_t n) = 0;
  virtual IResizableBuffer& write(std::pair<const std::byte* const, size_t> block) = 0;
  // The other buffer's written bytes; nothing for an empty pointer or another implementation.
  virtual IResizableBuffer& append(const std::shared_ptr<IResizableBuffer>& other) = 0;
  virtual IResizableBuffer& append(const std::unique_ptr<IResizableBuffer>& other) = 0;
  // Overwrites written bytes only.
  virtual IResizableBuffer& writeUint32AtOffset(unsigned int value, size_t offset) = 0;

  // Throw std::out_of_range ("Reading past range") past the storage.
  virtual IResizableBuffer& operator>>(bool& value) = 0;
  virtual IResizableBuffer& operator>>(char& value) = 0;
  virtual IResizableBuffer& operator>>(unsigned char& value) = 0;
  virtual IResizableBuffer& operator>>(unsigned short& value) = 0;
  virtual IResizableBuffer& operator>>(int& value) = 0;
  virtual IResizableBuffer& operator>>(unsigned int& value) = 0;

  // Appends up to `n` bytes of the stream; 0 for a stream that is not good.
  virtual size_t readFromFile(std::ifstream& stream, size_t n) = 0;
  // Writes the written bytes; the count the stream's position moved by.
  virtual size_t writeToFile(std::ostream& stream) = 0;
  // The written bytes as text, without a leading UTF-8 byte-order mark.
  virtual std::string asString() = 0;
  // asString() decoded from UTF-8; empty with `empty`.
  virtual std::wstring asWString(bool empty) = 0;
};

class CResizableBuffer final : public IResizableBuffer {
 public:
  explicit CResizableBuffer(size_t capacity);
  CResizableBuffer(const CResizableBuffer&) = delete;
  CResizableBuffer& operator=(const CResizableBuffer&) = delete;

  void reset(bool zero) override;
  size_t tell(TAccessMode mode) const override;
  void skip(size_t n, TAccessMode mode) override;
  size_t length() const override { return length_; }
  size_t maxSize() const override { return capacity_; }
  void setLength(size_t n) override;
  void expand(size_t n) override;
  void setSize(size_t n) override;
  void remove(size_t n) override;
  std::byte* buffer() const override { return data_.get(); }
  explicit operator const char*() const override { return reinterpret_cast<const char*>(data_.get()); }
  std::pair<std::byte*, size_t> bufferDescr() const override { return {data_.get(), length_}; }
  std::pair<const std::byte* const, size_t> constBufferDescr() const override { return {data_.get(), length_}; }
  explicit operator std::pair<std::byte*, size_t>() const override { return bufferDescr(); }
  explicit operator std::pair<const std::byte* const, size_t>() const override { return constBufferDescr(); }
  std::byte* detach(size_t& written) override;
  std::pair<std::byte*, size_t> detach() override;
  bool copyTo(char* destination, size_t n) const override;

  using IResizableBuffer::operator<<;
  IResizableBuffer& operator<<(bool value) override;
  IResizableBuffer& operator<<(char value) override;
  IResizableBuffer& operator<<(unsigned char value) override;
  IResizableBuffer& operator<<(unsigned short value) override;
  IResizableBuffer& operator<<(int value) override;
  IResizableBuffer& operator<<(unsigned int value) override;
  IResizableBuffer& operator<<(std::string_view text) override;
  IResizableBuffer& writeInt24(int value) override;
  IResizableBuffer& write(const void* source, size_t n) override;
  IResizableBuffer& write(std::pair<const std::byte* const, size_t> block) override;
  IResizableBuffer& append(const std::shared_ptr<IResizableBuffer>& other) override;
  IResizableBuffer& append(const std::unique_ptr<IResizableBuffer>& other) override;
  IResizableBuffer& writeUint32AtOffset(unsigned int value, size_t offset) override;

  IResizableBuffer& operator>>(bool& value) override;
  IResizableBuffer& operator>>(char& value) override;
  IResizableBuffer& operator>>(unsigned char& value) override;
  IResizableBuffer& operator>>(unsigned short& value) override;
  IResizableBuffer& operator>>(int& value) override;
  IResizableBuffer& operator>>(unsigned int& value) override;

  size_t readFromFile(std::ifstream& stream, size_t n) override;
  size_t writeToFile(std::ostream& stream) override;
  std::string asString() override;
  std::wstring asWString(bool empty) override;

 private:
  // Makes room for `n` more bytes at the write position by one growth step.
  void growFor(size_t n);
  // Writes the low `width` bytes of `value`, most significant first.
  IResizableBuffer& writeBigEndian(uint32_t value, size_t width);
  // Reads `width` bytes, most significant first.
  uint32_t readBigEndian(size_t width);

  std::unique_ptr<std::byte[]> data_;
  uint64_t capacity_ = 0;
  uint64_t length_ = 0;
  uint64_t readPosition_ = 0;
};
