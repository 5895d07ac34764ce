#include "codecs/aac/SbrHfAdjuster.h"

#include "codecs/aac/SbrTables.h"

#include <algorithm>
#include <cmath>

namespace {

// Squares of the limiter gains chosen by bs_limiter_gains, and of the largest compensating boost.
constexpr float kLimiterGains[4] = {0.50119323f, 1.0f, 1.9952693f, 1e20f};
constexpr float kMaxBoost = 2.5118864f;
constexpr float kTiny = 1e-12f;
// The smoothing window's weight on the previous envelope's gain in an envelope's first slots.
constexpr float kSmoothing[4] = {0.6666667f, 0.36516383f, 0.14699434f, 0.0318305f};
// The "1 +" of the standard's gain formulas, at this decoder's scale of QMF energies (a quarter of
// the standard's: the analysis leaves out its factor 2).
constexpr float kEnergyFloor = 0.25f;

bool isPatchBorder(int border, const int* patchBorders, int count) {
    for (int i = 0; i < count; ++i)
        if (patchBorders[i] == border) return true;
    return false;
}

// The energy of one subband over rows rowStart .. rowEnd - 1; a real row stands for half of its
// band's energy (the other half is in the imaginary part it does not carry).
float subbandEnergy(float (*re)[64], float (*im)[64], int k, int rowStart, int rowEnd, bool lowPower) {
    float e = 0.0f;
    if (lowPower) {
        for (int r = rowStart; r < rowEnd; ++r) e += re[r][k] * re[r][k];
        return 2.0f * e;
    }
    for (int r = rowStart; r < rowEnd; ++r) e += re[r][k] * re[r][k] + im[r][k] * im[r][k];
    return e;
}

}  // namespace

int SbrLimiterBands(SbrLimiterTable& table, const SbrFrequencyTables& t, const SbrPatch& patch, int limiterBands) {
    const int nLow = std::min<int>(t.nLow, 24);
    if (nLow < 1) return -1;
    if (limiterBands == 0) {
        table.numBands = 1;
        table.borders[0] = t.fTableLow[0];
        table.borders[1] = t.fTableLow[nLow];
        return 0;
    }
    static constexpr float kBandsPerOctave[4] = {0.0f, 1.2f, 2.0f, 3.0f};
    const float perOctave = kBandsPerOctave[limiterBands & 3];
    int patchBorders[7];
    int numPatchBorders = 0;
    int border = t.kx;
    for (int i = 0; i < patch.numPatches && i < 6; ++i) {
        patchBorders[numPatchBorders++] = border;
        border += patch.patches[i].numBands;
    }
    patchBorders[numPatchBorders++] = border;
    int b[32];
    int n = 0;
    for (int i = 0; i <= nLow; ++i) b[n++] = t.fTableLow[i];
    for (int i = 1; i + 1 < numPatchBorders; ++i) b[n++] = patchBorders[i];
    std::sort(b, b + n);
    int k = 1;
    while (k < n) {
        const float octaves =
            std::log2(static_cast<float>(b[k])) - std::log2(static_cast<float>(std::max(b[k - 1], 1)));
        if (octaves * perOctave >= 0.49f) {
            ++k;
            continue;
        }
        int remove = k;
        if (b[k] != b[k - 1] && isPatchBorder(b[k], patchBorders, numPatchBorders)) {
            if (isPatchBorder(b[k - 1], patchBorders, numPatchBorders)) {
                ++k;
                continue;
            }
            remove = k - 1;
        }
        std::copy(b + remove + 1, b + n, b + remove);
        --n;
    }
    const int bands = n - 1;
    if (bands < 1 || bands > 12) return -1;
    table.numBands = bands;
    for (int i = 0; i < n; ++i) table.borders[i] = static_cast<uint8_t>(b[i]);
    return 0;
}

void resetSbrHfAdjuster(SbrHfAdjuster& adjuster) { adjuster = SbrHfAdjuster{}; }

void reduceSbrAliasing(float* gain, const float* eCurr, const uint8_t* sineMapped, const float* degree, int kx,
                       int bands) {
    int start = 0;
    bool grouping = false;
    auto reduce = [&](int lo, int hi) {
        float total = 0.0f, estimated = 0.0f;
        for (int m = lo; m < hi; ++m) {
            estimated += eCurr[m];
            total += eCurr[m] * gain[m];
        }
        const float target = total / (estimated + kTiny);
        float adjusted = 0.0f;
        for (int m = lo; m < hi; ++m) {
            const int k = m + kx;
            const float alpha = m + 1 < bands ? std::max(degree[k], degree[k + 1]) : degree[k];
            gain[m] = alpha * target + (1.0f - alpha) * gain[m];
            adjusted += gain[m] * eCurr[m];
        }
        const float restore = total / (adjusted + kTiny);
        for (int m = lo; m < hi; ++m) gain[m] *= restore;
    };
    for (int m = 0; m + 1 < bands; ++m) {
        if (degree[m + kx + 1] != 0.0f && !sineMapped[m]) {
            if (!grouping) start = m;
            grouping = true;
        } else if (grouping) {
            reduce(start, sineMapped[m] ? m : m + 1);
            grouping = false;
        }
    }
    if (grouping) reduce(start, bands);
}

void SbrEnvelopeAdjuster(SbrHfAdjuster& adj, float (*re)[64], float (*im)[64], const SbrChannel& ch,
                         const SbrHeader& header, const SbrLimiterTable& limiter, bool lowPower, const float* degree) {
    const SbrFrequencyTables& t = *header.tables;
    const int kx = t.kx;
    const int upper = std::min<int>(t.upperBand, 64);
    const int bands = upper - kx;
    if (bands <= 0 || kx > 32) return;
    const SbrFrameInfo& f = ch.frame;
    const int numEnv = std::clamp<int>(f.numEnv, 0, 5);
    const int nHigh = std::min<int>(t.nHigh, 48), nLow = std::min<int>(t.nLow, 24);
    const int nQ = std::clamp<int>(t.nQ, 0, 5);
    const int numNoise = std::clamp<int>(f.numNoise, 1, 2);
    const int lA = f.lA == 255 ? -1 : f.lA;
    const int lAPrev = adj.transientAtEnd ? 0 : -1;
    const float limGain = kLimiterGains[header.bs_limiter_gains & 3];
    const bool interpolate = header.bs_interpol_freq != 0;
    const bool smoothingOn = header.bs_smoothing_mode == 0;

    float eOrig[64], eCurr[64], qMapped[64], gain[64], noise[64], sine[64];
    uint8_t sineIndexMapped[64], sineMapped[64];
    int pos = 0;
    for (int l = 0; l < numEnv; ++l) {
        const bool high = f.freqRes[l] != 0;
        const uint8_t* table = high ? t.fTableHigh : t.fTableLow;
        const int count = high ? nHigh : nLow;
        if (pos + count > 240) break;
        const int rowStart = std::min(2 * f.tE[l], 38), rowEnd = std::min(2 * f.tE[l + 1], 38);
        const int rows = rowEnd - rowStart;
        int noiseFloor = 0;
        while (noiseFloor + 1 < numNoise && f.tE[l] >= f.tQ[noiseFloor + 1]) ++noiseFloor;
        const bool delta = !(l == lA || l == lAPrev);

        // Sinusoids: one per flagged high band, at its middle subband; a new one waits for the
        // transient envelope unless it was already running.
        std::fill(sineIndexMapped, sineIndexMapped + bands, 0);
        for (int i = 0; i < nHigh; ++i) {
            const int m = ((t.fTableHigh[i + 1] + t.fTableHigh[i]) >> 1) - kx;
            if (m < 0 || m >= bands) continue;
            if (ch.bs_add_harmonic[i] && (l >= lA || adj.prevSine[m])) sineIndexMapped[m] = 1;
        }
        for (int i = 0; i < count; ++i) {
            const int lo = table[i] - kx, hi = std::min(table[i + 1] - kx, bands);
            bool any = false;
            for (int m = std::max(lo, 0); m < hi; ++m) any = any || sineIndexMapped[m];
            float bandEnergy = 0.0f;
            if (!interpolate) {
                for (int m = std::max(lo, 0); m < hi; ++m)
                    bandEnergy += subbandEnergy(re, im, m + kx, rowStart, rowEnd, lowPower);
                const int width = hi - std::max(lo, 0);
                bandEnergy = width > 0 && rows > 0 ? bandEnergy / static_cast<float>(width * rows) : 0.0f;
            }
            for (int m = std::max(lo, 0); m < hi; ++m) {
                eOrig[m] = ch.envelope[pos + i];
                sineMapped[m] = any ? 1 : 0;
                if (interpolate) {
                    const float e = subbandEnergy(re, im, m + kx, rowStart, rowEnd, lowPower);
                    eCurr[m] = rows > 0 ? e / static_cast<float>(rows) : 0.0f;
                } else {
                    eCurr[m] = bandEnergy;
                }
            }
        }
        for (int q = 0; q < nQ; ++q) {
            const int lo = t.fTableNoise[q] - kx, hi = std::min(t.fTableNoise[q + 1] - kx, bands);
            for (int m = std::max(lo, 0); m < hi; ++m) qMapped[m] = ch.noise[noiseFloor * nQ + q];
        }

        // Gains, noise and sinusoid levels in energy terms, then limited per limiter band.
        for (int m = 0; m < bands; ++m) {
            const float q = qMapped[m], e = eOrig[m];
            noise[m] = e * q / (1.0f + q);
            sine[m] = sineIndexMapped[m] ? e / (1.0f + q) : 0.0f;
            gain[m] = sineMapped[m] ? e / (kEnergyFloor + eCurr[m]) * q / (1.0f + q)
                                    : e / ((kEnergyFloor + eCurr[m]) * (1.0f + (delta ? q : 0.0f)));
        }
        for (int k = 0; k < limiter.numBands; ++k) {
            const int lo = std::max(limiter.borders[k] - kx, 0), hi = std::min(limiter.borders[k + 1] - kx, bands);
            float sumOrig = 0.0f, sumCurr = 0.0f;
            for (int m = lo; m < hi; ++m) sumOrig += eOrig[m], sumCurr += eCurr[m];
            const float maxGain = std::min(limGain * (kTiny + sumOrig) / (kTiny + sumCurr), 1e10f);
            float sumAdjusted = 0.0f;
            for (int m = lo; m < hi; ++m) {
                if (gain[m] > maxGain) {
                    noise[m] = noise[m] * maxGain / (gain[m] != 0.0f ? gain[m] : kTiny);
                    gain[m] = maxGain;
                }
                sumAdjusted += eCurr[m] * gain[m] + sine[m] + (delta && sine[m] == 0.0f ? noise[m] : 0.0f);
            }
            const float boost = std::min((kTiny + sumOrig) / (kTiny + sumAdjusted), kMaxBoost);
            for (int m = lo; m < hi; ++m) {
                gain[m] *= boost;
                noise[m] *= boost;
                sine[m] *= boost;
            }
        }
        if (lowPower && degree) reduceSbrAliasing(gain, eCurr, sineMapped, degree, kx, bands);
        for (int m = 0; m < bands; ++m) {
            gain[m] = std::sqrt(gain[m]);
            noise[m] = std::sqrt(noise[m]);
            sine[m] = std::sqrt(sine[m]);
        }

        // Assembly: smoothed gains, then a sinusoid or noise per subband.
        const bool smooth = smoothingOn && delta && !adj.fresh;
        for (int r = rowStart; r < rowEnd; ++r) {
            const int slot = r - rowStart;
            const float w = smooth && slot < 4 ? kSmoothing[slot] : 0.0f;
            for (int m = 0; m < bands; ++m) {
                const float g = (1.0f - w) * gain[m] + w * adj.prevGain[m];
                const float qn = (1.0f - w) * noise[m] + w * adj.prevNoise[m];
                float yr = re[r][m + kx] * g, yi = lowPower ? 0.0f : im[r][m + kx] * g;
                adj.noiseIndex = (adj.noiseIndex + 1) & 511;
                if (sine[m] != 0.0f) {
                    const float sign = ((m + kx) & 1) ? -1.0f : 1.0f;
                    switch (adj.sineIndex) {
                    case 0: yr += sine[m]; break;
                    case 1: yi += sign * sine[m]; break;
                    case 2: yr -= sine[m]; break;
                    default: yi -= sign * sine[m]; break;
                    }
                } else if (delta) {
                    yr += qn * kSbrNoiseTable[adj.noiseIndex][0];
                    yi += qn * kSbrNoiseTable[adj.noiseIndex][1];
                }
                // A real row keeps the real part: the sinusoid's quarter-turn phases and the noise's
                // imaginary part fall away.
                re[r][m + kx] = yr;
                if (!lowPower) im[r][m + kx] = yi;
            }
            adj.sineIndex = (adj.sineIndex + 1) & 3;
        }
        for (int m = 0; m < bands; ++m) {
            adj.prevGain[m] = gain[m];
            adj.prevNoise[m] = delta ? noise[m] : 0.0f;
            adj.prevSine[m] = sineIndexMapped[m];
        }
        adj.fresh = false;
        pos += count;
    }
    adj.transientAtEnd = lA == numEnv;
}
