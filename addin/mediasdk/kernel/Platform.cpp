#include "mediasdk/kernel/Platform.h"

#include <cpuid.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <utility>

#include "mediasdk/kernel/StringBuilder.h"

namespace mediasdk::kernel {

namespace {

constexpr int32_t kFewestForDivision = 5;

// The second piece of value split at the separator (empty when it holds none).
UTF16String secondPiece(const UTF16String& value, const char* separator) {
    UTF16Tokenizer t;
    t.init(&value, UTF16String::fromCString(separator));
    t.next();
    if (t.start() >= uint64_t(value.length())) return UTF16String::fromCString("");
    return t.token();
}

bool readInt(const char* path, int* out) {
    FILE* f = std::fopen(path, "r");
    if (!f) return false;
    const bool ok = std::fscanf(f, "%d", out) == 1;
    std::fclose(f);
    return ok;
}

}  // namespace

int32_t processorCountFrom(int32_t logical, bool intelHyperThreading, int32_t logicalPerCore) {
    int32_t divisor = 1;
    if (logical >= kFewestForDivision && intelHyperThreading) divisor = logicalPerCore;
    if (divisor <= 0) divisor = 1;
    const int32_t count = logical / divisor;
    return count > 0 ? count : 1;
}

int32_t physicalCoreCount() {
    const long configured = sysconf(_SC_NPROCESSORS_CONF);
    std::set<std::pair<int, int>> cores;
    for (long cpu = 0; cpu < configured; ++cpu) {
        char path[128];
        int online = 1;
        std::snprintf(path, sizeof path, "/sys/devices/system/cpu/cpu%ld/online", cpu);
        readInt(path, &online);  // cpu0 often has no such file: it is online
        if (!online) continue;
        int package = 0;
        int core = 0;
        std::snprintf(path, sizeof path, "/sys/devices/system/cpu/cpu%ld/topology/physical_package_id", cpu);
        if (!readInt(path, &package)) continue;
        std::snprintf(path, sizeof path, "/sys/devices/system/cpu/cpu%ld/topology/core_id", cpu);
        if (!readInt(path, &core)) continue;
        cores.insert({package, core});
    }
    return int32_t(cores.size());
}

UTF16String languageFromLocale(const char* lang) {
    if (lang) {
        const UTF16String value = UTF16String::fromCString(lang);
        const UTF16String rest = secondPiece(value, "_");
        const int64_t n = value.length() - rest.length() - 1;
        const uint16_t* units = value.data();
        if ((n == 2 || n == 3) && rest.length() > 0) {
            UTF16StringBuilder b;
            b.appendUnits(units, uint64_t(n));
            const UTF16String region = secondPiece(rest, ".");
            const int64_t m = region.length() == 0 ? rest.length() : rest.length() - region.length() - 1;
            if (m == 2 || m == 3) {
                b.appendCString("-");
                b.appendUnits(rest.data(), uint64_t(m));
            }
            UTF16String out;
            b.toString(&out);
            return out;
        }
        if (rest.length() == 0 && (value.length() == 2 || value.length() == 3)) return value;
    }
    return UTF16String::fromCString("en");
}

uint32_t cpuFeatureBits() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return 0;
    uint32_t bits = 0;
    if (edx & (1u << 25)) bits |= kFeatureSSE;
    if (edx & (1u << 26)) bits |= kFeatureSSE2;
    if (ecx & (1u << 0)) bits |= kFeatureSSE3;
    if (ecx & (1u << 19)) bits |= kFeatureSSE41;
    if (ecx & (1u << 20)) bits |= kFeatureSSE42;
    if (ecx & (1u << 28)) bits |= kFeatureAVX;
    return bits;
}

}  // namespace mediasdk::kernel
