#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// The bounded C-library layer: copies, formatting and number parsing that never write past the
// size they are given. Bounded results: a length (or the destination) on success, -1 (or null)
// for invalid arguments, -2 (or null) when the text was cut.
namespace mediasdk::kernel {

constexpr int32_t kInvalidArguments = -1;
constexpr int32_t kTruncated = -2;

int32_t formatString(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
int32_t formatStringV(char* buffer, size_t size, const char* format, va_list args);
int32_t formatStringNV(char* buffer, size_t size, size_t max, const char* format, va_list args);

namespace clib {

void memSet(void* dest, int byte, size_t count);
void memCopy(void* dest, const void* src, size_t count);
void memMove(void* dest, const void* src, size_t count);
int32_t memCompare(const void* a, const void* b, size_t count);
void sort(void* base, size_t count, size_t size, int (*compare)(const void*, const void*));
void* binarySearch(const void* key, const void* base, size_t count, size_t size,
                   int (*compare)(const void*, const void*));
size_t length16(const uint16_t* units, size_t limit);
size_t lengthN(const char* bytes, size_t limit);
int32_t compareN(const char* a, const char* b, size_t n);
int32_t compareNoCaseN(const char* a, const char* b, size_t n);
char* copyString(char* dest, size_t size, const char* src);
char* copyStringN(char* dest, size_t size, const char* src, size_t n);
char* appendString(char* dest, size_t size, const char* src);
const char* findString(const char* haystack, const char* needle);
int64_t parseLong(const char* text, char** end, int base);
uint64_t parseULong(const char* text, char** end, int base);
int64_t parseInt64(const char* text, char** end, int base);
double parseDouble(const char* text, char** end);
const char* findChar(const char* text, size_t limit, int byte);
const char* findLastChar(const char* text, int byte);

}  // namespace clib

double sin(double x);
double cos(double x);
double exp(double x);
double fabs(double x);
double sqrt(double x);
double ceil(double x);
double floor(double x);
long lrint(double x);
long lrintf(float x);

}  // namespace mediasdk::kernel
