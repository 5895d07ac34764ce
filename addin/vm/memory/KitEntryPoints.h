#pragma once
// Allocation and maths entry points that the media kits call instead of the C library. Their
// memory lives in the kit slice of the fixed-size allocator; none returns null.

#include <cstddef>

namespace zvm {

void* kitAlloc(size_t size);
void* kitAllocZeroed(size_t count, size_t size);
void* kitRealloc(void* address, size_t size);
void kitFree(void* address);

double kitSqrt(double x);
double kitAcos(double x);
double kitExp(double x);
double kitCos(double x);
double kitSin(double x);
double kitAtan(double x);
double kitLog(double x);
double kitFloor(double x);
double kitFabs(double x);
double kitPow(double x, double y);

// The script language's power function: integral exponents by repeated squaring, the C
// library's pow when the product underflows or the exponent is not integral.
double powInternal(double x, double y);

}  // namespace zvm
