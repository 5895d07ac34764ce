#include "codecs/aac/PsHybridFilter.h"

#include "codecs/aac/FftMixedRadix.h"
#include "codecs/aac/SbrTables.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace {

struct HybridTables {
    float proto8Re[13], proto8Im[13];  // the 8-band prototype times e^(-i pi (n - 6) / 8)
    float proto2[13];
};

const HybridTables& hybridTables() {
    static HybridTables t;
    static std::once_flag once;
    std::call_once(once, [] {
        constexpr double kPi = 3.14159265358979323846;
        for (int n = 0; n < 13; ++n) {
            const float g8 = kPsHybrid8[n < 7 ? n : 12 - n];
            const double a = kPi * (n - 6) / 8.0;
            t.proto8Re[n] = static_cast<float>(g8 * std::cos(a));
            t.proto8Im[n] = static_cast<float>(-g8 * std::sin(a));
            t.proto2[n] = kPsHybrid2[n < 7 ? n : 12 - n];
        }
    });
    return t;
}

int outputsOf(int resolution) { return resolution == 4 ? 0 : std::min(resolution, 6); }

}  // namespace

int PsHybridFilter::Init(int bandCount, const int* resolutions) {
    if (bandCount < 1 || bandCount > kMaxBands || resolutions == nullptr) return 1;
    for (int i = 0; i < bandCount; ++i)
        if (resolutions[i] != 2 && resolutions[i] != 4 && resolutions[i] != 8) return 1;
    *this = PsHybridFilter{};
    m_bands = bandCount;
    std::copy(resolutions, resolutions + bandCount, m_resolution);
    hybridTables();
    return 0;
}

int PsHybridFilter::outputCount() const {
    int count = 0;
    for (int i = 0; i < m_bands; ++i) count += outputsOf(m_resolution[i]);
    return count;
}

void PsHybridFilter::Analyse(const float* qmfRe, const float* qmfIm, float* hybridRe, float* hybridIm) {
    const HybridTables& t = hybridTables();
    int out = 0;
    for (int band = 0; band < m_bands; ++band) {
        float wRe[13], wIm[13];
        std::memcpy(wRe, m_pastRe[band], sizeof m_pastRe[band]);
        std::memcpy(wIm, m_pastIm[band], sizeof m_pastIm[band]);
        wRe[12] = qmfRe[band];
        wIm[12] = qmfIm[band];
        std::memcpy(m_pastRe[band], wRe + 1, sizeof m_pastRe[band]);
        std::memcpy(m_pastIm[band], wIm + 1, sizeof m_pastIm[band]);
        if (m_resolution[band] == 8) {
            // Subband q is sum_n w[n] g[n] e^(-2 pi i (q + 1/2)(n - 6) / 8): the half-bin shift is
            // in the prototype, the taps fold onto (n - 6) mod 8, and an 8-point transform makes
            // the eight subbands.
            float z[16] = {};
            for (int k = 0; k < 13; ++k) {
                const int j = (k + 2) % 8;
                z[2 * j] += wRe[k] * t.proto8Re[k] - wIm[k] * t.proto8Im[k];
                z[2 * j + 1] += wRe[k] * t.proto8Im[k] + wIm[k] * t.proto8Re[k];
            }
            fftInterleaved(z, 8, -1);
            // In ascending frequency, the order the parameter bands and centre frequencies use:
            // the two lowest negative-frequency subbands, the two lowest positive ones, then the
            // pairs that straddle the band's edges.
            static constexpr int order[6][2] = {{6, -1}, {7, -1}, {0, -1}, {1, -1}, {2, 5}, {3, 4}};
            for (int i = 0; i < 6; ++i) {
                hybridRe[out + i] = z[2 * order[i][0]] + (order[i][1] >= 0 ? z[2 * order[i][1]] : 0.0f);
                hybridIm[out + i] = z[2 * order[i][0] + 1] + (order[i][1] >= 0 ? z[2 * order[i][1] + 1] : 0.0f);
            }
            out += 6;
        } else if (m_resolution[band] == 2) {
            const float aRe = 0.5f * wRe[6], aIm = 0.5f * wIm[6];
            float bRe = 0, bIm = 0;
            for (int k = 1; k < 13; k += 2) {
                bRe += t.proto2[k] * wRe[k];
                bIm += t.proto2[k] * wIm[k];
            }
            // An odd QMF band's spectrum is mirrored: its high-pass half is the lower one.
            const float sign = band % 2 == 1 ? -1.0f : 1.0f;
            hybridRe[out] = aRe + sign * bRe;
            hybridIm[out] = aIm + sign * bIm;
            hybridRe[out + 1] = aRe - sign * bRe;
            hybridIm[out + 1] = aIm - sign * bIm;
            out += 2;
        }
    }
}

void PsHybridFilter::Synthesise(const float* hybridRe, const float* hybridIm, float* qmfRe, float* qmfIm) const {
    int at = 0;
    for (int band = 0; band < m_bands; ++band) {
        const int count = outputsOf(m_resolution[band]);
        float re = 0.0f, im = 0.0f;
        for (int k = 0; k < count; ++k) {
            re += hybridRe[at + k];
            im += hybridIm[at + k];
        }
        qmfRe[band] = re;
        qmfIm[band] = im;
        at += count;
    }
}
