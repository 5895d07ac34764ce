#pragma once

// In-place fast cosine and sine transforms over small unrolled complex FFT kernels, in 32-bit
// floats, unscaled. The twiddle sets are built once for the process and shared.

// The DCT-IV pre- and post-twiddles of one size N: cos and sin of (4m + 1) pi / (4N) for m < N / 2,
// and sin(m pi / N) for m = 0..N / 2.
struct DctTwiddles {
    int size = 0;
    const float* preCos = nullptr;
    const float* preSin = nullptr;
    const float* post = nullptr;
};

// The twiddle set of N = 4, 8, 16, 32 or 64; an empty set (size 0) for other sizes.
DctTwiddles dctTwiddles(int n);

// y[n] = x[0] + sum_{k >= 1} x[k] cos(pi k (n + 1/2) / N); N a power of two from 2 to 64.
void dctIII(float* data, int n);
// y[k] = sum_n x[n] cos(pi k (n + 1/2) / N); N a power of two from 2 to 64.
void dctII(float* data, int n);
// y[k] = sum_n x[n] cos(pi (n + 1/2)(k + 1/2) / N); N a power of two from 2 to 64.
void dctIV(float* data, int n);
// y[k] = sum_n x[n] sin(pi (n + 1/2)(k + 1/2) / N); N a power of two from 2 to 64.
void dstIV(float* data, int n);
// DCT-IV and DST-IV over a given twiddle set (the QMF banks keep theirs).
void qmfDctIV(float* data, const DctTwiddles& t);
void qmfDstIV(float* data, const DctTwiddles& t);

// Forward, unscaled, natural order: X[k] = sum_n x[n] e^(-2 pi i k n / P) over P interleaved
// (real, imaginary) values, P = 4, 8, 16 or 32; other sizes leave the data unchanged.
void fftKernel(float* data, int points);
