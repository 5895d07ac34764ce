#pragma once

// A general in-place complex DFT for lengths made of small factors: radix 2, 3, 4 and 5 butterflies,
// a general butterfly for other odd factors up to 23, and a digit-reversal reordering. Working
// storage is on the stack, so lengths whose factors break the limits are refused.

// Transforms `n` values of every run in place: X(k) = sum_j x(j) e^(s 2 pi i j k / n), unscaled, s
// the sign of `stride`. Values lie `span / n` elements apart inside runs of `span` elements, `total`
// elements in all; element e is real[e * |stride|], imag[e * |stride|]. False when n < 2 (nothing
// done) or a limit is exceeded (the data may then be partly transformed).
bool fftMixedRadix(float* real, float* imag, int total, int n, int span, int stride);

// One n-point transform of n complex values stored (real, imaginary) in consecutive floats.
void fftInterleaved(float* data, int n, int sign);
