#include "codecs/aac/AacImdct.h"

#include <cmath>

AacFilterbankSetup::AacFilterbankSetup(int n) : m_n(n), m_points(n / 4) {
    const int m = n / 2;  // coefficients
    const double pi = std::acos(-1.0);
    m_preTwiddle.resize(m_points);
    m_postTwiddle.resize(m_points);
    // The 2/N scale is folded into the post-twiddle.
    const double scale = 2.0 / n;
    for (int k = 0; k < m_points; ++k) {
        const double a = -pi * (4 * k + 1) / (4.0 * m);
        m_preTwiddle[k] = {static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a))};
        const double b = -pi * k / m;
        m_postTwiddle[k] = {static_cast<float>(scale * std::cos(b)), static_cast<float>(scale * std::sin(b))};
    }
    m_roots.resize(m_points / 2);
    for (int k = 0; k < m_points / 2; ++k) {
        const double a = -2 * pi * k / m_points;
        m_roots[k] = {static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a))};
    }
    int bits = 0;
    while ((1 << bits) < m_points) ++bits;
    m_bitReverse.resize(m_points);
    for (int i = 0; i < m_points; ++i) {
        int r = 0;
        for (int b = 0; b < bits; ++b)
            if (i & (1 << b)) r |= 1 << (bits - 1 - b);
        m_bitReverse[i] = r;
    }
    m_work.resize(m_points);
    m_dct.resize(m);
}

void AacFilterbankSetup::fft(std::complex<float>* data) const {
    const int n = m_points;
    for (int i = 0; i < n; ++i) {
        const int r = m_bitReverse[i];
        if (r > i) std::swap(data[i], data[r]);
    }
    // Radix-2 stages; the first one needs no multiplications.
    for (int i = 0; i < n; i += 2) {
        const std::complex<float> a = data[i], b = data[i + 1];
        data[i] = a + b;
        data[i + 1] = a - b;
    }
    for (int size = 4; size <= n; size <<= 1) {
        const int half = size >> 1;
        const int step = n / size;
        for (int start = 0; start < n; start += size) {
            for (int j = 0; j < half; ++j) {
                const std::complex<float> w = m_roots[j * step];
                const std::complex<float> a = data[start + j];
                const std::complex<float> bw = data[start + j + half];
                const float tr = bw.real() * w.real() - bw.imag() * w.imag();
                const float ti = bw.real() * w.imag() + bw.imag() * w.real();
                data[start + j] = {a.real() + tr, a.imag() + ti};
                data[start + j + half] = {a.real() - tr, a.imag() - ti};
            }
        }
    }
}

void AacFilterbankSetup::inverse(const float* spectrum, float* out) {
    const int m = m_n / 2;
    std::complex<float>* z = m_work.data();
    for (int k = 0; k < m_points; ++k) {
        const float re = spectrum[2 * k];
        const float im = spectrum[m - 1 - 2 * k];
        const std::complex<float> t = m_preTwiddle[k];
        z[k] = {re * t.real() - im * t.imag(), re * t.imag() + im * t.real()};
    }
    fft(z);
    float* u = m_dct.data();
    for (int k = 0; k < m_points; ++k) {
        const std::complex<float> t = m_postTwiddle[k];
        const float re = z[k].real() * t.real() - z[k].imag() * t.imag();
        const float im = z[k].real() * t.imag() + z[k].imag() * t.real();
        u[2 * k] = re;
        u[m - 1 - 2 * k] = -im;
    }
    // Unfold the DCT-IV into the 2M-sample output by its symmetries.
    const int q = m / 2;
    for (int n = 0; n < q; ++n) out[n] = u[n + q];
    for (int n = q; n < 3 * q; ++n) out[n] = -u[3 * q - 1 - n];
    for (int n = 3 * q; n < 2 * m; ++n) out[n] = -u[n - 3 * q];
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
