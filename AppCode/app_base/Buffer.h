// An owned, zero-filled byte buffer for encoded media and decoded Base64 data.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>

template <typename T>
class CBuffer {
 public:
  explicit CBuffer(size_t length) : bytes(length != 0 ? new T[length]() : nullptr), allocated(length), size(length) {}
  CBuffer(const CBuffer&) = delete;
  CBuffer& operator=(const CBuffer&) = delete;

  // Grows to a new zeroed block, or moves the unconsumed bytes to the front; then sets the size.
  bool setSize(size_t newSize) {
    if (allocated < newSize) {
      bytes.reset(new T[newSize]());
      allocated = newSize;
      consumed = 0;
    } else if (consumed != 0) {
      std::memmove(bytes.get(), bytes.get() + consumed, (allocated - consumed) * sizeof(T));
      consumed = 0;
    }
    size = newSize;
    return bytes != nullptr;
  }
  T* data() { return bytes.get() + consumed; }

  std::unique_ptr<T[]> bytes;
  size_t allocated = 0;
  size_t size = 0;
  size_t consumed = 0;
};
