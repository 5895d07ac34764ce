#include "mediasdk/kernel/CLibrary.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace mediasdk::kernel {

int32_t formatStringV(char* buffer, size_t size, const char* format, va_list args) {
    if (buffer == nullptr || size == 0 || format == nullptr) {
        if (buffer != nullptr && size > 0) buffer[0] = 0;
        return kInvalidArguments;
    }
    const int n = std::vsnprintf(buffer, size, format, args);
    if (n < 0) {
        buffer[0] = 0;
        return kInvalidArguments;
    }
    return size_t(n) < size ? n : kTruncated;
}

int32_t formatString(char* buffer, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int32_t n = formatStringV(buffer, size, format, args);
    va_end(args);
    return n;
}

int32_t formatStringNV(char* buffer, size_t size, size_t max, const char* format, va_list args) {
    if (buffer == nullptr && size == 0 && max == 0) return 0;
    if (buffer == nullptr || size == 0 || format == nullptr) {
        if (buffer != nullptr && size > 0) buffer[0] = 0;
        return kInvalidArguments;
    }
    if (max == 0) {
        buffer[0] = 0;
        return 0;
    }
    const size_t limit = max < size ? max + 1 : size;
    const int n = std::vsnprintf(buffer, limit, format, args);
    if (n < 0) {
        buffer[0] = 0;
        return kInvalidArguments;
    }
    if (max >= size && size_t(n) >= size) return kTruncated;
    return n;
}

namespace clib {

void memSet(void* dest, int byte, size_t count) { std::memset(dest, byte, count); }
void memCopy(void* dest, const void* src, size_t count) { std::memcpy(dest, src, count); }
void memMove(void* dest, const void* src, size_t count) { std::memmove(dest, src, count); }
int32_t memCompare(const void* a, const void* b, size_t count) { return std::memcmp(a, b, count); }

void sort(void* base, size_t count, size_t size, int (*compare)(const void*, const void*)) {
    if (count > 1) std::qsort(base, count, size, compare);
}

void* binarySearch(const void* key, const void* base, size_t count, size_t size,
                   int (*compare)(const void*, const void*)) {
    return count == 0 ? nullptr : std::bsearch(key, base, count, size, compare);
}

size_t length16(const uint16_t* units, size_t limit) {
    if (units == nullptr) return 0;
    size_t n = 0;
    while (n < limit && units[n] != 0) ++n;
    return n;
}

size_t lengthN(const char* bytes, size_t limit) { return bytes == nullptr ? 0 : strnlen(bytes, limit); }

int32_t compareN(const char* a, const char* b, size_t n) { return std::strncmp(a, b, n); }

int32_t compareNoCaseN(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        int x = uint8_t(a[i]);
        int y = uint8_t(b[i]);
        if (x >= 'A' && x <= 'Z') x += 32;
        if (y >= 'A' && y <= 'Z') y += 32;
        if (x != y) return x - y;
        if (x == 0) return 0;
    }
    return 0;
}

char* copyString(char* dest, size_t size, const char* src) {
    if (dest == nullptr || size == 0) return nullptr;
    if (src == nullptr) {
        dest[0] = 0;
        return nullptr;
    }
    const size_t n = strnlen(src, size);
    if (n < size) {
        std::memcpy(dest, src, n + 1);
        return dest;
    }
    std::memcpy(dest, src, size - 1);
    dest[size - 1] = 0;
    return nullptr;
}

char* copyStringN(char* dest, size_t size, const char* src, size_t n) {
    if (dest == nullptr && size == 0 && n == 0) return dest;
    if (dest == nullptr || size == 0) return nullptr;
    if (src == nullptr) {
        dest[0] = 0;
        return nullptr;
    }
    const size_t available = strnlen(src, n);
    if (available < size) {
        std::memcpy(dest, src, available);
        dest[available] = 0;
        return dest;
    }
    std::memcpy(dest, src, size - 1);
    dest[size - 1] = 0;
    return nullptr;
}

char* appendString(char* dest, size_t size, const char* src) {
    if (dest == nullptr || size == 0) return nullptr;
    const size_t used = strnlen(dest, size);
    if (used == size || src == nullptr) {
        dest[0] = 0;
        return nullptr;
    }
    return copyString(dest + used, size - used, src) ? dest : nullptr;
}

const char* findString(const char* haystack, const char* needle) { return std::strstr(haystack, needle); }
int64_t parseLong(const char* text, char** end, int base) { return std::strtol(text, end, base); }
uint64_t parseULong(const char* text, char** end, int base) { return std::strtoul(text, end, base); }
int64_t parseInt64(const char* text, char** end, int base) { return std::strtoll(text, end, base); }
double parseDouble(const char* text, char** end) { return std::strtod(text, end); }

const char* findChar(const char* text, size_t limit, int byte) {
    const char wanted = char(byte);
    for (size_t i = 0; i < limit; ++i) {
        if (text[i] == wanted) return text + i;
        if (text[i] == 0) return nullptr;
    }
    return nullptr;
}

const char* findLastChar(const char* text, int byte) { return std::strrchr(text, byte); }

}  // namespace clib

double sin(double x) { return std::sin(x); }
double cos(double x) { return std::cos(x); }
double exp(double x) { return std::exp(x); }
double fabs(double x) { return std::fabs(x); }
double sqrt(double x) { return std::sqrt(x); }
double ceil(double x) { return std::ceil(x); }
double floor(double x) { return std::floor(x); }
long lrint(double x) { return std::lrint(x); }
long lrintf(float x) { return std::lrint(x); }

}  // namespace mediasdk::kernel
