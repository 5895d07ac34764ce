#include "codecs/aac/AacImdct.h"

#include <cmath>
#include <mutex>
#include <utility>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace {

void buildTables(int n, std::vector<float>* t[6], std::vector<int>& bitReverse) {
    const int m = n / 2;  // coefficients
    const int points = n / 4;
    const double pi = std::acos(-1.0);
    // The 2/N scale is folded into the post-twiddle.
    const double scale = 2.0 / n;
    for (int k = 0; k < points; ++k) {
        const double a = -pi * (4 * k + 1) / (4.0 * m);
        t[0]->push_back(static_cast<float>(std::cos(a)));
        t[1]->push_back(static_cast<float>(std::sin(a)));
        const double b = -pi * k / m;
        t[2]->push_back(static_cast<float>(scale * std::cos(b)));
        t[3]->push_back(static_cast<float>(scale * std::sin(b)));
    }
    for (int size = 2; size <= points; size <<= 1) {
        for (int j = 0; j < size / 2; ++j) {
            const double a = -2 * pi * j / size;
            t[4]->push_back(static_cast<float>(std::cos(a)));
            t[5]->push_back(static_cast<float>(std::sin(a)));
        }
    }
    int bits = 0;
    while ((1 << bits) < points) ++bits;
    bitReverse.resize(points);
    for (int i = 0; i < points; ++i) {
        int r = 0;
        for (int b = 0; b < bits; ++b)
            if (i & (1 << b)) r |= 1 << (bits - 1 - b);
        bitReverse[i] = r;
    }
}

}  // namespace

const AacFilterbankSetup::Tables& AacFilterbankSetup::tablesFor(int n) {
    static Tables longTables, shortTables;
    static std::once_flag once;
    std::call_once(once, [] {
        for (auto [size, t] : {std::pair{2048, &longTables}, std::pair{256, &shortTables}}) {
            std::vector<float>* v[6] = {&t->preCos, &t->preSin, &t->postCos, &t->postSin, &t->rootCos, &t->rootSin};
            buildTables(size, v, t->bitReverse);
        }
    });
    return n == 2048 ? longTables : shortTables;
}

AacFilterbankSetup::AacFilterbankSetup(int n) : m_n(n == 2048 ? 2048 : 256), m_points(m_n / 4), m_t(tablesFor(m_n)) {
    m_re.resize(m_points);
    m_im.resize(m_points);
}

void AacFilterbankSetup::fft() {
    const int n = m_points;
    float* re = m_re.data();
    float* im = m_im.data();
    // The first two stages need no multiplications.
    for (int i = 0; i < n; i += 4) {
        const float a0r = re[i] + re[i + 1], a0i = im[i] + im[i + 1];
        const float a1r = re[i] - re[i + 1], a1i = im[i] - im[i + 1];
        const float b0r = re[i + 2] + re[i + 3], b0i = im[i + 2] + im[i + 3];
        const float b1r = re[i + 2] - re[i + 3], b1i = im[i + 2] - im[i + 3];
        re[i] = a0r + b0r;
        im[i] = a0i + b0i;
        re[i + 2] = a0r - b0r;
        im[i + 2] = a0i - b0i;
        // b1 times -i
        re[i + 1] = a1r + b1i;
        im[i + 1] = a1i - b1r;
        re[i + 3] = a1r - b1i;
        im[i + 3] = a1i + b1r;
    }
    // Then two radix-2 stages at a time (sizes s and 2s in one pass), and a last single stage when
    // their count is odd. Stage twiddles lie one stage after the other, s/2 values for size s.
    int rootOffset = 1 + 2;  // stages of sizes 2 and 4 are done
    int size = 8;
    for (; 2 * size <= n; size <<= 2) {
        const int h = size >> 1;
        const float* w1c = m_t.rootCos.data() + rootOffset;
        const float* w1s = m_t.rootSin.data() + rootOffset;
        const float* w2c = w1c + h;
        const float* w2s = w1s + h;
        for (int start = 0; start < n; start += 4 * h) {
            float* __restrict r0 = re + start;
            float* __restrict i0 = im + start;
            float* __restrict r1 = r0 + h;
            float* __restrict i1 = i0 + h;
            float* __restrict r2 = r0 + 2 * h;
            float* __restrict i2 = i0 + 2 * h;
            float* __restrict r3 = r0 + 3 * h;
            float* __restrict i3 = i0 + 3 * h;
#if defined(__SSE__)
            // Four butterflies per vector: the same products and sums as the scalar loop.
            for (int j = 0; j < h; j += 4) {
                const __m128 c1 = _mm_loadu_ps(w1c + j), s1 = _mm_loadu_ps(w1s + j);
                const __m128 c2 = _mm_loadu_ps(w2c + j), s2 = _mm_loadu_ps(w2s + j);
                const __m128 vr0 = _mm_loadu_ps(r0 + j), vi0 = _mm_loadu_ps(i0 + j);
                const __m128 vr1 = _mm_loadu_ps(r1 + j), vi1 = _mm_loadu_ps(i1 + j);
                const __m128 vr2 = _mm_loadu_ps(r2 + j), vi2 = _mm_loadu_ps(i2 + j);
                const __m128 vr3 = _mm_loadu_ps(r3 + j), vi3 = _mm_loadu_ps(i3 + j);
                __m128 tr = _mm_sub_ps(_mm_mul_ps(vr1, c1), _mm_mul_ps(vi1, s1));
                __m128 ti = _mm_add_ps(_mm_mul_ps(vr1, s1), _mm_mul_ps(vi1, c1));
                const __m128 b0r = _mm_add_ps(vr0, tr), b0i = _mm_add_ps(vi0, ti);
                const __m128 b1r = _mm_sub_ps(vr0, tr), b1i = _mm_sub_ps(vi0, ti);
                tr = _mm_sub_ps(_mm_mul_ps(vr3, c1), _mm_mul_ps(vi3, s1));
                ti = _mm_add_ps(_mm_mul_ps(vr3, s1), _mm_mul_ps(vi3, c1));
                const __m128 b2r = _mm_add_ps(vr2, tr), b2i = _mm_add_ps(vi2, ti);
                const __m128 b3r = _mm_sub_ps(vr2, tr), b3i = _mm_sub_ps(vi2, ti);
                tr = _mm_sub_ps(_mm_mul_ps(b2r, c2), _mm_mul_ps(b2i, s2));
                ti = _mm_add_ps(_mm_mul_ps(b2r, s2), _mm_mul_ps(b2i, c2));
                _mm_storeu_ps(r0 + j, _mm_add_ps(b0r, tr));
                _mm_storeu_ps(i0 + j, _mm_add_ps(b0i, ti));
                _mm_storeu_ps(r2 + j, _mm_sub_ps(b0r, tr));
                _mm_storeu_ps(i2 + j, _mm_sub_ps(b0i, ti));
                const __m128 ur = _mm_sub_ps(_mm_mul_ps(b3r, c2), _mm_mul_ps(b3i, s2));
                const __m128 ui = _mm_add_ps(_mm_mul_ps(b3r, s2), _mm_mul_ps(b3i, c2));
                _mm_storeu_ps(r1 + j, _mm_add_ps(b1r, ui));
                _mm_storeu_ps(i1 + j, _mm_sub_ps(b1i, ur));
                _mm_storeu_ps(r3 + j, _mm_sub_ps(b1r, ui));
                _mm_storeu_ps(i3 + j, _mm_add_ps(b1i, ur));
            }
#else
            for (int j = 0; j < h; ++j) {
                float tr = r1[j] * w1c[j] - i1[j] * w1s[j];
                float ti = r1[j] * w1s[j] + i1[j] * w1c[j];
                const float b0r = r0[j] + tr, b0i = i0[j] + ti;
                const float b1r = r0[j] - tr, b1i = i0[j] - ti;
                tr = r3[j] * w1c[j] - i3[j] * w1s[j];
                ti = r3[j] * w1s[j] + i3[j] * w1c[j];
                const float b2r = r2[j] + tr, b2i = i2[j] + ti;
                const float b3r = r2[j] - tr, b3i = i2[j] - ti;
                tr = b2r * w2c[j] - b2i * w2s[j];
                ti = b2r * w2s[j] + b2i * w2c[j];
                r0[j] = b0r + tr;
                i0[j] = b0i + ti;
                r2[j] = b0r - tr;
                i2[j] = b0i - ti;
                // The second pair's twiddle is the first's times -i.
                const float ur = b3r * w2c[j] - b3i * w2s[j];
                const float ui = b3r * w2s[j] + b3i * w2c[j];
                r1[j] = b1r + ui;
                i1[j] = b1i - ur;
                r3[j] = b1r - ui;
                i3[j] = b1i + ur;
            }
#endif
        }
        rootOffset += h + 2 * h;
    }
    if (size <= n) {
        const int half = size >> 1;
        const float* wc = m_t.rootCos.data() + rootOffset;
        const float* ws = m_t.rootSin.data() + rootOffset;
        float* __restrict ar = re;
        float* __restrict ai = im;
        float* __restrict br = re + half;
        float* __restrict bi = im + half;
        for (int j = 0; j < half; ++j) {
            const float tr = br[j] * wc[j] - bi[j] * ws[j];
            const float ti = br[j] * ws[j] + bi[j] * wc[j];
            br[j] = ar[j] - tr;
            bi[j] = ai[j] - ti;
            ar[j] += tr;
            ai[j] += ti;
        }
    }
}

void AacFilterbankSetup::inverse(const float* __restrict spectrum, float* __restrict out) {
    const int m = m_n / 2;
    float* re = m_re.data();
    float* im = m_im.data();
    for (int k = 0; k < m_points; ++k) {
        const float xr = spectrum[2 * k];
        const float xi = spectrum[m - 1 - 2 * k];
        const int r = m_t.bitReverse[k];
        re[r] = xr * m_t.preCos[k] - xi * m_t.preSin[k];
        im[r] = xr * m_t.preSin[k] + xi * m_t.preCos[k];
    }
    fft();
    // Post-twiddle into the DCT-IV values u[2k] and u[M-1-2k], each unfolded at once into the
    // 2M-sample output by the transform's symmetries: u[j] lands at 3M/2-1-j negated, and at j-M/2
    // (j >= M/2) or negated at 3M/2+j (j < M/2).
    const float* __restrict pr = re;
    const float* __restrict pi = im;
    const int q = m / 2;
    // In the first half of k, 2k lies below M/2 and M-1-2k above it; in the second the reverse.
    const int half = m_points / 2;
    for (int k = 0; k < half; ++k) {
        const float even = pr[k] * m_t.postCos[k] - pi[k] * m_t.postSin[k];
        const float odd = -(pr[k] * m_t.postSin[k] + pi[k] * m_t.postCos[k]);
        const int j = 2 * k, jo = m - 1 - 2 * k;
        out[3 * q - 1 - j] = -even;
        out[3 * q + j] = -even;
        out[3 * q - 1 - jo] = -odd;
        out[jo - q] = odd;
    }
    for (int k = half; k < m_points; ++k) {
        const float even = pr[k] * m_t.postCos[k] - pi[k] * m_t.postSin[k];
        const float odd = -(pr[k] * m_t.postSin[k] + pi[k] * m_t.postCos[k]);
        const int j = 2 * k, jo = m - 1 - 2 * k;
        out[3 * q - 1 - j] = -even;
        out[j - q] = even;
        out[3 * q - 1 - jo] = -odd;
        out[3 * q + jo] = -odd;
    }
}

int AacImdct(const float* spectrum, AacFilterbankSetup* setup, float* out, bool eightShort) {
    if (!spectrum || !setup || !out) return -1;
    if (!eightShort) {
        setup->inverse(spectrum, out);
        return 0;
    }
    for (int w = 0; w < 8; ++w) setup->inverse(spectrum + w * 128, out + w * 256);
    return 0;
}
