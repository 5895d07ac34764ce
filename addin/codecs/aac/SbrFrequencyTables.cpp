#include "codecs/aac/SbrFrequencyTables.h"

#include "codecs/aac/SbrTables.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

int nint(float v) { return static_cast<int>(v + 0.5f); }

float log2Of(int n) { return n <= 1 ? 0.0f : std::log2(static_cast<float>(n)); }

// Index of the output rate among the six served rates, -1 for the others.
int rateIndex(int fs) {
    static const int kRates[6] = {16000, 22050, 24000, 32000, 44100, 48000};
    for (int i = 0; i < 6; ++i)
        if (kRates[i] == fs) return i;
    return -1;
}

// Deltas of the geometric series start·q^k for k = 0..count, each border rounded.
bool geometricDeltas(uint8_t* deltas, int count, int start, int stop) {
    const float q = std::pow(static_cast<float>(stop) / static_cast<float>(start), 1.0f / static_cast<float>(count));
    float power = 1.0f;
    int previous = start;
    for (int k = 0; k < count; ++k) {
        power *= q;
        const int border = nint(static_cast<float>(start) * power);
        if (border - previous < 0 || border - previous > 255) return false;
        deltas[k] = static_cast<uint8_t>(border - previous);
        previous = border;
    }
    sortBytesAscending(deltas, count);
    return true;
}

}  // namespace

void sortBytesAscending(uint8_t* bytes, int count) {
    int gap = 1;
    while (gap < count / 3) gap = 3 * gap + 1;
    for (; gap > 0; gap /= 3) {
        for (int i = gap; i < count; ++i) {
            const uint8_t v = bytes[i];
            int j = i;
            for (; j >= gap && bytes[j - gap] > v; j -= gap) bytes[j] = bytes[j - gap];
            bytes[j] = v;
        }
    }
}

int buildSbrMasterTable(uint8_t* fMaster, int& nMaster, const SbrHeader& h) {
    nMaster = 0;
    const int fs = h.outputRate;
    const int ri = rateIndex(fs);
    if (ri < 0 || h.bs_start_freq > 15) return -1;
    static const int kStartMin[6] = {24, 17, 16, 16, 12, 11};
    static const int kStopMin[6] = {48, 35, 32, 32, 23, 21};
    static const int kOffsetClass[6] = {0, 1, 2, 3, 4, 4};
    const int k0 = kStartMin[ri] + kSbrStartFreqOffsets[kOffsetClass[ri]][h.bs_start_freq];
    int k2;
    if (h.bs_stop_freq == 14) {
        k2 = 2 * k0;
    } else if (h.bs_stop_freq == 15) {
        k2 = 3 * k0;
    } else {
        const int stopMin = kStopMin[ri];
        const float r = std::pow(64.0f * (1.0f / static_cast<float>(stopMin)), 1.0f / 13.0f);
        uint8_t d[13];
        float power = 1.0f;
        int previous = stopMin;
        for (int p = 0; p < 13; ++p) {
            power *= r;
            const int border = nint(static_cast<float>(stopMin) * power);
            d[p] = static_cast<uint8_t>(border - previous);
            previous = border;
        }
        sortBytesAscending(d, 13);
        k2 = stopMin;
        for (int p = 0; p < h.bs_stop_freq; ++p) k2 += d[p];
    }
    k2 = std::min(k2, 64);
    if (k0 >= k2 || k2 - k0 > 48 || (fs == 44100 && k2 - k0 > 35) || (fs >= 48000 && k2 - k0 > 32)) return -1;

    if (h.bs_freq_scale == 0) {
        const int dk = h.bs_alter_scale ? 2 : 1;
        const int numBands = h.bs_alter_scale ? 2 * nint(static_cast<float>(k2 - k0) / 4.0f) : 2 * ((k2 - k0) / 2);
        if (numBands <= 0 || numBands > 64) return -1;
        int deltas[64];
        for (int k = 0; k < numBands; ++k) deltas[k] = dk;
        int diff = k2 - k0 - numBands * dk;
        // Too many bands shrink the first deltas, too few widen the last ones.
        for (int k = 0; diff < 0 && k < numBands; ++k, ++diff) --deltas[k];
        for (int k = numBands - 1; diff > 0 && k >= 0; --k, --diff) ++deltas[k];
        fMaster[0] = static_cast<uint8_t>(k0);
        for (int k = 0; k < numBands; ++k) fMaster[k + 1] = static_cast<uint8_t>(fMaster[k] + deltas[k]);
        nMaster = numBands;
        return 0;
    }

    static const int kBands[4] = {0, 12, 10, 8};
    const int bands = kBands[h.bs_freq_scale & 3];
    const float warp = h.bs_alter_scale ? 0.76904296875f : 1.0f;
    uint8_t d0[64], d1[64];
    int numBands0, numBands1 = 0;
    if (k2 * 1000 > k0 * 2245) {
        const int k1 = 2 * k0;
        numBands0 = 2 * nint(static_cast<float>(bands) * (log2Of(k1) - log2Of(k0)) / 2.0f);
        numBands1 = 2 * nint(static_cast<float>(bands) * (log2Of(k2) - log2Of(k1)) * warp / 2.0f);
        if (numBands0 <= 0 || numBands1 <= 0 || numBands0 + numBands1 > 64) return -1;
        if (!geometricDeltas(d0, numBands0, k0, k1) || !geometricDeltas(d1, numBands1, k1, k2)) return -1;
        if (d0[0] == 0) return -1;
        if (d1[0] < d0[numBands0 - 1]) {
            const int change = std::min((d1[numBands1 - 1] - d1[0]) / 2, d0[numBands0 - 1] - d1[0]);
            d1[0] = static_cast<uint8_t>(d1[0] + change);
            d1[numBands1 - 1] = static_cast<uint8_t>(d1[numBands1 - 1] - change);
            sortBytesAscending(d1, numBands1);
        }
    } else {
        numBands0 = 2 * nint(static_cast<float>(bands) * (log2Of(k2) - log2Of(k0)) / 2.0f);
        if (numBands0 <= 0 || numBands0 > 64) return -1;
        if (!geometricDeltas(d0, numBands0, k0, k2) || d0[0] == 0) return -1;
    }
    int border = k0;
    fMaster[0] = static_cast<uint8_t>(k0);
    for (int k = 0; k < numBands0; ++k) fMaster[k + 1] = static_cast<uint8_t>(border += d0[k]);
    for (int k = 0; k < numBands1; ++k) fMaster[numBands0 + k + 1] = static_cast<uint8_t>(border += d1[k]);
    if (border > 64) return -1;
    nMaster = numBands0 + numBands1;
    return 0;
}

int deriveSbrFrequencyTables(SbrHeader& header) {
    SbrFrequencyTables& t = *header.tables;
    int nMaster = 0;
    if (buildSbrMasterTable(t.fMaster, nMaster, header) != 0) return -1;
    t.nMaster = static_cast<uint8_t>(nMaster);
    if (header.bs_xover_band > nMaster) return -1;
    const int nHigh = nMaster - header.bs_xover_band;
    if (nHigh > 48) return -1;
    for (int i = 0; i <= nHigh; ++i) t.fTableHigh[i] = t.fMaster[header.bs_xover_band + i];
    int nLow;
    if (nHigh % 2 == 0) {
        nLow = nHigh / 2;
        for (int i = 0; i <= nLow; ++i) t.fTableLow[i] = t.fTableHigh[2 * i];
    } else {
        nLow = (nHigh + 1) / 2;
        t.fTableLow[0] = t.fTableHigh[0];
        for (int i = 1; i <= nLow; ++i) t.fTableLow[i] = t.fTableHigh[2 * i - 1];
    }
    const int kx = t.fTableLow[0];
    if (nLow < 1 || nLow > 24 || kx > 32 || kx >= t.fTableLow[nLow] || t.fTableHigh[nHigh] > 64 || t.fTableHigh[0] > 64)
        return -1;
    int nQ = 1;
    if (header.bs_noise_bands != 0) {
        nQ = nint(static_cast<float>(header.bs_noise_bands) * (log2Of(t.fTableHigh[nHigh]) - log2Of(kx)));
        if (nQ == 0) nQ = 1;
    }
    if (nQ > 5) return -1;
    int index = 0;
    t.fTableNoise[0] = t.fTableLow[0];
    for (int k = 1; k <= nQ; ++k) {
        index += (nLow - index) / (nQ + 1 - k);
        t.fTableNoise[k] = t.fTableLow[index];
    }
    t.nHigh = static_cast<uint8_t>(nHigh);
    t.nLow = static_cast<uint8_t>(nLow);
    t.nQ = static_cast<uint8_t>(nQ);
    t.kx = static_cast<uint8_t>(kx);
    t.upperBand = t.fTableLow[nLow];
    return 0;
}

int buildSbrPatches(SbrPatch& patch, int mode, int kx, const uint8_t* fMaster, int nMaster, const uint8_t* fTableNoise,
                    int nQ, int upperBand, int outputRate) {
    const int k0 = fMaster[0];
    patch.numPatches = 0;
    if (k0 < 5) return 1;
    const int goalSb = outputRate == 44100 ? 46 : outputRate == 48000 ? 43 : 64;
    int upper = upperBand;
    int goal = k0;
    if (k0 < goalSb) {
        goal = fMaster[nMaster];
        for (int i = 0; i <= nMaster; ++i)
            if (fMaster[i] >= goalSb) {
                goal = fMaster[i];
                break;
            }
    }
    if (std::abs(goal - upper) < 3) upper = goal;
    const int a = mode == 0 ? k0 : kx;
    int t = kx;
    // The first patch may reach further down than the later ones.
    int v = mode == 0 ? kx - k0 + 1 : 1;
    int count = 0;
    while (t < upper) {
        if (count == 6) return -1;
        const int vBefore = v, goalBefore = goal;
        int w = goal - t;
        if (w >= a - v) {
            // Limited by the source: up to the last master border at or below B.
            const int b = a + ((t - v) & ~1);
            int end = fMaster[0];
            for (int i = nMaster; i >= 0; --i)
                if (fMaster[i] <= b) {
                    end = fMaster[i];
                    break;
                }
            w = end - t;
        }
        const bool patched = w > 0;
        if (patched) {
            const int shift = (t + w + 1 - a) & ~1;
            if (t - shift < 0 || t + w > 64) return -1;
            patch.patches[count] = SbrPatchRecord{static_cast<uint8_t>(t - shift), static_cast<uint8_t>(t + w - shift),
                                                  static_cast<uint8_t>(t),         static_cast<uint8_t>(t),
                                                  static_cast<uint8_t>(shift),     static_cast<uint8_t>(w)};
            ++count;
            t += w;
        }
        v = 1;
        if (std::abs(t - goal) < 3) goal = upper;
        // Nothing fitted and nothing changed: the next round would be the same.
        if (!patched && v == vBefore && goal == goalBefore) return -1;
    }
    if (count > 1 && patch.patches[count - 1].numBands <= 2) --count;
    patch.numPatches = static_cast<uint8_t>(count);
    patch.lowestSource = static_cast<uint8_t>(upper);
    patch.highestSourceEnd = 0;
    for (int i = 0; i < count; ++i) {
        patch.lowestSource = std::min(patch.lowestSource, patch.patches[i].sourceStart);
        patch.highestSourceEnd = std::max(patch.highestSourceEnd, patch.patches[i].sourceEnd);
    }
    for (int k = 0; k < 5; ++k) patch.noiseBorders[k] = k < nQ ? fTableNoise[k + 1] : 0;
    patch.chirpTargets[0] = 0.0f;
    patch.chirpTargets[1] = 0.6f;
    patch.chirpTargets[2] = 0.75f;
    patch.chirpTargets[3] = 0.9f;
    patch.chirpTargets[4] = 0.98f;
    return 0;
}
