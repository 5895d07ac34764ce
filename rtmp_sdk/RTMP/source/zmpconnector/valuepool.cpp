#include "zmpconnector/valuepool.h"

#include <atomic>
#include <cstdint>
#include <ext/atomicity.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUENTH_VALUEPOOL_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QUENTH_VALUEPOOL_ASAN 1
#endif
#ifdef QUENTH_VALUEPOOL_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace zmp {

namespace NsZmpConnector::detail {
namespace {

// A chunk starts with the count of its live blocks. While a thread carves from it, the count
// also holds kBias for that thread, so that frees on other threads can not take it to zero;
// the thread adds the blocks it handed out when it lets go of the chunk.
struct alignas(ValuePool::kAlignment) Chunk {
  std::atomic<std::int64_t> m_Live;
};

constexpr std::int64_t kBias = std::int64_t{1} << 62;
constexpr std::size_t kHeaderSize = sizeof(Chunk);
// Freed chunks kept per thread for its next ones (512 KiB at most), so that a large decode that
// comes and goes, such as a shared object of a few hundred records, does not take its chunks
// from the heap each time: each is an aligned allocation, and with 8 kept they came to about
// a tenth of such a decode.
constexpr int kSpareChunks = 64;

static_assert(ValuePool::kChunkSize % ValuePool::kAlignment == 0);
static_assert(kHeaderSize % ValuePool::kAlignment == 0);
static_assert(ValuePool::kLargestBlock <= ValuePool::kChunkSize - kHeaderSize);

void poison([[maybe_unused]] void* at, [[maybe_unused]] std::size_t bytes) {
#ifdef QUENTH_VALUEPOOL_ASAN
  ASAN_POISON_MEMORY_REGION(at, bytes);
#endif
}

void unpoison([[maybe_unused]] void* at, [[maybe_unused]] std::size_t bytes) {
#ifdef QUENTH_VALUEPOOL_ASAN
  ASAN_UNPOISON_MEMORY_REGION(at, bytes);
#endif
}

std::byte* dataOf(Chunk* chunk) { return reinterpret_cast<std::byte*>(chunk) + kHeaderSize; }

Chunk* chunkOf(void* block) {
  const auto address = reinterpret_cast<std::uintptr_t>(block);
  return reinterpret_cast<Chunk*>(address & ~(std::uintptr_t{ValuePool::kChunkSize} - 1));
}

// Trivially destructible, so that it can still be read while other thread-local objects are
// destroyed (their values may be freed then).
struct ThreadChunks {
  Chunk* m_Current = nullptr;
  std::byte* m_Next = nullptr;
  std::byte* m_End = nullptr;
  std::int64_t m_Handed = 0;
  Chunk* m_Spare[kSpareChunks] = {};
  int m_SpareCount = 0;
  bool m_Closing = false;  // the thread's end lets go of its chunks
  bool m_Closed = false;   // ... and has done so
};

constinit thread_local ThreadChunks t_Chunks;

Chunk* newChunk() {
  void* memory = ::operator new(ValuePool::kChunkSize, std::align_val_t{ValuePool::kChunkSize});
  return ::new (memory) Chunk{};
}

void deleteChunk(Chunk* chunk) {
  unpoison(dataOf(chunk), ValuePool::kChunkSize - kHeaderSize);
  chunk->~Chunk();
  ::operator delete(chunk, std::align_val_t{ValuePool::kChunkSize});
}

void closeAtThreadEnd(ThreadChunks& chunks);

// A chunk whose last block was freed: kept for this thread's next chunk, or given back.
[[gnu::noinline]] void releaseChunk(Chunk* chunk) {
  ThreadChunks& chunks = t_Chunks;
  if (!chunks.m_Closed && chunks.m_SpareCount < kSpareChunks) {
    closeAtThreadEnd(chunks);
    chunks.m_Spare[chunks.m_SpareCount++] = chunk;
    return;
  }
  deleteChunk(chunk);
}

// Counts the chunk down by `count` and returns the count before. While the process has a
// single thread, a plain read and write do (the standard library's reference counts do the
// same): no other thread can see the count, and starting one orders what came before.
std::int64_t countDown(Chunk* chunk, std::int64_t count) {
  if (__gnu_cxx::__is_single_threaded()) {
    const std::int64_t before = chunk->m_Live.load(std::memory_order_relaxed);
    chunk->m_Live.store(before - count, std::memory_order_relaxed);
    return before;
  }
  return chunk->m_Live.fetch_sub(count, std::memory_order_acq_rel);
}

// Lets go of the current chunk. True when no block of it is live any more: then the chunk is
// this thread's alone again.
bool letGo(Chunk* chunk, std::int64_t handed) {
  const std::int64_t handedBack = kBias - handed;
  return countDown(chunk, handedBack) == handedBack;
}

void startCarving(ThreadChunks& chunks, Chunk* chunk) {
  chunk->m_Live.store(kBias, std::memory_order_relaxed);
  chunks.m_Current = chunk;
  chunks.m_Next = dataOf(chunk);
  chunks.m_End = reinterpret_cast<std::byte*>(chunk) + ValuePool::kChunkSize;
  chunks.m_Handed = 0;
  poison(chunks.m_Next, static_cast<std::size_t>(chunks.m_End - chunks.m_Next));
}

// At the thread's end: the current chunk goes to whoever frees its last block, the spares
// back to the heap. Values made after this (by other thread-local destructors) each get a
// chunk of their own.
struct ThreadCloser {
  ThreadCloser() = default;
  ThreadCloser(const ThreadCloser&) = delete;
  ThreadCloser& operator=(const ThreadCloser&) = delete;
  ~ThreadCloser() {
    ThreadChunks& chunks = t_Chunks;
    chunks.m_Closed = true;
    if (chunks.m_Current != nullptr && letGo(chunks.m_Current, chunks.m_Handed)) deleteChunk(chunks.m_Current);
    chunks.m_Current = nullptr;
    chunks.m_Next = chunks.m_End = nullptr;
    while (chunks.m_SpareCount > 0) deleteChunk(chunks.m_Spare[--chunks.m_SpareCount]);
  }
};

void closeAtThreadEnd(ThreadChunks& chunks) {
  if (chunks.m_Closing) return;
  chunks.m_Closing = true;
  thread_local ThreadCloser closer;
  (void)closer;
}

void* allocateAlone(std::size_t bytes) {
  Chunk* chunk = newChunk();
  chunk->m_Live.store(1, std::memory_order_relaxed);
  poison(dataOf(chunk) + bytes, ValuePool::kChunkSize - kHeaderSize - bytes);
  return dataOf(chunk);
}

// The current chunk has no room for `bytes`: carve on from a chunk with room.
// Out of line: the common path is the room check alone.
[[gnu::noinline]] void* refillAndAllocate(ThreadChunks& chunks, std::size_t bytes) {
  if (chunks.m_Closed) return allocateAlone(bytes);
  closeAtThreadEnd(chunks);
  if (chunks.m_Current != nullptr && letGo(chunks.m_Current, chunks.m_Handed)) {
    // Every block of it was freed already: carve it again from the start.
    startCarving(chunks, chunks.m_Current);
    return ValuePool::allocate(bytes);
  }
  Chunk* next = chunks.m_SpareCount > 0 ? chunks.m_Spare[--chunks.m_SpareCount] : newChunk();
  startCarving(chunks, next);
  return ValuePool::allocate(bytes);
}

}  // namespace

void* ValuePool::allocate(std::size_t bytes) {
  const std::size_t rounded = (bytes + kAlignment - 1) & ~(kAlignment - 1);
  ThreadChunks& chunks = t_Chunks;
  if (static_cast<std::size_t>(chunks.m_End - chunks.m_Next) < rounded) return refillAndAllocate(chunks, bytes);
  std::byte* block = chunks.m_Next;
  chunks.m_Next += rounded;
  ++chunks.m_Handed;
  unpoison(block, bytes);
  return block;
}

void ValuePool::deallocate(void* block, std::size_t bytes) noexcept {
  Chunk* chunk = chunkOf(block);
  // A freed block stays poisoned until its chunk is carved again.
  poison(block, bytes);
  if (countDown(chunk, 1) == 1) releaseChunk(chunk);
}

}  // namespace NsZmpConnector::detail

}  // namespace zmp
