// The fuzz input of the handler fuzzers read as a stream of small values; past its end every read
// gives zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class FuzzReader {
 public:
  FuzzReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool done() const { return pos_ >= size_; }
  uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  int32_t int32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | byte();
    return static_cast<int32_t>(v);
  }
  // At most `most` bytes, as many as a length byte says.
  std::string text(size_t most) {
    size_t length = byte() % (most + 1);
    std::string out;
    while (length-- > 0 && !done()) out.push_back(static_cast<char>(byte()));
    return out;
  }
  // What is left, a byte a character.
  std::wstring rest() {
    std::wstring out;
    while (!done()) out.push_back(static_cast<wchar_t>(byte()));
    return out;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};
