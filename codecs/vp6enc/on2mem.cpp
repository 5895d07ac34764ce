#include "vp6enc/on2mem.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace vp6enc {

namespace {

constexpr uint32_t kPadValue = 3735928559u;
constexpr size_t kPadSize = 32;

struct TrackedBlock {
  void* pointer;
  size_t size;
  const char* file;
  int line;
  TrackedBlock* next;
};

struct Tracker {
  std::mutex mutex;
  TrackedBlock* head = nullptr;
  size_t count = 0;
  size_t current = 0;
  size_t largest = 0;
};

Tracker& GetTracker() {
  static Tracker tracker;
  return tracker;
}

On2LogCallback gLogCallback = nullptr;

void FillPad(uint8_t* at) {
  for (size_t i = 0; i < kPadSize; i += 4) {
    std::memcpy(at + i, &kPadValue, 4);
  }
}

}  // namespace

void* on2_memalign(size_t alignment, size_t size) {
  if (alignment == 0) {
    alignment = 1;
  }
  if (size > SIZE_MAX - alignment - 8) {
    return nullptr;
  }
  auto* system = static_cast<uint8_t*>(std::malloc(alignment + size + 7));
  if (!system) {
    return nullptr;
  }
  uintptr_t address = reinterpret_cast<uintptr_t>(system) + 8;
  address = (address + alignment - 1) / alignment * alignment;
  auto* block = reinterpret_cast<uint8_t*>(address);
  std::memcpy(block - 8, &system, sizeof(system));
  std::memset(block, 0, size);
  return block;
}

void* on2_malloc(size_t size) { return on2_memalign(1, size); }

void on2_free(void* block) {
  if (!block) {
    return;
  }
  void* system;
  std::memcpy(&system, static_cast<uint8_t*>(block) - 8, sizeof(system));
  std::free(system);
}

void* on2_memcpy(void* dest, const void* source, size_t size) { return std::memcpy(dest, source, size); }
void* on2_memset(void* dest, int value, size_t size) { return std::memset(dest, value, size); }

void* xon2_memalign(size_t alignment, size_t size, const char* file, int line) {
  if (alignment == 0) {
    alignment = 1;
  }
  if (size > SIZE_MAX - 2 * kPadSize - alignment - 48) {
    return nullptr;
  }
  auto* system = static_cast<uint8_t*>(std::malloc(size + 2 * kPadSize + alignment + 8));
  if (!system) {
    return nullptr;
  }
  auto* entry = static_cast<TrackedBlock*>(std::malloc(sizeof(TrackedBlock)));
  if (!entry) {
    std::free(system);
    return nullptr;
  }
  uintptr_t address = reinterpret_cast<uintptr_t>(system) + kPadSize + 8;
  address = (address + alignment - 1) / alignment * alignment;
  auto* block = reinterpret_cast<uint8_t*>(address);
  std::memcpy(block - 8, &system, sizeof(system));
  FillPad(system);
  FillPad(block + size);
  std::memset(block, 0, size);
  Tracker& tracker = GetTracker();
  std::lock_guard<std::mutex> lock(tracker.mutex);
  *entry = TrackedBlock{block, size, file, line, tracker.head};
  tracker.head = entry;
  ++tracker.count;
  tracker.current += size;
  if (tracker.current > tracker.largest) {
    tracker.largest = tracker.current;
  }
  return block;
}

void xon2_free(void* block, const char* file, int line) {
  if (!block) {
    return;
  }
  Tracker& tracker = GetTracker();
  bool found = false;
  {
    std::lock_guard<std::mutex> lock(tracker.mutex);
    for (TrackedBlock** link = &tracker.head; *link; link = &(*link)->next) {
      if ((*link)->pointer == block) {
        TrackedBlock* entry = *link;
        *link = entry->next;
        tracker.current -= entry->size;
        --tracker.count;
        std::free(entry);
        found = true;
        break;
      }
    }
    if (tracker.count == 0) {
      tracker.current = 0;
      tracker.largest = 0;
    }
  }
  if (!found) {
    // Releasing an unknown block would free memory we do not own (a double free).
    std::fprintf(stderr, "[on2_mem][xon2_free] addr: %p not found in list; freed from file:%s line:%d\n", block,
                 file ? file : "", line);
    return;
  }
  void* system;
  std::memcpy(&system, static_cast<uint8_t*>(block) - 8, sizeof(system));
  std::free(system);
}

size_t xon2_tracked_count() {
  Tracker& tracker = GetTracker();
  std::lock_guard<std::mutex> lock(tracker.mutex);
  return tracker.count;
}

size_t xon2_tracked_bytes() {
  Tracker& tracker = GetTracker();
  std::lock_guard<std::mutex> lock(tracker.mutex);
  return tracker.current;
}

void ON2_SetLogCallback(On2LogCallback callback) { gLogCallback = callback; }

void ON2_Log(const char* format, ...) {
  if (!gLogCallback) {
    return;
  }
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  gLogCallback(text);
}

}  // namespace vp6enc
