#include "core/ssmir/AlignedAlloc.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint64_t kMaxTotal = 4294967294ull;

[[noreturn]] void TooLarge() {
    std::fputs("Implementation limit exceeded: attempting to allocate too-large object\n", stderr);
    std::abort();
}

}  // namespace

void* AlignedAlloc(size_t alignment, size_t size) {
    if (alignment == 0 || (alignment & (alignment - 1)) != 0) alignment = sizeof(void*);
    uint64_t total = uint64_t{size} + alignment + sizeof(void*);
    if (total > kMaxTotal || total < size) TooLarge();
    auto* raw = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(total)));
    if (!raw) return nullptr;
    uintptr_t first = reinterpret_cast<uintptr_t>(raw) + sizeof(void*);
    uintptr_t aligned = (first + alignment - 1) & ~(uintptr_t{alignment} - 1);
    void* p = reinterpret_cast<void*>(aligned);
    std::memcpy(static_cast<uint8_t*>(p) - sizeof(void*), &raw, sizeof(void*));
    return p;
}

void AlignedFree(void* p) {
    if (!p) return;
    void* raw = nullptr;
    std::memcpy(&raw, static_cast<uint8_t*>(p) - sizeof(void*), sizeof(void*));
    std::free(raw);
}
