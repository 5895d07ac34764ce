#include "codecs/aac/FftMixedRadix.h"

#include "codecs/aac/SbrTransforms.h"

#include <cmath>
#include <cstdlib>
#include <utility>

namespace {

constexpr int kMaxFactors = 11;
constexpr int kMaxOddFactor = 23;
constexpr int kMaxPermutation = 209;
constexpr double kPi = 3.14159265358979323846;

// Square factors go to both ends of the list (16s as 4s, then 3^2, 5^2, ...), what is square-free
// to the middle. Returns the factor count, or -1 when more than the limit are needed.
int factorise(int n, int* factors, int* squareCount) {
    int head = 0;
    int tail[kMaxFactors];
    int tailCount = 0;
    int rest = n;
    auto pushPair = [&](int f) {
        if (head + tailCount + 2 > kMaxFactors) return false;
        factors[head++] = f;
        tail[tailCount++] = f;
        return true;
    };
    while (rest % 16 == 0) {
        if (!pushPair(4)) return -1;
        rest /= 16;
    }
    for (int j = 3; j * j <= rest; j += 2) {
        while (rest % (j * j) == 0) {
            if (!pushPair(j)) return -1;
            rest /= j * j;
        }
    }
    *squareCount = head;
    int count = head;
    if (rest <= 4) {
        if (rest > 1) {
            if (count + tailCount + 1 > kMaxFactors) return -1;
            factors[count++] = rest;
        }
    } else {
        if (rest % 4 == 0) {
            if (count + tailCount + 2 > kMaxFactors) return -1;
            factors[count++] = 2;
            tail[tailCount++] = 2;
            rest /= 4;
            *squareCount = count;
        }
        for (int p = 2; p <= rest; ++p) {
            while (rest % p == 0) {
                if (count + tailCount + 1 > kMaxFactors) return -1;
                factors[count++] = p;
                rest /= p;
            }
        }
    }
    // The tail holds the second factor of each square, mirrored.
    for (int i = tailCount - 1; i >= 0; --i) factors[count++] = tail[i];
    return count;
}

struct Strided {
    float* re;
    float* im;
    int step;  // floats between consecutive elements of the run
    float& r(int i) const { return re[static_cast<long>(i) * step]; }
    float& i(int k) const { return im[static_cast<long>(k) * step]; }
};

// One butterfly of radix p over elements base + q * m (q < p), after the twiddles for position j
// of a stage whose sub-transforms have length m and combine into length m * p.
void butterfly(const Strided& d, int base, int m, int p, double sign, int j, const float* cosP, const float* sinP) {
    float xr[kMaxOddFactor + 1], xi[kMaxOddFactor + 1];
    const double step = sign * 2 * kPi * j / (m * p);
    for (int q = 0; q < p; ++q) {
        const float ar = d.r(base + q * m), ai = d.i(base + q * m);
        if (q == 0 || j == 0) {
            xr[q] = ar;
            xi[q] = ai;
        } else {
            const float c = static_cast<float>(std::cos(step * q)), s = static_cast<float>(std::sin(step * q));
            xr[q] = ar * c - ai * s;
            xi[q] = ar * s + ai * c;
        }
    }
    const float sg = sign > 0 ? 1.0f : -1.0f;
    if (p == 2) {
        d.r(base) = xr[0] + xr[1];
        d.i(base) = xi[0] + xi[1];
        d.r(base + m) = xr[0] - xr[1];
        d.i(base + m) = xi[0] - xi[1];
    } else if (p == 4) {
        const float t0r = xr[0] + xr[2], t0i = xi[0] + xi[2], t1r = xr[0] - xr[2], t1i = xi[0] - xi[2];
        const float t2r = xr[1] + xr[3], t2i = xi[1] + xi[3], t3r = xr[1] - xr[3], t3i = xi[1] - xi[3];
        // (x1 - x3) times e^(s i pi / 2) = s i.
        const float ur = -sg * t3i, ui = sg * t3r;
        d.r(base) = t0r + t2r;
        d.i(base) = t0i + t2i;
        d.r(base + m) = t1r + ur;
        d.i(base + m) = t1i + ui;
        d.r(base + 2 * m) = t0r - t2r;
        d.i(base + 2 * m) = t0i - t2i;
        d.r(base + 3 * m) = t1r - ur;
        d.i(base + 3 * m) = t1i - ui;
    } else if (p == 3) {
        constexpr float kSin60 = 0.866025403784438647f;  // sqrt(0.75)
        const float sr = xr[1] + xr[2], si = xi[1] + xi[2];
        const float dr = (xr[1] - xr[2]) * kSin60 * sg, di = (xi[1] - xi[2]) * kSin60 * sg;
        const float hr = xr[0] - 0.5f * sr, hi = xi[0] - 0.5f * si;
        d.r(base) = xr[0] + sr;
        d.i(base) = xi[0] + si;
        d.r(base + m) = hr - di;
        d.i(base + m) = hi + dr;
        d.r(base + 2 * m) = hr + di;
        d.i(base + 2 * m) = hi - dr;
    } else if (p == 5) {
        constexpr float kC72 = 0.309016994374947424f, kS72 = 0.951056516295153572f;
        constexpr float kC144 = -0.809016994374947424f, kS144 = 0.587785252292473129f;
        const float ar = xr[1] + xr[4], ai = xi[1] + xi[4], br = xr[1] - xr[4], bi = xi[1] - xi[4];
        const float cr = xr[2] + xr[3], ci = xi[2] + xi[3], er = xr[2] - xr[3], ei = xi[2] - xi[3];
        const float p1r = xr[0] + kC72 * ar + kC144 * cr, p1i = xi[0] + kC72 * ai + kC144 * ci;
        const float p2r = xr[0] + kC144 * ar + kC72 * cr, p2i = xi[0] + kC144 * ai + kC72 * ci;
        const float q1r = sg * (kS72 * bi + kS144 * ei), q1i = sg * (kS72 * br + kS144 * er);
        const float q2r = sg * (kS144 * bi - kS72 * ei), q2i = sg * (kS144 * br - kS72 * er);
        d.r(base) = xr[0] + ar + cr;
        d.i(base) = xi[0] + ai + ci;
        d.r(base + m) = p1r - q1r;
        d.i(base + m) = p1i + q1i;
        d.r(base + 4 * m) = p1r + q1r;
        d.i(base + 4 * m) = p1i - q1i;
        d.r(base + 2 * m) = p2r - q2r;
        d.i(base + 2 * m) = p2i + q2i;
        d.r(base + 3 * m) = p2r + q2r;
        d.i(base + 3 * m) = p2i - q2i;
    } else {
        // The general odd butterfly: the p-point DFT written out, with the roots of unity the caller
        // generated by recurrence.
        for (int k = 0; k < p; ++k) {
            float sr = 0.0f, si = 0.0f;
            for (int q = 0; q < p; ++q) {
                const int e = (k * q) % p;
                sr += xr[q] * cosP[e] - xi[q] * sinP[e];
                si += xr[q] * sinP[e] + xi[q] * cosP[e];
            }
            d.r(base + k * m) = sr;
            d.i(base + k * m) = si;
        }
    }
}

// One run of n elements: digit-reversal reordering, then stages from the first factor to the last.
void transformRun(const Strided& d, int n, const int* factors, int count, double sign) {
    // Reordering by following the cycles of the digit reversal; an element starts its cycle's move
    // only when it is the cycle's least index, so no marks are kept.
    auto reversed = [&](int index) {
        int out = 0;
        int rest = index;
        for (int f = count - 1; f >= 0; --f) {
            out = out * factors[f] + rest % factors[f];
            rest /= factors[f];
        }
        return out;
    };
    // Digits: index = d0 + f0 (d1 + f1 (d2 ...)), reversed into the order the stages read.
    for (int start = 0; start < n; ++start) {
        int j = reversed(start);
        while (j > start) j = reversed(j);
        if (j < start) continue;
        // start leads its cycle: element at reversed(k) moves to k.
        float carryR = d.r(start), carryI = d.i(start);
        int k = start;
        for (;;) {
            const int from = reversed(k);
            if (from == start) break;
            d.r(k) = d.r(from);
            d.i(k) = d.i(from);
            k = from;
        }
        d.r(k) = carryR;
        d.i(k) = carryI;
    }
    int m = 1;
    for (int f = count - 1; f >= 0; --f) {
        const int p = factors[f];
        float cosP[kMaxOddFactor], sinP[kMaxOddFactor];
        if (p > 5) {
            // Roots by recurrence from the step angle's sine and cosine.
            const double c1 = std::cos(sign * 2 * kPi / p), s1 = std::sin(sign * 2 * kPi / p);
            double c = 1.0, s = 0.0;
            for (int e = 0; e < p; ++e) {
                cosP[e] = static_cast<float>(c);
                sinP[e] = static_cast<float>(s);
                const double nc = c * c1 - s * s1;
                s = c * s1 + s * c1;
                c = nc;
            }
        }
        for (int block = 0; block < n; block += m * p)
            for (int j = 0; j < m; ++j) butterfly(d, block + j, m, p, sign, j, cosP, sinP);
        m *= p;
    }
}

}  // namespace

bool fftMixedRadix(float* real, float* imag, int total, int n, int span, int stride) {
    if (n < 2 || stride == 0 || total < span || span < n || span % n != 0) return false;
    if (total == n && (stride == 2 || stride == -2) && imag == real + 1 && (n == 4 || n == 8 || n == 16 || n == 32)) {
        // One contiguous interleaved run of a power of two up to 32: the unrolled radix-2 kernels,
        // with their tables, instead of butterflies whose twiddles are worked out per call. The
        // inverse is the forward transform with real and imaginary parts exchanged.
        if (stride > 0)
            for (int i = 0; i < n; ++i) std::swap(real[2 * i], real[2 * i + 1]);
        fftKernel(real, n);
        if (stride > 0)
            for (int i = 0; i < n; ++i) std::swap(real[2 * i], real[2 * i + 1]);
        return true;
    }
    int factors[kMaxFactors];
    int squares = 0;
    const int count = factorise(n, factors, &squares);
    if (count < 0) return false;
    int squareFree = 1;
    for (int f = 0; f < count; ++f) {
        if (factors[f] > kMaxOddFactor) return false;
        if (f >= squares && f < count - squares) squareFree *= factors[f];
    }
    if (squareFree > kMaxPermutation) return false;
    const double sign = stride > 0 ? 1.0 : -1.0;
    const int step = std::abs(stride);
    const int inner = span / n;  // elements between values of one run
    for (int base = 0; base + span <= total; base += span)
        for (int off = 0; off < inner; ++off) {
            const long first = static_cast<long>(base + off) * step;
            transformRun(Strided{real + first, imag + first, step * inner}, n, factors, count, sign);
        }
    return true;
}

void fftInterleaved(float* data, int n, int sign) { (void)fftMixedRadix(data, data + 1, n, n, n, 2 * sign); }
