#include "vm/memory/KitEntryPoints.h"

#include "vm/memory/FixedMalloc.h"
#include "vm/memory/GCHeap.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace zvm {
namespace {

FixedMalloc& kitSlice() { return *FixedMalloc::GetFixedMalloc(FixedMalloc::kKitSlice); }

constexpr uint64_t kSignBit = uint64_t{1} << 63;
constexpr double kLargestSquaredExponent = 2147483647.0;

}  // namespace

void* kitAlloc(size_t size) { return kitSlice().alloc(size == 0 ? 1 : size, 0); }

void* kitAllocZeroed(size_t count, size_t size) {
    size_t product = 0;
    if (__builtin_mul_overflow(count, size, &product)) {
        GCHeap::signalObjectTooLarge();
    }
    if (product == 0) {
        product = 1;
    }
    void* p = kitSlice().alloc(product, 0);
    std::memset(p, 0, product);
    return p;
}

void* kitRealloc(void* address, size_t size) {
    void* fresh = kitAlloc(size);
    if (address != nullptr) {
        size_t old = kitSlice().sizeOf(address);
        std::memcpy(fresh, address, std::min(size == 0 ? size_t{1} : size, old));
        kitFree(address);
    }
    return fresh;
}

void kitFree(void* address) { kitSlice().free(address); }

double kitSqrt(double x) { return std::sqrt(x); }
double kitAcos(double x) { return std::acos(x); }
double kitExp(double x) { return std::exp(x); }
double kitCos(double x) { return std::cos(x); }
double kitSin(double x) { return std::sin(x); }
double kitAtan(double x) { return std::atan(x); }
double kitLog(double x) { return std::log(x); }
double kitFloor(double x) { return std::floor(x); }
double kitFabs(double x) { return std::bit_cast<double>(std::bit_cast<uint64_t>(x) & ~kSignBit); }
double kitPow(double x, double y) { return powInternal(x, y); }

double powInternal(double x, double y) {
    if (std::isnan(y)) {
        return NAN;
    }
    if (y == 0) {
        return 1;
    }
    if ((x == 1 || x == -1) && std::isinf(y)) {
        return NAN;
    }
    if (y != std::floor(y) || std::fabs(y) > kLargestSquaredExponent) {
        return std::pow(x, y);
    }
    uint64_t n = static_cast<uint64_t>(std::fabs(y));
    double result = 1;
    double base = x;
    while (n != 0) {
        if ((n & 1) != 0) {
            result *= base;
        }
        base *= base;
        n >>= 1;
    }
    if (y < 0) {
        if (result == 0 || std::isinf(result)) {
            return std::pow(x, y);
        }
        double inverse = 1 / result;
        // Repeated squaring loses everything when the inverse underflows.
        return inverse == 0 ? std::pow(x, y) : inverse;
    }
    return result;
}

}  // namespace zvm
