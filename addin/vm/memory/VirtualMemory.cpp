#include "vm/memory/VirtualMemory.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

namespace zvm {

namespace {

constexpr uintptr_t kHintMask = 0x3FFFFFFFF000ULL;
constexpr uint32_t kSeedA = 0xF1EA5EED;
constexpr int kWarmUpRounds = 20;

struct RandomState {
    std::atomic<bool> lock{false};
    bool seeded = false;
    uint32_t a = 0, b = 0, c = 0, d = 0;
};
RandomState gRandom;

uint32_t rotl(uint32_t value, int bits) { return (value << bits) | (value >> (32 - bits)); }

uint32_t round(RandomState& s) {
    uint32_t e = s.a - rotl(s.b, 27);
    s.a = s.b ^ rotl(s.c, 17);
    s.b = s.c + s.d;
    s.c = s.d + e;
    s.d = e + s.a;
    return s.d;
}

}  // namespace

uint32_t nextRandom() {
    while (gRandom.lock.exchange(true, std::memory_order_acquire)) {
    }
    if (!gRandom.seeded) {
        gRandom.seeded = true;
        int local = 0;
        uint32_t seed = static_cast<uint32_t>(getpid()) ^ static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&local));
        gRandom.a = kSeedA;
        gRandom.b = gRandom.c = gRandom.d = seed;
        for (int i = 0; i < kWarmUpRounds; ++i) {
            round(gRandom);
        }
    }
    uint32_t out = round(gRandom);
    gRandom.lock.store(false, std::memory_order_release);
    return out;
}

void* randomAddressHint() {
    uint64_t high = nextRandom();
    uint64_t low = nextRandom();
    return reinterpret_cast<void*>(((high << 32) | low) & kHintMask);
}

size_t vmPrivateResidentPages() {
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) {
        return 0;
    }
    unsigned long size = 0, resident = 0, shared = 0;
    int got = std::fscanf(statm, "%lu %lu %lu", &size, &resident, &shared);
    std::fclose(statm);
    return got == 3 && resident > shared ? resident - shared : 0;
}

void* vmReserveRegion(void* hint, size_t bytes) {
    int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
    if (hint != nullptr) {
        flags |= MAP_FIXED_NOREPLACE;
    }
    // Without a hint the kernel places the region (it randomises placement itself); scattering
    // regions over the address space would keep page tables and sanitizer shadow pages resident.
    void* address = mmap(hint, bytes, PROT_NONE, flags, -1, 0);
    if (address == MAP_FAILED) {
        return nullptr;
    }
    if (hint != nullptr && address != hint) {
        munmap(address, bytes);
        return nullptr;
    }
    return address;
}

bool vmCommitPages(void* address, size_t bytes) { return mprotect(address, bytes, PROT_READ | PROT_WRITE) == 0; }

namespace {
std::atomic<DecommitFault> decommitFault{nullptr};
}  // namespace

void setDecommitFaultForTesting(DecommitFault fault) { decommitFault.store(fault); }

bool vmDecommitPages(void* address, size_t bytes) {
    DecommitFault fault = decommitFault.load();
    if (fault != nullptr && fault(address, bytes)) {
        return false;
    }
    void* result = mmap(address, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
    return result == address;
}

void vmReleaseRegion(void* address, size_t bytes) { munmap(address, bytes); }

void* vmAllocAlignedPages(size_t bytes) {
    void* address = nullptr;
    return posix_memalign(&address, static_cast<size_t>(sysconf(_SC_PAGESIZE)), bytes) == 0 ? address : nullptr;
}

void vmFreeAlignedPages(void* address) { std::free(address); }

}  // namespace zvm
