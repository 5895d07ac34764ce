#include "codecs/aac/SbrQmf.h"

#include "codecs/aac/PsDecoder.h"
#include "codecs/aac/SbrTables.h"
#include "codecs/aac/SbrTransforms.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace {

constexpr double kPi = 3.14159265358979323846;

// Both modulations are a DCT-IV and a DST-IV of the bank's size. The analysis folds its 64 window
// sums into a difference for the cosine and a sum for the sine transform, then rotates each band
// by e^(-i 3 pi (2k + 1) / 256) to reach the textbook phase; the synthesis needs no rotation.
struct QmfTables {
    DctTwiddles dct32, dct64;
    float modCos[32], modSin[32];
    // The analysis window in the order of the history (oldest first): every second coefficient of
    // the standard's window, reversed.
    float analysisWindow[320];
    float window32[320];  // every second coefficient, for the 32-band synthesis
};

const QmfTables& qmfTables() {
    static QmfTables t;
    static std::once_flag once;
    std::call_once(once, [] {
        t.dct32 = dctTwiddles(32);
        t.dct64 = dctTwiddles(64);
        for (int k = 0; k < 32; ++k) {
            t.modCos[k] = static_cast<float>(std::cos(3 * (2 * k + 1) * kPi / 256));
            t.modSin[k] = static_cast<float>(std::sin(3 * (2 * k + 1) * kPi / 256));
        }
        for (int i = 0; i < 320; ++i) {
            t.analysisWindow[i] = kSbrQmfWindow[2 * (319 - i)];
            t.window32[i] = kSbrQmfWindow[2 * i];
        }
    });
    return t;
}

// The synthesis window over the slot vectors (textbook v, newest first) of G bands: every output
// sums five taps of two blocks. The sums run over the outputs in step (four-wide vector
// arithmetic), each in the order of the textbook sum.
template <int G>
void synthesisFilter(const float* v, const float* w, float* output) {
#if defined(__SSE__)
    static_assert(G % 4 == 0);
    for (int k = 0; k < G; k += 4) {
        __m128 acc = _mm_setzero_ps();
        for (int n = 0; n < 5; ++n) {
            acc = _mm_add_ps(acc, _mm_mul_ps(_mm_loadu_ps(v + 4 * G * n + k), _mm_loadu_ps(w + 2 * G * n + k)));
            acc = _mm_add_ps(acc,
                             _mm_mul_ps(_mm_loadu_ps(v + 4 * G * n + 3 * G + k), _mm_loadu_ps(w + 2 * G * n + G + k)));
        }
        _mm_storeu_ps(output + k, acc);
    }
#else
    float acc[G] = {};
    for (int n = 0; n < 5; ++n) {
        const float* a = v + 4 * G * n;
        const float* b = a + 3 * G;
        const float* wa = w + 2 * G * n;
        const float* wb = wa + G;
        for (int k = 0; k < G; ++k) acc[k] += a[k] * wa[k];
        for (int k = 0; k < G; ++k) acc[k] += b[k] * wb[k];
    }
    std::memcpy(output, acc, sizeof acc);
#endif
}

}  // namespace

void initQmfAnalysisBank(QmfBank& bank, int slots, int lowBand) {
    bank = QmfBank{};
    bank.bandCount = 32;
    bank.slots = std::clamp(slots, 0, QmfBank::kMaxSlots);
    bank.lowBand = std::clamp(lowBand, 0, 32);
    bank.highBand = 32;
    bank.delayLength = QmfBank::kAnalysisHistory;
    qmfTables();
}

void initQmfSynthesisBank(QmfBank& bank, int slots, int highBand, bool downsampled) {
    bank = QmfBank{};
    bank.bandCount = downsampled ? 32 : 64;
    bank.slots = std::clamp(slots, 0, QmfBank::kMaxSlots);
    bank.lowBand = 0;
    bank.highBand = std::clamp(highBand, 0, bank.bandCount);
    bank.delayLength = 20 * bank.bandCount;
    bank.delayPos = QmfBank::kMaxSlots * 2 * bank.bandCount;
    qmfTables();
}

void qmfAnalysis(const float* input, float (*re)[64], float (*im)[64], QmfBank& bank, bool lowPower) {
    const QmfTables& t = qmfTables();
    constexpr int kHistory = QmfBank::kAnalysisHistory;
    float* buffer = bank.delay;  // the history, then this frame's input
    const int slots = std::clamp<int>(bank.slots, 0, QmfBank::kMaxSlots);
    std::memcpy(buffer + kHistory, input, sizeof(float) * 32 * slots);
    for (int s = 0; s < slots; ++s) {
        // The slot's 320 samples, oldest first: x[319 - n] is the textbook x(n).
        const float* x = buffer + 32 * s;
        float z[320];
        for (int i = 0; i < 320; ++i) z[i] = x[i] * t.analysisWindow[i];
        float u[64];
        for (int n = 0; n < 64; ++n) {
            float sum = 0.0f;
            for (int j = 0; j < 5; ++j) sum += z[319 - (n + 64 * j)];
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
            for (int k = 0; k < 64; ++k) re[s][k] = k < bank.lowBand ? f[k] : 0.0f;
            continue;
        }
        float a[32], b[32];
        for (int k = 0; k < 32; ++k) {
            a[k] = u[k] - u[63 - k];
            b[31 - k] = u[k] + u[63 - k];  // reversed: its sine transform is a cosine transform
        }
        qmfDctIV(a, t.dct32);
        qmfDctIV(b, t.dct32);
        for (int k = 0; k < 64; ++k) {
            float r = 0.0f, i = 0.0f;
            if (k < bank.lowBand) {
                const float bk = (k & 1) ? -b[k] : b[k];  // the sine transform's odd outputs negated
                r = t.modCos[k] * a[k] + t.modSin[k] * bk;
                i = t.modCos[k] * bk - t.modSin[k] * a[k];
            }
            re[s][k] = r;
            im[s][k] = i;
        }
    }
    std::memmove(buffer, buffer + 32 * slots, sizeof(float) * kHistory);
}

void qmfSynthesis(float (*re)[64], float (*im)[64], float* output, QmfBank& bank, bool lowPower, PsDecoder* ps,
                  bool firstPsPass) {
    const QmfTables& t = qmfTables();
    const int g = bank.bandCount;  // outputs per slot
    const int vLength = 20 * g;
    const int slots = std::clamp<int>(bank.slots, 0, QmfBank::kMaxSlots);
    // Twice the textbook 1/64, as the analysis leaves out its factor 2.
    const float scale = 1.0f / 32.0f;
    const bool stereo = ps != nullptr && firstPsPass && !lowPower;
    if (stereo) ps->beginSlots();
    for (int s = 0; s < slots; ++s) {
        float rightRe[64], rightIm[64];
        if (stereo) {
            // Slot s reads rows s and s + 6: the left channel goes back in place only once read.
            float leftRe[64], leftIm[64];
            ps->processSlot(s, re, im, leftRe, leftIm, rightRe, rightIm);
            std::memcpy(re[s], leftRe, sizeof leftRe);
            std::memcpy(im[s], leftIm, sizeof leftIm);
        }
        if (bank.delayPos < 2 * g) {
            // Out of room below: the history moves back to the top of the buffer.
            const int top = QmfBank::kMaxSlots * 2 * g;
            std::memmove(bank.delay + top, bank.delay + bank.delayPos, sizeof(float) * (vLength - 2 * g));
            bank.delayPos = top;
        }
        bank.delayPos -= 2 * g;
        float* v = bank.delay + bank.delayPos;  // the textbook v, the new slot vector first
        if (lowPower) {
            // v(n) = sum_k X(k) cos(pi (k + 1/2)(n - g/2) / g): a DCT-II gives n = g/2 .. 3g/2 - 1,
            // the kernel's symmetries the rest (even about g/2, odd about 3g/2). Twice the complex
            // bank's scale, as a real row carries the whole band.
            float x[64] = {};
            for (int k = 0; k < bank.highBand; ++k) x[k] = re[s][k];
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
            // The sine transform is the cosine transform of the reversed row with its odd outputs
            // negated: the reversal is done while copying, the negation while combining.
            float r[64] = {}, i[64] = {};
            for (int k = 0; k < bank.highBand; ++k) {
                r[k] = -re[s][k];
                i[g - 1 - k] = -im[s][k];
            }
            const DctTwiddles& dct = g == 64 ? t.dct64 : t.dct32;
            qmfDctIV(r, dct);
            qmfDctIV(i, dct);
            for (int k = 0; k < g; k += 2) {
                v[k] = (r[k] - i[k]) * scale;
                v[2 * g - 1 - k] = -(r[k] + i[k]) * scale;
                v[k + 1] = (r[k + 1] + i[k + 1]) * scale;
                v[2 * g - 2 - k] = -(r[k + 1] - i[k + 1]) * scale;
            }
        }
        if (g == 64)
            synthesisFilter<64>(v, kSbrQmfWindow, output + s * g);
        else
            synthesisFilter<32>(v, t.window32, output + s * g);
        if (stereo) {
            std::memcpy(re[s], rightRe, sizeof rightRe);
            std::memcpy(im[s], rightIm, sizeof rightIm);
        }
    }
}
