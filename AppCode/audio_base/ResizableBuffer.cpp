#include "audio_base/ResizableBuffer.h"

#include <boost/locale/encoding_utf.hpp>
#include <gsl/narrow>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>

namespace {
// Storage given to an empty buffer by a doubling step.
constexpr uint64_t kFirstGrowth = 100;
constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";
constexpr size_t kInt24Bytes = 3;
constexpr size_t kUint32Bytes = 4;
constexpr size_t kUint16Bytes = 2;

size_t toSize(uint64_t value) { return gsl::narrow<size_t>(value); }
}  // namespace

std::shared_ptr<IResizableBuffer> IResizableBuffer::createSharedResizableBuffer(size_t capacity) {
  return std::make_shared<CResizableBuffer>(capacity);
}

std::unique_ptr<IResizableBuffer> IResizableBuffer::createUniqueResizableBuffer(size_t capacity) {
  return std::make_unique<CResizableBuffer>(capacity);
}

CResizableBuffer::CResizableBuffer(size_t capacity)
    : data_(capacity != 0 ? new std::byte[capacity]() : nullptr), capacity_(capacity) {}

void CResizableBuffer::reset(bool zero) {
  length_ = 0;
  readPosition_ = 0;
  if (zero && data_) std::memset(data_.get(), 0, toSize(capacity_));
}

size_t CResizableBuffer::tell(TAccessMode mode) const {
  switch (mode) {
    case accessWrite: return toSize(length_);
    case accessRead: return toSize(readPosition_);
  }
  return 0;
}

void CResizableBuffer::skip(size_t n, TAccessMode mode) {
  switch (mode) {
    case accessRead:
      readPosition_ = capacity_ - readPosition_ < n ? capacity_ : readPosition_ + n;
      break;
    case accessWrite:
      growFor(n);
      length_ += n;
      break;
  }
}

void CResizableBuffer::setLength(size_t n) {
  if (n > capacity_) {
    length_ = 0;
    expand(n);
  }
  length_ = n;
  readPosition_ = std::min<uint64_t>(readPosition_, n);
}

void CResizableBuffer::expand(size_t n) {
  if (n == 0 && capacity_ == 0) {
    data_.reset(new std::byte[kFirstGrowth]());
    capacity_ = kFirstGrowth;
    return;
  }
  const uint64_t grown = n == 0 ? capacity_ * 2 : capacity_ + n;
  if (grown < capacity_) throw std::length_error("buffer too large");
  std::unique_ptr<std::byte[]> storage(new std::byte[toSize(grown)]());
  if (length_ != 0) std::memcpy(storage.get(), data_.get(), toSize(length_));
  data_ = std::move(storage);
  capacity_ = grown;
}

void CResizableBuffer::setSize(size_t n) {
  if (capacity_ >= n) {
    reset(false);
    return;
  }
  data_.reset(new std::byte[n]());
  capacity_ = n;
  length_ = 0;
  readPosition_ = 0;
}

void CResizableBuffer::remove(size_t n) {
  if (n > length_) return;
  if (n != 0 && length_ != n) std::memmove(data_.get(), data_.get() + n, toSize(length_ - n));
  length_ -= n;
}

std::byte* CResizableBuffer::detach(size_t& written) {
  written = toSize(length_);
  capacity_ = 0;
  length_ = 0;
  readPosition_ = 0;
  return data_.release();
}

std::pair<std::byte*, size_t> CResizableBuffer::detach() {
  size_t written = 0;
  std::byte* storage = detach(written);
  return {storage, written};
}

bool CResizableBuffer::copyTo(char* destination, size_t n) const {
  const size_t count = std::min(toSize(length_), n);
  if (count != 0) std::memcpy(destination, data_.get(), count);
  return length_ >= n;
}

void CResizableBuffer::growFor(size_t n) {
  if (n > std::numeric_limits<uint64_t>::max() - length_) throw std::length_error("buffer too large");
  if (length_ + n <= capacity_) return;
  expand(capacity_ <= n ? n : 0);
}

IResizableBuffer& CResizableBuffer::write(const void* source, size_t n) {
  if (n == 0) return *this;
  // The source may lie in this buffer's own storage, which growing replaces.
  const auto* bytes = static_cast<const std::byte*>(source);
  const std::byte* begin = data_.get();
  const bool ownBytes = begin != nullptr && std::greater_equal<>()(bytes, begin) &&
                        std::less<>()(bytes, begin + capacity_);
  const size_t ownOffset = ownBytes ? static_cast<size_t>(bytes - begin) : 0;
  growFor(n);
  if (ownBytes) bytes = data_.get() + ownOffset;
  std::memmove(data_.get() + length_, bytes, n);
  length_ += n;
  return *this;
}

IResizableBuffer& CResizableBuffer::write(std::pair<const std::byte* const, size_t> block) {
  return write(block.first, block.second);
}

IResizableBuffer& CResizableBuffer::writeBigEndian(uint32_t value, size_t width) {
  std::byte bytes[kUint32Bytes];
  for (size_t i = 0; i < width; ++i) bytes[i] = static_cast<std::byte>(value >> (8 * (width - 1 - i)));
  return write(bytes, width);
}

IResizableBuffer& CResizableBuffer::operator<<(bool value) { return writeBigEndian(value ? 1 : 0, 1); }
IResizableBuffer& CResizableBuffer::operator<<(char value) { return writeBigEndian(static_cast<uint8_t>(value), 1); }
IResizableBuffer& CResizableBuffer::operator<<(unsigned char value) { return writeBigEndian(value, 1); }
IResizableBuffer& CResizableBuffer::operator<<(unsigned short value) { return writeBigEndian(value, kUint16Bytes); }
IResizableBuffer& CResizableBuffer::operator<<(int value) {
  return writeBigEndian(static_cast<uint32_t>(value), kUint32Bytes);
}
IResizableBuffer& CResizableBuffer::operator<<(unsigned int value) { return writeBigEndian(value, kUint32Bytes); }
IResizableBuffer& CResizableBuffer::operator<<(std::string_view text) { return write(text.data(), text.size()); }
IResizableBuffer& CResizableBuffer::writeInt24(int value) {
  return writeBigEndian(static_cast<uint32_t>(value), kInt24Bytes);
}

IResizableBuffer& CResizableBuffer::append(const std::shared_ptr<IResizableBuffer>& other) {
  const std::shared_ptr<IResizableBuffer> held = other;
  const auto* source = dynamic_cast<const CResizableBuffer*>(held.get());
  if (source == nullptr) return *this;
  return write(source->data_.get(), toSize(source->length_));
}

IResizableBuffer& CResizableBuffer::append(const std::unique_ptr<IResizableBuffer>& other) {
  const auto* source = dynamic_cast<const CResizableBuffer*>(other.get());
  if (source == nullptr) return *this;
  return write(source->data_.get(), toSize(source->length_));
}

IResizableBuffer& CResizableBuffer::writeUint32AtOffset(unsigned int value, size_t offset) {
  if (offset > length_ || length_ - offset < kUint32Bytes) return *this;
  for (size_t i = 0; i < kUint32Bytes; ++i) {
    data_[offset + i] = static_cast<std::byte>(value >> (8 * (kUint32Bytes - 1 - i)));
  }
  return *this;
}

uint32_t CResizableBuffer::readBigEndian(size_t width) {
  if (readPosition_ > capacity_ || capacity_ - readPosition_ < width) throw std::out_of_range("Reading past range");
  uint32_t value = 0;
  for (size_t i = 0; i < width; ++i) value = (value << 8) | static_cast<uint8_t>(data_[readPosition_ + i]);
  readPosition_ += width;
  return value;
}

IResizableBuffer& CResizableBuffer::operator>>(bool& value) {
  value = readBigEndian(1) != 0;
  return *this;
}
IResizableBuffer& CResizableBuffer::operator>>(char& value) {
  value = static_cast<char>(readBigEndian(1));
  return *this;
}
IResizableBuffer& CResizableBuffer::operator>>(unsigned char& value) {
  value = static_cast<unsigned char>(readBigEndian(1));
  return *this;
}
IResizableBuffer& CResizableBuffer::operator>>(unsigned short& value) {
  value = static_cast<unsigned short>(readBigEndian(kUint16Bytes));
  return *this;
}
IResizableBuffer& CResizableBuffer::operator>>(int& value) {
  value = static_cast<int>(readBigEndian(kUint32Bytes));
  return *this;
}
IResizableBuffer& CResizableBuffer::operator>>(unsigned int& value) {
  value = readBigEndian(kUint32Bytes);
  return *this;
}

size_t CResizableBuffer::readFromFile(std::ifstream& stream, size_t n) {
  if (!stream.good()) return 0;
  growFor(n);
  stream.read(reinterpret_cast<char*>(data_.get() + length_), gsl::narrow<std::streamsize>(n));
  const auto count = gsl::narrow<size_t>(stream.gcount());
  skip(count, accessWrite);
  return count;
}

size_t CResizableBuffer::writeToFile(std::ostream& stream) {
  if (!stream.good()) return 0;
  const std::streamoff before = stream.tellp();
  stream.write(reinterpret_cast<const char*>(data_.get()), gsl::narrow<std::streamsize>(length_));
  const std::streamoff after = stream.fail() ? std::streamoff(-1) : std::streamoff(stream.tellp());
  return gsl::narrow<size_t>(after - before);
}

std::string CResizableBuffer::asString() {
  std::string text(reinterpret_cast<const char*>(data_.get()), toSize(length_));
  if (text.size() >= kUtf8ByteOrderMark.size() && text.compare(0, kUtf8ByteOrderMark.size(), kUtf8ByteOrderMark) == 0) {
    text.erase(0, kUtf8ByteOrderMark.size());
  }
  return text;
}

std::wstring CResizableBuffer::asWString(bool empty) {
  if (empty) return {};
  return boost::locale::conv::utf_to_utf<wchar_t>(asString());
}
