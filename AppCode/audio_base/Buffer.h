// An owned, zero-filled byte buffer for encoded media, audio stages and decoded Base64 data. The
// valid block runs from `consumed` up to `size`.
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
  const T* data() const { return bytes.get() + consumed; }
  size_t unread() const { return size - consumed; }
  // No valid bytes; the storage stays.
  void clear() {
    size = 0;
    consumed = 0;
  }
  // Adds `count` elements after the unread ones, which move to the front of the storage (grown,
  // with the unread ones copied, when it is too small); `source` must not point into it.
  bool append(const T* source, size_t count) {
    const size_t held = unread();
    if (allocated < held + count) {
      std::unique_ptr<T[]> grown(new T[held + count]());
      if (held != 0) std::memcpy(grown.get(), bytes.get() + consumed, held * sizeof(T));
      bytes = std::move(grown);
      allocated = held + count;
    } else if (consumed != 0 && held != 0) {
      std::memmove(bytes.get(), bytes.get() + consumed, held * sizeof(T));
    }
    consumed = 0;
    if (count != 0) std::memcpy(bytes.get() + held, source, count * sizeof(T));
    size = held + count;
    return true;
  }
  // Drops the oldest `count` unread elements (all of them when fewer are held).
  void consume(size_t count) { consumed += count < unread() ? count : unread(); }
  // The buffer holds exactly a copy of `count` elements; `source` must not point into it.
  bool assign(const T* source, size_t count) {
    if (!setSize(count)) return count == 0;
    if (count != 0) std::memcpy(bytes.get(), source, count * sizeof(T));
    return true;
  }

  std::unique_ptr<T[]> bytes;
  size_t allocated = 0;
  size_t size = 0;
  size_t consumed = 0;
};
