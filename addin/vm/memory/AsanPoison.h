#pragma once
// Freed and decommitted memory is poisoned so that a use after a collection is a report.

#include <cstddef>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) && !defined(__SANITIZE_ADDRESS__)
#define __SANITIZE_ADDRESS__ 1
#endif
#endif

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define ZVM_NO_ASAN __attribute__((no_sanitize_address))
namespace zvm {
inline void poisonMemory(const void* address, size_t bytes) { ASAN_POISON_MEMORY_REGION(address, bytes); }
inline void unpoisonMemory(const void* address, size_t bytes) { ASAN_UNPOISON_MEMORY_REGION(address, bytes); }
}  // namespace zvm
#else
#define ZVM_NO_ASAN
namespace zvm {
inline void poisonMemory(const void*, size_t) {}
inline void unpoisonMemory(const void*, size_t) {}
}  // namespace zvm
#endif
