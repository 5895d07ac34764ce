#include "codecs/aac/SbrQmf.h"

#include "codecs/aac/SbrTables.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

// An in-place complex FFT of 64 or 128 points in the positive (inverse) direction, unscaled:
// Z[n] = sum over k of z[k] e^(2 pi i n k / N).
struct QmfFft {
    int points = 0;
    std::vector<int> bitReverse;
    std::vector<float> rootCos, rootSin;  // e^(2 pi i j / N), j < N / 2

    explicit QmfFft(int n) : points(n), bitReverse(n), rootCos(n / 2), rootSin(n / 2) {
        int bits = 0;
        while ((1 << bits) < n) ++bits;
        for (int i = 0; i < n; ++i) {
            int r = 0;
            for (int b = 0; b < bits; ++b) r |= ((i >> b) & 1) << (bits - 1 - b);
            bitReverse[i] = r;
        }
        for (int j = 0; j < n / 2; ++j) {
            rootCos[j] = static_cast<float>(std::cos(2 * kPi * j / n));
            rootSin[j] = static_cast<float>(std::sin(2 * kPi * j / n));
        }
    }

    void run(float* re, float* im) const {
        for (int i = 0; i < points; ++i) {
            const int j = bitReverse[i];
            if (j > i) {
                std::swap(re[i], re[j]);
                std::swap(im[i], im[j]);
            }
        }
        for (int half = 1; half < points; half *= 2) {
            const int stride = points / (2 * half);
            for (int start = 0; start < points; start += 2 * half) {
                for (int j = 0; j < half; ++j) {
                    const float wr = rootCos[j * stride], wi = rootSin[j * stride];
                    const int a = start + j, b = a + half;
                    const float tr = re[b] * wr - im[b] * wi, ti = re[b] * wi + im[b] * wr;
                    re[b] = re[a] - tr;
                    im[b] = im[a] - ti;
                    re[a] += tr;
                    im[a] += ti;
                }
            }
        }
    }
};

// The modulations as twiddles around the FFTs. Analysis: X[k] = e^(-i pi (k + 1/2) / 128) *
// FFT64(u[n] e^(i pi n / 64))[k]. Synthesis of g bands: v[n] = Re(e^(i pi n / 2g) *
// FFT2g(X[k] e^(-i pi (4g - 1)(k + 1/2) / 2g))[n]).
struct QmfTables {
    QmfFft fft64{64}, fft128{128};
    float anPreCos[64], anPreSin[64], anPostCos[32], anPostSin[32];
    float syn64PreCos[64], syn64PreSin[64], syn64PostCos[128], syn64PostSin[128];
    float syn32PreCos[32], syn32PreSin[32], syn32PostCos[64], syn32PostSin[64];
};

const QmfTables& qmfTables() {
    static QmfTables t;
    static std::once_flag once;
    std::call_once(once, [] {
        for (int n = 0; n < 64; ++n) {
            t.anPreCos[n] = static_cast<float>(std::cos(kPi * n / 64));
            t.anPreSin[n] = static_cast<float>(std::sin(kPi * n / 64));
        }
        for (int k = 0; k < 32; ++k) {
            t.anPostCos[k] = static_cast<float>(std::cos(-kPi * (k + 0.5) / 128));
            t.anPostSin[k] = static_cast<float>(std::sin(-kPi * (k + 0.5) / 128));
        }
        for (int k = 0; k < 64; ++k) {
            t.syn64PreCos[k] = static_cast<float>(std::cos(-kPi * 255 * (k + 0.5) / 128));
            t.syn64PreSin[k] = static_cast<float>(std::sin(-kPi * 255 * (k + 0.5) / 128));
        }
        for (int n = 0; n < 128; ++n) {
            t.syn64PostCos[n] = static_cast<float>(std::cos(kPi * n / 128));
            t.syn64PostSin[n] = static_cast<float>(std::sin(kPi * n / 128));
        }
        for (int k = 0; k < 32; ++k) {
            t.syn32PreCos[k] = static_cast<float>(std::cos(-kPi * 127 * (k + 0.5) / 64));
            t.syn32PreSin[k] = static_cast<float>(std::sin(-kPi * 127 * (k + 0.5) / 64));
        }
        for (int n = 0; n < 64; ++n) {
            t.syn32PostCos[n] = static_cast<float>(std::cos(kPi * n / 64));
            t.syn32PostSin[n] = static_cast<float>(std::sin(kPi * n / 64));
        }
    });
    return t;
}

}  // namespace

void initQmfAnalysisBank(QmfAnalysisBank& bank, int kx) {
    bank = QmfAnalysisBank{};
    bank.kx = std::clamp(kx, 0, 32);
    qmfTables();
}

void initQmfSynthesisBank(QmfSynthesisBank& bank, bool downsampled, int usedBands) {
    bank = QmfSynthesisBank{};
    bank.bands = downsampled ? 32 : 64;
    bank.usedBands = std::clamp(usedBands, 0, bank.bands);
    qmfTables();
}

void qmfAnalysis(const float* input, float (*re)[64], float (*im)[64], QmfAnalysisBank& bank, int slots) {
    const QmfTables& t = qmfTables();
    float* x = bank.history;
    for (int s = 0; s < slots; ++s) {
        std::memmove(x, x + 32, 288 * sizeof(float));
        std::memcpy(x + 288, input + 32 * s, 32 * sizeof(float));
        // x[319 - n] is the textbook x(n), newest first.
        float u[64];
        for (int n = 0; n < 64; ++n) {
            float sum = 0.0f;
            for (int j = 0; j < 5; ++j) sum += x[319 - (n + 64 * j)] * kSbrQmfWindow[2 * (n + 64 * j)];
            u[n] = sum;
        }
        float zr[64], zi[64];
        for (int n = 0; n < 64; ++n) {
            zr[n] = u[n] * t.anPreCos[n];
            zi[n] = u[n] * t.anPreSin[n];
        }
        t.fft64.run(zr, zi);
        for (int k = 0; k < 64; ++k) {
            float r = 0.0f, i = 0.0f;
            if (k < bank.kx) {
                r = zr[k] * t.anPostCos[k] - zi[k] * t.anPostSin[k];
                i = zr[k] * t.anPostSin[k] + zi[k] * t.anPostCos[k];
            }
            re[s][k] = r;
            im[s][k] = i;
        }
    }
}

void qmfSynthesis(const float (*re)[64], const float (*im)[64], float* output, QmfSynthesisBank& bank, int slots) {
    const QmfTables& t = qmfTables();
    const int g = bank.bands;  // outputs per slot
    const int vLength = 20 * g;
    float* v = bank.v;
    // Twice the textbook 1/64, as the analysis leaves out its factor 2.
    const float scale = 1.0f / 32.0f;
    for (int s = 0; s < slots; ++s) {
        std::memmove(v + 2 * g, v, (vLength - 2 * g) * sizeof(float));
        const float* preCos = g == 64 ? t.syn64PreCos : t.syn32PreCos;
        const float* preSin = g == 64 ? t.syn64PreSin : t.syn32PreSin;
        const float* postCos = g == 64 ? t.syn64PostCos : t.syn32PostCos;
        const float* postSin = g == 64 ? t.syn64PostSin : t.syn32PostSin;
        float zr[128] = {}, zi[128] = {};
        for (int k = 0; k < bank.usedBands; ++k) {
            zr[k] = re[s][k] * preCos[k] - im[s][k] * preSin[k];
            zi[k] = re[s][k] * preSin[k] + im[s][k] * preCos[k];
        }
        (g == 64 ? t.fft128 : t.fft64).run(zr, zi);
        for (int n = 0; n < 2 * g; ++n) v[n] = (zr[n] * postCos[n] - zi[n] * postSin[n]) * scale;
        const int step = 64 / g;  // window stride: every coefficient for 64 bands, every second for 32
        for (int k = 0; k < g; ++k) {
            float sum = 0.0f;
            for (int n = 0; n < 5; ++n) {
                sum += v[4 * g * n + k] * kSbrQmfWindow[step * (2 * g * n + k)];
                sum += v[4 * g * n + 3 * g + k] * kSbrQmfWindow[step * (2 * g * n + g + k)];
            }
            output[s * g + k] = sum;
        }
    }
}
