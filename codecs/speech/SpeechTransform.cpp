#include "codecs/speech/SpeechTransform.h"

#include <cmath>
#include <complex>
#include <numbers>

namespace {

constexpr int kN = 128;
constexpr int kHalf = 64;
constexpr int kLog2Half = 6;
constexpr double kScale = 1.0 / 8.0;

struct Tables {
    float window[kN];
    std::complex<float> preTwiddle[kHalf];
    std::complex<float> postTwiddle[kHalf];  // with the 1/8 folded in
    std::complex<float> roots[kHalf / 2];
    int reversed[kHalf];

    Tables() {
        const double pi = std::numbers::pi;
        for (int n = 0; n < kN; ++n) window[n] = static_cast<float>(std::sin((2 * n + 1) * pi / 512.0));
        for (int m = 0; m < kHalf; ++m) {
            const double pre = -pi * (4 * m + 1) / 512.0;
            const double post = -pi * m / kN;
            preTwiddle[m] = {static_cast<float>(std::cos(pre)), static_cast<float>(std::sin(pre))};
            postTwiddle[m] = {static_cast<float>(kScale * std::cos(post)), static_cast<float>(kScale * std::sin(post))};
            int r = 0;
            for (int b = 0; b < kLog2Half; ++b) r |= ((m >> b) & 1) << (kLog2Half - 1 - b);
            reversed[m] = r;
        }
        for (int k = 0; k < kHalf / 2; ++k) {
            const double angle = -2.0 * pi * k / kHalf;
            roots[k] = {static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle))};
        }
    }
};

const Tables& tables() {
    static const Tables t;
    return t;
}

}  // namespace

void speechDct4(const float* in, float* out) {
    const Tables& t = tables();
    std::complex<float> z[kHalf];
    for (int m = 0; m < kHalf; ++m)
        z[t.reversed[m]] = std::complex<float>(in[2 * m], in[kN - 1 - 2 * m]) * t.preTwiddle[m];
    for (int size = 2; size <= kHalf; size <<= 1) {
        const int step = kHalf / size;
        for (int start = 0; start < kHalf; start += size)
            for (int k = 0; k < size / 2; ++k) {
                const std::complex<float> odd = z[start + k + size / 2] * t.roots[k * step];
                z[start + k + size / 2] = z[start + k] - odd;
                z[start + k] += odd;
            }
    }
    for (int m = 0; m < kHalf; ++m) {
        const std::complex<float> y = z[m] * t.postTwiddle[m];
        out[2 * m] = y.real();
        out[kN - 1 - 2 * m] = -y.imag();
    }
}

void speechForwardTransform(const float* x, float* state, float* coefficients) {
    const float* w = tables().window;
    float t[kN];
    for (int j = 0; j < 32; ++j) {
        t[63 - j] = -(x[127 - j] * w[j] + x[j] * w[127 - j]);
        t[64 + j] = state[j];
        state[j] = x[j] * w[j] - x[127 - j] * w[127 - j];
        t[j] = -(x[63 - j] * w[64 + j] + x[64 + j] * w[63 - j]);
        t[127 - j] = state[63 - j];
        state[63 - j] = x[63 - j] * w[63 - j] - x[64 + j] * w[64 + j];
    }
    speechDct4(t, coefficients);
}

void speechInverseTransform(const float* coefficients, float* state, float* out) {
    const float* w = tables().window;
    float x[kN];
    speechDct4(coefficients, x);
    for (int j = 0; j < 32; ++j) {
        out[j] = state[j] * w[127 - j] + x[64 + j] * w[j];
        out[127 - j] = state[j] * w[j] - x[64 + j] * w[127 - j];
        out[63 - j] = state[63 - j] * w[64 + j] + x[127 - j] * w[63 - j];
        out[64 + j] = state[63 - j] * w[63 - j] - x[127 - j] * w[64 + j];
        state[j] = -x[63 - j];
        state[63 - j] = -x[j];
    }
}
