#include "codecs/aac/SbrQmf.h"

#include "codecs/aac/SbrTables.h"
#include "codecs/aac/SbrTransforms.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Both modulations are a DCT-IV and a DST-IV of the bank's size. The analysis folds its 64 window
// sums into a difference for the cosine and a sum for the sine transform, then rotates each band
// by e^(-i 3 pi (2k + 1) / 256) to reach the textbook phase; the synthesis needs no rotation.
struct QmfTables {
    DctTwiddles dct32, dct64;
    float anRotCos[32], anRotSin[32];
};

const QmfTables& qmfTables() {
    static QmfTables t;
    static std::once_flag once;
    std::call_once(once, [] {
        t.dct32 = dctTwiddles(32);
        t.dct64 = dctTwiddles(64);
        for (int k = 0; k < 32; ++k) {
            t.anRotCos[k] = static_cast<float>(std::cos(3 * (2 * k + 1) * kPi / 256));
            t.anRotSin[k] = static_cast<float>(std::sin(3 * (2 * k + 1) * kPi / 256));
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

void qmfAnalysis(const float* input, float (*re)[64], float (*im)[64], QmfAnalysisBank& bank, int slots,
                 bool lowPower) {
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
        if (lowPower) {
            // The real bank's kernel cos(pi (k + 1/2)(n - 48) / 32) is even about n = 48 and vanishes
            // at n = 16: folded about those points the 64 sums become one DCT-III.
            float f[32];
            f[0] = u[48];
            for (int k = 1; k < 16; ++k) f[k] = u[48 - k] + u[48 + k];
            for (int k = 0; k < 16; ++k) f[16 + k] = u[32 - k] - u[k];
            dctIII(f, 32);
            for (int k = 0; k < 64; ++k) re[s][k] = k < bank.kx ? f[k] : 0.0f;
            continue;
        }
        float a[32], b[32];
        for (int k = 0; k < 32; ++k) {
            a[k] = u[k] - u[63 - k];
            b[k] = u[k] + u[63 - k];
        }
        dctIVWith(a, t.dct32);
        dstIVWith(b, t.dct32);
        for (int k = 0; k < 64; ++k) {
            float r = 0.0f, i = 0.0f;
            if (k < bank.kx) {
                r = t.anRotCos[k] * a[k] + t.anRotSin[k] * b[k];
                i = t.anRotCos[k] * b[k] - t.anRotSin[k] * a[k];
            }
            re[s][k] = r;
            im[s][k] = i;
        }
    }
}

void qmfSynthesis(const float (*re)[64], const float (*im)[64], float* output, QmfSynthesisBank& bank, int slots,
                  bool lowPower) {
    const QmfTables& t = qmfTables();
    const int g = bank.bands;  // outputs per slot
    const int vLength = 20 * g;
    float* v = bank.v;
    // Twice the textbook 1/64, as the analysis leaves out its factor 2.
    const float scale = 1.0f / 32.0f;
    for (int s = 0; s < slots; ++s) {
        std::memmove(v + 2 * g, v, (vLength - 2 * g) * sizeof(float));
        if (lowPower) {
            // v(n) = sum_k X(k) cos(pi (k + 1/2)(n - g/2) / g): a DCT-II gives n = g/2 .. 3g/2 - 1,
            // the kernel's symmetries the rest (even about g/2, odd about 3g/2). Twice the complex
            // bank's scale, as a real row carries the whole band.
            float x[64] = {};
            for (int k = 0; k < bank.usedBands; ++k) x[k] = re[s][k];
            dctII(x, g);
            const float realScale = 2.0f * scale;
            const int h = g / 2;
            for (int m = 0; m < g; ++m) v[h + m] = x[m] * realScale;
            for (int n = 0; n < h; ++n) v[n] = x[h - n] * realScale;
            v[3 * h] = 0.0f;
            for (int j = 1; j < h; ++j) v[3 * h + j] = -v[3 * h - j];
        } else {
            // The bands negated and cut at the used ones; v[k] = r - i and v[2g - 1 - k] = -(r + i) of
            // their cosine and sine transforms is the textbook modulation.
            float r[64] = {}, i[64] = {};
            for (int k = 0; k < bank.usedBands; ++k) {
                r[k] = -re[s][k];
                i[k] = -im[s][k];
            }
            const DctTwiddles& dct = g == 64 ? t.dct64 : t.dct32;
            dctIVWith(r, dct);
            dstIVWith(i, dct);
            for (int k = 0; k < g; ++k) {
                v[k] = (r[k] - i[k]) * scale;
                v[2 * g - 1 - k] = -(r[k] + i[k]) * scale;
            }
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
