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

// Conservative scans read every word of a thread's stack, some of which belong to objects that
// other threads write (a server's state, a result filled in by a helper thread); the words are
// only candidate pointers, so those reads are not races the thread sanitizer should report.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZVM_NO_TSAN __attribute__((no_sanitize("thread")))
#endif
#endif
#if !defined(ZVM_NO_TSAN) && defined(__SANITIZE_THREAD__)
#define ZVM_NO_TSAN __attribute__((no_sanitize("thread")))
#endif
#if !defined(ZVM_NO_TSAN)
#define ZVM_NO_TSAN
#endif
