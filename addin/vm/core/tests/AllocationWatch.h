#pragma once
// The memory an operation holds: the collector's pages in use, and the most bytes malloc held at
// once, where the build lets a test see every allocation (address-sanitized builds). The malloc
// hooks stay installed for the process.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "vm/memory/GCHeap.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/allocator_interface.h>
#define QUENTH_ALLOCATIONS_SEEN 1
#endif
#endif

class AllocationWatch {
public:
    // Starts watching; false where malloc cannot be watched (the collector still is).
    AllocationWatch() : m_mallocSeen(install()), m_collectorBefore(collectorBytes()), m_mallocBefore(held().load()) {
        most() = m_mallocBefore;
    }
    bool mallocSeen() const { return m_mallocSeen; }
    // The collector's growth since the start plus the most malloc held above its start.
    int64_t grownBytes() const {
        return collectorBytes() - m_collectorBefore + (m_mallocSeen ? most().load() - m_mallocBefore : 0);
    }

private:
    static int64_t collectorBytes() {
        return static_cast<int64_t>(zvm::GCHeap::instance()->pagesInUseLocked() * zvm::GCHeap::kPageSize);
    }
    static std::atomic<int64_t>& held() {
        static std::atomic<int64_t> bytes{0};
        return bytes;
    }
    static std::atomic<int64_t>& most() {
        static std::atomic<int64_t> bytes{0};
        return bytes;
    }
    static bool install() {
#ifdef QUENTH_ALLOCATIONS_SEEN
        static const bool installed =
            __sanitizer_install_malloc_and_free_hooks(
                [](const volatile void*, size_t size) {
                    const int64_t now = held() += static_cast<int64_t>(size);
                    int64_t seen = most().load();
                    while (now > seen && !most().compare_exchange_weak(seen, now)) {
                    }
                },
                [](const volatile void* block) {
                    held() -= static_cast<int64_t>(__sanitizer_get_allocated_size(const_cast<const void*>(block)));
                }) != 0;
        return installed;
#else
        return false;
#endif
    }

    bool m_mallocSeen;
    int64_t m_collectorBefore;
    int64_t m_mallocBefore;
};
