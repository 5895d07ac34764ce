#include <cpuid.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>

#include "mediasdk/kernel/CLibrary.h"
#include "mediasdk/kernel/Kernel.h"
#include "mediasdk/kernel/Platform.h"
#include "mediasdk/kernel/StackTrace.h"

extern char** environ;

namespace mediasdk::kernel {

namespace {

constexpr size_t kLineBytes = 256;
constexpr size_t kLinkBytes = 1024;
constexpr size_t kProcessListBytes = 10000;
constexpr int64_t kNanosPerMilli = 1000000;
constexpr uint64_t kKilobyte = 1024;

std::atomic<int32_t> g_processorCount{0};
std::atomic<int32_t> g_cpuFeatures{-1};

uint32_t rotate(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
int32_t mixM(int32_t x) { return int32_t(uint32_t(x << 13) ^ uint32_t(x)) - (x >> 21); }
int32_t mixN(int32_t x) {
    const uint32_t y = uint32_t(mixM(x));
    return int32_t((((y * y * 15731u + 789221u) * y + 1376312589u) & 0x7FFFFFFFu) + y);
}

// Entropy from the process list when /dev/urandom cannot be read.
bool processListBytes(uint8_t* out, uint32_t n) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    const char* program = access("/bin/ps", X_OK) == 0 ? "/bin/ps" : "/usr/bin/ps";
    char arg0[] = "ps";
    char arg1[] = "-A";
    char* argv[] = {arg0, arg1, nullptr};
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        return false;
    }
    char* text = static_cast<char*>(std::malloc(kProcessListBytes + 1));
    size_t used = 0;
    bool readError = false;
    while (used < kProcessListBytes) {
        const ssize_t got = read(pipeFds[0], text + used, kProcessListBytes - used);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) readError = true;
        if (got <= 0) break;
        used += size_t(got);
    }
    text[used] = 0;
    // Closing the pipe ends a child that would write more; then it is reaped, never left behind.
    close(pipeFds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    const bool failed = WIFEXITED(status) ? WEXITSTATUS(status) != 0 : WTERMSIG(status) != SIGPIPE;
    uint32_t a = 0;
    uint32_t b = 0;
    for (size_t i = 0; i < used; ++i) {
        a = rotate(a, 5) + uint8_t(text[i]);
        b = rotate(b, 6) + uint8_t(text[i]);
    }
    std::free(text);
    if (readError || failed) return false;
    const int32_t s1 = mixN(int32_t((b & 0x0F0F0F0Fu) | (a & 0xF0F0F0F0u)));
    const int32_t s2 = mixN(int32_t((b & 0xF0F0F0F0u) | (a & 0x0F0F0F0Fu)));
    int32_t w = mixM(s1);
    for (uint32_t i = 0; i < n; i += 4) {
        if (i == 4) w = mixM(s2);
        if (i > 4) w = mixM(mixN(int32_t(uint32_t(w) * 25173u + 13849u)));
        for (uint32_t k = 0; k < 4 && i + k < n; ++k) out[i + k] = uint8_t(uint32_t(w) >> (8 * k));
    }
    return true;
}

bool isIntelWithHyperThreading(int32_t* logicalPerCore) {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(0, &eax, &ebx, &ecx, &edx)) return false;
    const unsigned highest = eax;
    char vendor[13];
    std::memcpy(vendor, &ebx, 4);
    std::memcpy(vendor + 4, &edx, 4);
    std::memcpy(vendor + 8, &ecx, 4);
    vendor[12] = 0;
    if (std::strcmp(vendor, "GenuineIntel") != 0) return false;
    __get_cpuid(1, &eax, &ebx, &ecx, &edx);
    const bool hyperThreading = (edx & (1u << 28)) != 0 && ((ebx >> 16) & 0xFF) != 0 && highest >= 4;
    if (!hyperThreading) return false;
    // The machine's own topology in place of the identification leaves, which count what a
    // package could hold rather than what it has.
    const int32_t cores = physicalCoreCount();
    const long logical = sysconf(_SC_NPROCESSORS_ONLN);
    *logicalPerCore = cores > 0 ? int32_t(logical / cores) : 1;
    return true;
}

}  // namespace

bool Kernel::randomBytes(void* buffer, uint32_t length) {
    const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        uint32_t got = 0;
        while (got < length) {
            const ssize_t n = read(fd, static_cast<uint8_t*>(buffer) + got, length - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += uint32_t(n);
        }
        close(fd);
        if (got == length) return true;
    }
    return processListBytes(static_cast<uint8_t*>(buffer), length);
}

void Kernel::memoryInfo(uint64_t* total, uint64_t* free, uint64_t* swapTotal, uint64_t* swapFree) {
    *total = *free = *swapTotal = *swapFree = 0;
    FILE* table = std::fopen("/proc/meminfo", "r");
    if (!table) return;
    char line[kLineBytes];
    const struct {
        const char* key;
        uint64_t* out;
    } keys[] = {{"MemTotal:", total}, {"MemFree:", free}, {"SwapTotal:", swapTotal}, {"SwapFree:", swapFree}};
    while (std::fgets(line, sizeof line, table)) {
        for (const auto& k : keys) {
            const size_t n = std::strlen(k.key);
            if (std::strncmp(line, k.key, n) == 0) *k.out = std::strtoull(line + n, nullptr, 10) * kKilobyte;
        }
    }
    std::fclose(table);
}

bool Kernel::executableFolder(UTF16String* folder) {
    char link[32];
    char target[kLinkBytes];
    std::snprintf(link, sizeof link, "/proc/%i/exe", int(getpid()));
    const ssize_t n = readlink(link, target, sizeof target);
    if (n < 0 || size_t(n) >= sizeof target) return false;
    target[n] = 0;
    char* slash = std::strrchr(target, '/');
    if (!slash) return false;
    *slash = 0;
    *folder = UTF16String::fromCString(target);
    return true;
}

void Kernel::osName(char* buffer, size_t size) { clib::copyString(buffer, size, "Mac OS X"); }

double Kernel::cpuUsage() {
    rusage usage;
    if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
    const double micros = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e6 +
                          double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    return micros * 1e-6 / processorCount();
}

uint32_t Kernel::cpuFeatures() {
    int32_t bits = g_cpuFeatures.load();
    if (bits < 0) {
        bits = int32_t(cpuFeatureBits());
        g_cpuFeatures.store(bits);
    }
    return uint32_t(bits);
}

bool Kernel::memoryUsage(uint64_t* resident, uint64_t* peak) {
    *resident = *peak = ~uint64_t(0);
    rusage usage;
    if (getrusage(RUSAGE_SELF, &usage) != 0) return false;
    *peak = uint64_t(usage.ru_maxrss) * kKilobyte;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm) return false;
    unsigned long size = 0;
    unsigned long pages = 0;
    const bool ok = std::fscanf(statm, "%lu %lu", &size, &pages) == 2;
    std::fclose(statm);
    if (!ok) return false;
    *resident = uint64_t(pages) * uint64_t(sysconf(_SC_PAGESIZE));
    return true;
}

int32_t Kernel::processorCount() {
    int32_t count = g_processorCount.load();
    if (count == 0) {
        const int32_t logical = int32_t(sysconf(_SC_NPROCESSORS_ONLN));
        int32_t perCore = 1;
        const bool intel = logical >= 5 && isIntelWithHyperThreading(&perCore);
        count = processorCountFrom(logical, intel, perCore);
        g_processorCount.store(count);
    }
    return count;
}

const char* Kernel::codeSet() { return nl_langinfo(CODESET); }

void Kernel::userLanguage(UTF16String* language) { *language = languageFromLocale(std::getenv("LANG")); }

void Kernel::assertFailed(const char* file, int line) {
    std::fprintf(stderr, "Assert failed on line %d in %s\n", line, file);
    std::fflush(stderr);
}

bool Kernel::readConsoleLine(char* buffer, size_t size, const int64_t* timeout) {
    if (!buffer || size <= 1) return false;
    int wait = -1;
    if (*timeout != kWaitForever) {
        const int64_t millis = *timeout / kNanosPerMilli;
        wait = millis < 0 ? INT_MAX : (millis > INT_MAX ? INT_MAX : int(millis));
    }
    pollfd input = {STDIN_FILENO, POLLIN, 0};
    int ready;
    while ((ready = poll(&input, 1, wait)) < 0 && errno == EINTR) {
    }
    if (ready <= 0 || !(input.revents & (POLLIN | POLLHUP))) return false;
    const ssize_t n = read(STDIN_FILENO, buffer, size - 1);
    if (n <= 0) return false;
    buffer[n] = 0;
    return true;
}

void Kernel::print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

StackTrace* Kernel::captureStackTrace(uint32_t maxFrames, uint32_t skip) {
    return StackTrace::capture(maxFrames, skip);
}
void Kernel::releaseStackTrace(StackTrace* trace) { deleteWithFree(trace); }

void Kernel::memSet(void* dest, int byte, size_t count) { clib::memSet(dest, byte, count); }
void Kernel::memCopy(void* dest, const void* src, size_t count) { clib::memCopy(dest, src, count); }
void Kernel::memMove(void* dest, const void* src, size_t count) { clib::memMove(dest, src, count); }
int32_t Kernel::memCompare(const void* a, const void* b, size_t count) { return clib::memCompare(a, b, count); }
void Kernel::sort(void* base, size_t count, size_t size, int (*compare)(const void*, const void*)) {
    clib::sort(base, count, size, compare);
}
void* Kernel::binarySearch(const void* key, const void* base, size_t count, size_t size,
                           int (*compare)(const void*, const void*)) {
    return clib::binarySearch(key, base, count, size, compare);
}
size_t Kernel::length16(const uint16_t* units, size_t limit) { return clib::length16(units, limit); }
size_t Kernel::lengthN(const char* bytes, size_t limit) { return clib::lengthN(bytes, limit); }
int32_t Kernel::compareN(const char* a, const char* b, size_t n) { return clib::compareN(a, b, n); }
int32_t Kernel::compareNoCaseN(const char* a, const char* b, size_t n) { return clib::compareNoCaseN(a, b, n); }
char* Kernel::copyString(char* dest, size_t size, const char* src) { return clib::copyString(dest, size, src); }
char* Kernel::copyStringN(char* dest, size_t size, const char* src, size_t n) {
    return clib::copyStringN(dest, size, src, n);
}
char* Kernel::appendString(char* dest, size_t size, const char* src) { return clib::appendString(dest, size, src); }
const char* Kernel::findString(const char* haystack, const char* needle) { return clib::findString(haystack, needle); }

int32_t Kernel::format(char* buffer, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int32_t n = formatStringV(buffer, size, format, args);
    va_end(args);
    return n;
}

int32_t Kernel::formatN(char* buffer, size_t size, size_t max, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int32_t n = formatStringNV(buffer, size, max, format, args);
    va_end(args);
    return n;
}

int64_t Kernel::parseLong(const char* text, char** end, int base) { return clib::parseLong(text, end, base); }
uint64_t Kernel::parseULong(const char* text, char** end, int base) { return clib::parseULong(text, end, base); }
int64_t Kernel::parseInt64(const char* text, char** end, int base) { return clib::parseInt64(text, end, base); }
double Kernel::parseDouble(const char* text, char** end) { return clib::parseDouble(text, end); }
const char* Kernel::findChar(const char* text, size_t limit, int byte) { return clib::findChar(text, limit, byte); }
const char* Kernel::findLastChar(const char* text, int byte) { return clib::findLastChar(text, byte); }

}  // namespace mediasdk::kernel
