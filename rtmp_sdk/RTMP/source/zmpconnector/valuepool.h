#pragma once

// Memory for property values, their control blocks and their containers. Values are small and
// made by the thousand per decode: blocks are carved in order from a chunk that the thread
// making them holds, so that they cost no malloc each and one decode's values lie together.
// A block may be freed on any thread, at any time after the decode; a chunk is given back when
// its last block is freed and its thread has moved on to another chunk. A value kept alive
// keeps its chunk (kChunkSize bytes) alive with it.

#include <cstddef>
#include <memory>
#include <new>
#include <utility>

namespace zmp {

namespace NsZmpConnector::detail {

class ValuePool {
 public:
  static constexpr std::size_t kChunkSize = 8192;
  static constexpr std::size_t kAlignment = 16;
  // Larger blocks are left to the heap.
  static constexpr std::size_t kLargestBlock = 256;

  // `bytes` at most kLargestBlock; aligned to kAlignment.
  static void* allocate(std::size_t bytes);
  // A block of allocate() with the size it was asked for, from any thread.
  static void deallocate(void* block, std::size_t bytes) noexcept;
};

// An allocator for std::allocate_shared: the value and its control block come from the pool.
template <typename T>
class PoolAllocator {
 public:
  using value_type = T;

  PoolAllocator() noexcept = default;
  template <typename U>
  PoolAllocator(const PoolAllocator<U>&) noexcept {}  // NOLINT: rebinding is implicit

  T* allocate(std::size_t count) {
    static_assert(alignof(T) <= ValuePool::kAlignment);
    if (!pooled(count)) return std::allocator<T>().allocate(count);
    return static_cast<T*>(ValuePool::allocate(count * sizeof(T)));
  }
  void deallocate(T* block, std::size_t count) noexcept {
    if (!pooled(count)) {
      std::allocator<T>().deallocate(block, count);
      return;
    }
    ValuePool::deallocate(block, count * sizeof(T));
  }

  template <typename U>
  bool operator==(const PoolAllocator<U>&) const noexcept {
    return true;
  }

 private:
  static bool pooled(std::size_t count) { return count <= ValuePool::kLargestBlock / sizeof(T); }
};

template <typename T, typename... Args>
std::shared_ptr<T> makePooled(Args&&... args) {
  return std::allocate_shared<T>(PoolAllocator<T>(), std::forward<Args>(args)...);
}

}  // namespace NsZmpConnector::detail

}  // namespace zmp
