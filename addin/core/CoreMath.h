#pragma once

#include <cstdint>

// Double-precision helpers of the legacy script engine.
namespace CoreMath {
double Infinity();
}

// The quiet NaN whose bits are all ones but the sign.
double GetNaN();
// 1 for +infinity, -1 for -infinity, 0 otherwise.
int InfinitySign(double x);
bool IsNaN(double x);
// Equality with the script's rules for infinities and NaN (+0 equals -0).
bool DoubleEquals(double a, double b);
// fmod, or NaN for a zero divisor.
double SafeFmod(double a, double b);
double TruncToInteger(double x);
double RoundHalfUp(double x);
// The smallest power of two that is at least n and at least 2 (n up to 2^30).
int32_t NextPowerOfTwo(int32_t n);
