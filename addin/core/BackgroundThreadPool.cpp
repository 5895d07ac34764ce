#include "core/BackgroundThreadPool.h"

#include <cpuid.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

constexpr int kMinLogicalForHyperThreading = 5;
constexpr unsigned kLeafVendor = 0;
constexpr unsigned kLeafFeatures = 1;
constexpr unsigned kLeafCacheParameters = 4;
constexpr unsigned kHyperThreadingBit = 1u << 28;  // EDX of leaf 1
constexpr unsigned kLogicalPerPackageShift = 16;   // EBX of leaf 1, bits 16-23
constexpr unsigned kCoresPerPackageShift = 26;     // EAX of leaf 4, bits 26-31, plus one
constexpr unsigned kByteMask = 0xFF;
constexpr unsigned kSixBitMask = 0x3F;

std::atomic<int> g_countForTesting{0};

// Logical processors per core as the processor reports them; 1 when it cannot say.
int ThreadsPerCore() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(kLeafVendor, &eax, &ebx, &ecx, &edx) == 0) return 1;
    const unsigned maxLeaf = eax;
    char vendor[13] = {};
    std::memcpy(vendor, &ebx, 4);
    std::memcpy(vendor + 4, &edx, 4);
    std::memcpy(vendor + 8, &ecx, 4);
    if (std::strcmp(vendor, "GenuineIntel") != 0) return 1;
    if (__get_cpuid(kLeafFeatures, &eax, &ebx, &ecx, &edx) == 0 || (edx & kHyperThreadingBit) == 0) return 1;
    const unsigned logicalPerPackage = (ebx >> kLogicalPerPackageShift) & kByteMask;
    if (maxLeaf < kLeafCacheParameters) return 1;
    __cpuid_count(kLeafCacheParameters, 0, eax, ebx, ecx, edx);
    const unsigned coresPerPackage = ((eax >> kCoresPerPackageShift) & kSixBitMask) + 1;
    if (logicalPerPackage == 0 || coresPerPackage == 0) return 1;
    return std::max(1u, logicalPerPackage / coresPerPackage);
}

int ComputePhysicalCoreCount() {
    int count = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
    if (count >= kMinLogicalForHyperThreading) count /= ThreadsPerCore();
    return std::max(1, count);
}

}  // namespace

int GetPhysicalCoreCount() {
    if (const int forced = g_countForTesting.load(); forced > 0) return forced;
    static const int count = ComputePhysicalCoreCount();
    return count;
}

void SetPhysicalCoreCountForTesting(int count) { g_countForTesting.store(count); }

BackgroundThreadPool::BackgroundThreadPool(CoreGlobals*) {
    const int cores = GetPhysicalCoreCount();
    if (cores < 2) return;
    m_count = std::min(cores, kMaxThreads);
    for (int i = 0; i < m_count; ++i) m_threads[i] = std::make_unique<BackgroundThread>();
    m_disabled = false;
}

BackgroundThreadPool::~BackgroundThreadPool() {
    for (auto& thread : m_threads) thread.reset();
}

int BackgroundThreadPool::AcquireThreads(int wanted, BackgroundThread** threads, bool allowLast) {
    if (m_disabled) return 0;
    std::lock_guard<std::mutex> lock(m_claimLock);
    wanted = std::min(wanted, m_count);
    const int candidates = allowLast ? m_count : m_count - 1;
    int claimed = 0;
    for (int i = 0; i < candidates && claimed < wanted; ++i) {
        BackgroundThread* thread = m_threads[i].get();
        if (!thread->IsClaimable()) continue;
        if (threads != nullptr) {
            thread->Claim();
            threads[claimed] = thread;
        }
        ++claimed;
    }
    return claimed;
}
