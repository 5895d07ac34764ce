#pragma once

// The speech codec's lapped transform over subframes of 128 samples with a 64-value overlap.
// 1/8 of the 128-point DCT-IV, through a 64-point complex FFT.
void speechDct4(const float* in, float* out);
void speechForwardTransform(const float* x, float* state, float* coefficients);
void speechInverseTransform(const float* coefficients, float* state, float* out);
