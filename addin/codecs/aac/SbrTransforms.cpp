#include "codecs/aac/SbrTransforms.h"

#include <cmath>
#include <mutex>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr float kSqrtHalf = 0.70710677f;
constexpr int kSizes = 5;  // N = 4 << index

struct TwiddleStore {
    float preCos[kSizes][32];
    float preSin[kSizes][32];
    float post[kSizes][33];
    // e^(-2 pi i j / 32), j < 16: the FFT kernels read every (32 / P)th entry.
    float rootCos[16];
    float rootSin[16];
    int bitReverse[6][32];  // per log2(P)
    // The twiddles of the stages of half-length 4, 8 and 16 as (re, im) pairs for two-wide
    // butterflies: cos repeated, and sin with the sign that the swapped (im, re) product needs.
    float pairCos[3][32];
    float pairSin[3][32];
};

const TwiddleStore& store() {
    static TwiddleStore s;
    static std::once_flag once;
    std::call_once(once, [] {
        for (int i = 0; i < kSizes; ++i) {
            const int n = 4 << i;
            for (int m = 0; m < n / 2; ++m) {
                s.preCos[i][m] = static_cast<float>(std::cos((4 * m + 1) * kPi / (4 * n)));
                s.preSin[i][m] = static_cast<float>(std::sin((4 * m + 1) * kPi / (4 * n)));
            }
            for (int m = 0; m <= n / 2; ++m) s.post[i][m] = static_cast<float>(std::sin(m * kPi / n));
        }
        for (int j = 0; j < 16; ++j) {
            s.rootCos[j] = static_cast<float>(std::cos(2 * kPi * j / 32));
            s.rootSin[j] = static_cast<float>(-std::sin(2 * kPi * j / 32));
        }
        for (int level = 0; level < 3; ++level) {
            const int half = 4 << level, stride = 16 / half;
            for (int j = 0; j < half; ++j) {
                s.pairCos[level][2 * j] = s.pairCos[level][2 * j + 1] = s.rootCos[j * stride];
                s.pairSin[level][2 * j] = -s.rootSin[j * stride];
                s.pairSin[level][2 * j + 1] = s.rootSin[j * stride];
            }
        }
        for (int bits = 0; bits < 6; ++bits)
            for (int i = 0; i < (1 << bits); ++i) {
                int r = 0;
                for (int b = 0; b < bits; ++b) r |= ((i >> b) & 1) << (bits - 1 - b);
                s.bitReverse[bits][i] = r;
            }
    });
    return s;
}

int log2Of(int n) {
    int bits = 0;
    while ((1 << bits) < n) ++bits;
    return (1 << bits) == n ? bits : -1;
}

}  // namespace

DctTwiddles dctTwiddles(int n) {
    const int bits = log2Of(n);
    if (bits < 2 || bits > 6) return {};
    const TwiddleStore& s = store();
    return DctTwiddles{n, s.preCos[bits - 2], s.preSin[bits - 2], s.post[bits - 2]};
}

namespace {

// The butterflies of a P-point radix-2 transform on data already in bit-reversed order: the first
// two stages as written-out radix-4 butterflies, then one pass per stage over its twiddles.
template <int P>
void fftStages(float* data) {
    const TwiddleStore& s = store();
    for (int b = 0; b < P; b += 4) {
        float* x = data + 2 * b;
        const float ar = x[0] + x[2], ai = x[1] + x[3], br = x[0] - x[2], bi = x[1] - x[3];
        const float cr = x[4] + x[6], ci = x[5] + x[7], dr = x[4] - x[6], di = x[5] - x[7];
        x[0] = ar + cr;
        x[1] = ai + ci;
        x[4] = ar - cr;
        x[5] = ai - ci;
        // (d) times -i
        x[2] = br + di;
        x[3] = bi - dr;
        x[6] = br - di;
        x[7] = bi + dr;
    }
    for (int half = 4; half < P; half *= 2) {
#if defined(__SSE__)
        // Two butterflies at a time on (re, im, re, im) vectors; the same products and sums as
        // below.
        const float* wr = s.pairCos[half == 4 ? 0 : (half == 8 ? 1 : 2)];
        const float* wi = s.pairSin[half == 4 ? 0 : (half == 8 ? 1 : 2)];
        for (int start = 0; start < P; start += 2 * half) {
            for (int j = 0; j < half; j += 2) {
                float* a = data + 2 * (start + j);
                float* c = a + 2 * half;
                const __m128 cv = _mm_loadu_ps(c), av = _mm_loadu_ps(a);
                const __m128 swapped = _mm_shuffle_ps(cv, cv, _MM_SHUFFLE(2, 3, 0, 1));
                const __m128 t =
                    _mm_add_ps(_mm_mul_ps(cv, _mm_loadu_ps(wr + 2 * j)), _mm_mul_ps(swapped, _mm_loadu_ps(wi + 2 * j)));
                _mm_storeu_ps(c, _mm_sub_ps(av, t));
                _mm_storeu_ps(a, _mm_add_ps(av, t));
            }
        }
#else
        const int stride = 16 / half;
        for (int start = 0; start < P; start += 2 * half) {
            for (int j = 0; j < half; ++j) {
                const float wr = s.rootCos[j * stride], wi = s.rootSin[j * stride];
                float* a = data + 2 * (start + j);
                float* c = a + 2 * half;
                const float tr = c[0] * wr - c[1] * wi, ti = c[0] * wi + c[1] * wr;
                c[0] = a[0] - tr;
                c[1] = a[1] - ti;
                a[0] += tr;
                a[1] += ti;
            }
        }
#endif
    }
}

void fftStagesOf(float* data, int points) {
    switch (points) {
    case 4: fftStages<4>(data); break;
    case 8: fftStages<8>(data); break;
    case 16: fftStages<16>(data); break;
    case 32: fftStages<32>(data); break;
    default: break;
    }
}

}  // namespace

void fftKernel(float* data, int points) {
    const int bits = log2Of(points);
    if (bits < 2 || bits > 5) return;
    const TwiddleStore& s = store();
    for (int i = 0; i < points; ++i) {
        const int j = s.bitReverse[bits][i];
        if (j > i) {
            const float r = data[2 * i], im = data[2 * i + 1];
            data[2 * i] = data[2 * j];
            data[2 * i + 1] = data[2 * j + 1];
            data[2 * j] = r;
            data[2 * j + 1] = im;
        }
    }
    fftStagesOf(data, points);
}

namespace {

template <int N>
void dctIVFixed(float* data, const DctTwiddles& t) {
    constexpr int h = N / 2;
    float z[N];
    // Stored at bit-reversed positions, the order the FFT's butterflies start from (2 points:
    // none).
    static const int* const order = store().bitReverse[h == 2 ? 0 : log2Of(h)];
    for (int m = 0; m < h; ++m) {
        const float re = data[2 * m], im = data[N - 1 - 2 * m];
        // times e^(-i pi (4m + 1) / 4N)
        const int p = h == 2 ? m : order[m];
        z[2 * p] = re * t.preCos[m] + im * t.preSin[m];
        z[2 * p + 1] = im * t.preCos[m] - re * t.preSin[m];
    }
    if constexpr (h == 2) {
        const float ar = z[0], ai = z[1];
        z[0] = ar + z[2];
        z[1] = ai + z[3];
        z[2] = ar - z[2];
        z[3] = ai - z[3];
    } else {
        fftStages<h>(z);
    }
    for (int k = 0; k < h; ++k) {
        // times e^(-i pi k / N): cos from the mirrored sine entry
        const float c = t.post[h - k], s = t.post[k];
        const float re = z[2 * k] * c + z[2 * k + 1] * s;
        const float im = z[2 * k + 1] * c - z[2 * k] * s;
        data[2 * k] = re;
        data[N - 1 - 2 * k] = -im;
    }
}

}  // namespace

void qmfDctIV(float* data, const DctTwiddles& t) {
    switch (t.size) {
    case 4: dctIVFixed<4>(data, t); break;
    case 8: dctIVFixed<8>(data, t); break;
    case 16: dctIVFixed<16>(data, t); break;
    case 32: dctIVFixed<32>(data, t); break;
    case 64: dctIVFixed<64>(data, t); break;
    default: break;
    }
}

void qmfDstIV(float* data, const DctTwiddles& t) {
    // sin(pi (n + 1/2)(k + 1/2) / N) = (-1)^k cos(pi (N - 1 - n + 1/2)(k + 1/2) / N): the cosine
    // transform of the reversed input with every odd output negated.
    const int n = t.size;
    for (int i = 0; i < n / 2; ++i) {
        const float v = data[i];
        data[i] = data[n - 1 - i];
        data[n - 1 - i] = v;
    }
    qmfDctIV(data, t);
    for (int k = 1; k < n; k += 2) data[k] = -data[k];
}

void dctIV(float* data, int n) {
    if (n == 2) {
        constexpr float kCos8 = 0.92387953f, kSin8 = 0.38268343f;
        const float x0 = data[0], x1 = data[1];
        data[0] = x0 * kCos8 + x1 * kSin8;
        data[1] = x0 * kSin8 - x1 * kCos8;
        return;
    }
    const DctTwiddles t = dctTwiddles(n);
    if (t.size != 0) qmfDctIV(data, t);
}

void dstIV(float* data, int n) {
    if (n == 2) {
        const float v = data[0];
        data[0] = data[1];
        data[1] = v;
        dctIV(data, 2);
        data[1] = -data[1];
        return;
    }
    const DctTwiddles t = dctTwiddles(n);
    if (t.size != 0) qmfDstIV(data, t);
}

namespace {

// The cosine pair of fixed sizes, recursive over each other and the DCT-IV at compile time, with
// each size's twiddle set looked up once.
template <int N>
void dctIVOf(float* data) {
    if constexpr (N == 2) {
        dctIV(data, 2);
    } else {
        static const DctTwiddles t = dctTwiddles(N);
        qmfDctIV(data, t);
    }
}

template <int N>
void dctIIIOf(float* data) {
    if constexpr (N == 2) {
        const float x0 = data[0], x1 = data[1] * kSqrtHalf;
        data[0] = x0 + x1;
        data[1] = x0 - x1;
    } else {
        constexpr int h = N / 2;
        float even[h], odd[h];
        for (int i = 0; i < h; ++i) {
            even[i] = data[2 * i];
            odd[i] = data[2 * i + 1];
        }
        dctIIIOf<h>(even);
        dctIVOf<h>(odd);
        for (int i = 0; i < h; ++i) {
            data[i] = even[i] + odd[i];
            data[N - 1 - i] = even[i] - odd[i];
        }
    }
}

template <int N>
void dctIIOf(float* data) {
    if constexpr (N == 2) {
        const float x0 = data[0], x1 = data[1];
        data[0] = x0 + x1;
        data[1] = (x0 - x1) * kSqrtHalf;
    } else {
        constexpr int h = N / 2;
        float sum[h], diff[h];
        for (int i = 0; i < h; ++i) {
            sum[i] = data[i] + data[N - 1 - i];
            diff[i] = data[i] - data[N - 1 - i];
        }
        dctIIOf<h>(sum);
        dctIVOf<h>(diff);
        for (int k = 0; k < h; ++k) {
            data[2 * k] = sum[k];
            data[2 * k + 1] = diff[k];
        }
    }
}

}  // namespace

void dctIII(float* data, int n) {
    switch (n) {
    case 2: dctIIIOf<2>(data); break;
    case 4: dctIIIOf<4>(data); break;
    case 8: dctIIIOf<8>(data); break;
    case 16: dctIIIOf<16>(data); break;
    case 32: dctIIIOf<32>(data); break;
    case 64: dctIIIOf<64>(data); break;
    default: break;
    }
}

void dctII(float* data, int n) {
    switch (n) {
    case 2: dctIIOf<2>(data); break;
    case 4: dctIIOf<4>(data); break;
    case 8: dctIIOf<8>(data); break;
    case 16: dctIIOf<16>(data); break;
    case 32: dctIIOf<32>(data); break;
    case 64: dctIIOf<64>(data); break;
    default: break;
    }
}
