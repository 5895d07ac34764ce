#include "codecs/aac/AacImdct.h"

#include <cmath>
#include <mutex>
#include <utility>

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
    int rootOffset = 1 + 2;  // stages of sizes 2 and 4 are done
    for (int size = 8; size <= n; size <<= 1) {
        const int half = size >> 1;
        const float* wc = m_t.rootCos.data() + rootOffset;
        const float* ws = m_t.rootSin.data() + rootOffset;
        for (int start = 0; start < n; start += size) {
            // The halves do not overlap, which lets the loop run four or eight lanes at a time.
            float* __restrict ar = re + start;
            float* __restrict ai = im + start;
            float* __restrict br = ar + half;
            float* __restrict bi = ai + half;
            for (int j = 0; j < half; ++j) {
                const float tr = br[j] * wc[j] - bi[j] * ws[j];
                const float ti = br[j] * ws[j] + bi[j] * wc[j];
                br[j] = ar[j] - tr;
                bi[j] = ai[j] - ti;
                ar[j] += tr;
                ai[j] += ti;
            }
        }
        rootOffset += half;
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
