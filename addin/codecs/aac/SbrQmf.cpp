#include "codecs/aac/SbrQmf.h"

#include "codecs/aac/SbrTables.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace {

// Modulation tables, computed once: analysis exp(iπ(k+½)(2n−½)/64), synthesis exp(iπ(k+½)(2n−255)/128)
// for 64 bands and exp(iπ(k+½)(2n−127)/64) for 32 bands.
struct QmfTables {
    float anCos[32][64], anSin[32][64];
    float syn64Cos[64][128], syn64Sin[64][128];
    float syn32Cos[32][64], syn32Sin[32][64];
};

const QmfTables& qmfTables() {
    static QmfTables t;
    static std::once_flag once;
    std::call_once(once, [] {
        const double pi = 3.14159265358979323846;
        for (int k = 0; k < 32; ++k)
            for (int n = 0; n < 64; ++n) {
                const double a = pi * (k + 0.5) * (2 * n - 0.5) / 64.0;
                t.anCos[k][n] = static_cast<float>(std::cos(a));
                t.anSin[k][n] = static_cast<float>(std::sin(a));
                const double s = pi * (k + 0.5) * (2 * n - 127.0) / 64.0;
                t.syn32Cos[k][n] = static_cast<float>(std::cos(s));
                t.syn32Sin[k][n] = static_cast<float>(std::sin(s));
            }
        for (int k = 0; k < 64; ++k)
            for (int n = 0; n < 128; ++n) {
                const double a = pi * (k + 0.5) * (2 * n - 255.0) / 128.0;
                t.syn64Cos[k][n] = static_cast<float>(std::cos(a));
                t.syn64Sin[k][n] = static_cast<float>(std::sin(a));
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
        for (int k = 0; k < 64; ++k) {
            float r = 0.0f, i = 0.0f;
            if (k < bank.kx) {
                for (int n = 0; n < 64; ++n) {
                    r += u[n] * t.anCos[k][n];
                    i += u[n] * t.anSin[k][n];
                }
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
        for (int n = 0; n < 2 * g; ++n) {
            float sum = 0.0f;
            for (int k = 0; k < bank.usedBands; ++k) {
                const float c = g == 64 ? t.syn64Cos[k][n] : t.syn32Cos[k][n];
                const float sn = g == 64 ? t.syn64Sin[k][n] : t.syn32Sin[k][n];
                sum += re[s][k] * c - im[s][k] * sn;
            }
            v[n] = sum * scale;
        }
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
