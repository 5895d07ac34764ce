#include "codecs/aac/SbrHfGenerator.h"

#include <algorithm>

int setupSbrPatches(SbrPatch& patch, SbrHfGenerator& generator, int kx, const uint8_t* fMaster, int nMaster,
                    int upperBand, int slotsPerFrame, const uint8_t* fTableNoise, int nQ, int outputRate, int channel) {
    generator.patch = &patch;
    if (channel != 0) return 0;
    patch.slotsPerFrame = static_cast<uint8_t>(slotsPerFrame);
    return buildSbrPatches(patch, 0, kx, fMaster, nMaster, fTableNoise, nQ, upperBand, outputRate);
}

float sbrChirpFactor(int mode, int prevMode, float prevBw) {
    float target;
    switch (mode) {
    case 3: target = 0.98f; break;
    case 2: target = 0.9f; break;
    case 1: target = prevMode == 0 ? 0.6f : 0.75f; break;
    default: target = prevMode == 1 ? 0.6f : 0.0f; break;
    }
    float bw = target < prevBw ? 0.75f * target + 0.25f * prevBw : 0.90625f * target + 0.09375f * prevBw;
    if (bw < 0.015625f) bw = 0.0f;
    return std::min(bw, 0.99609375f);
}

namespace {

// The predictor of a real band and its degree of aliasing: covariances over x(-2) .. x(37), the
// second-order coefficients, and the reflection coefficient whose signs in neighbouring bands tell
// where the real bank's aliasing is not cancelled.
struct RealPredictor {
    float a0 = 0.0f, a1 = 0.0f, reflection = 0.0f;
};

RealPredictor realPredictor(const float* x) {
    float r01 = 0, r02 = 0, r11 = 0, r12 = 0, r22 = 0;
    for (int n = 2; n < 40; ++n) {
        r01 += x[n] * x[n - 1];
        r02 += x[n] * x[n - 2];
        r11 += x[n - 1] * x[n - 1];
        r12 += x[n - 1] * x[n - 2];
        r22 += x[n - 2] * x[n - 2];
    }
    RealPredictor p;
    const float d = r22 * r11 - r12 * r12;
    if (d != 0.0f) p.a1 = (r01 * r12 - r02 * r11) / d;
    if (r11 != 0.0f) {
        p.a0 = -(r01 + p.a1 * r12) / r11;
        p.reflection = std::clamp(-r01 / r11, -1.0f, 1.0f);
    }
    if (p.a0 * p.a0 >= 16.0f || p.a1 * p.a1 >= 16.0f) p.a0 = p.a1 = 0.0f;
    return p;
}

void generateRealHighBand(SbrHfGenerator& gen, float (*re)[64], const float* bw, int first, int last, int nQ, int kx,
                          float* degree) {
    const SbrPatch& patch = *gen.patch;
    float reflection[32] = {};
    float deg[64] = {};
    int cursor[6] = {};
    for (int j = std::max(1, patch.lowestSource - 2); j < kx; ++j) {
        float x[40];  // x(-2) .. x(37)
        x[0] = gen.prevRe[0][j];
        x[1] = gen.prevRe[1][j];
        for (int n = 0; n < 38; ++n) x[n + 2] = re[n][j];
        const RealPredictor p = realPredictor(x);
        reflection[j] = p.reflection;
        if (j > 1) {
            // Even bands alias where the reflection is negative, odd ones where it is positive.
            const float sign = (j & 1) ? -1.0f : 1.0f;
            const float rj = sign * reflection[j], r1 = sign * reflection[j - 1], r2 = sign * reflection[j - 2];
            if (rj < 0.0f) {
                if (r1 < 0.0f) {
                    deg[j] = 1.0f;
                    if (r2 > 0.0f) deg[j - 1] = 1.0f - reflection[j - 1] * reflection[j - 1];
                } else if (r2 > 0.0f) {
                    deg[j] = 1.0f - reflection[j - 1] * reflection[j - 1];
                }
            }
        }
        for (int k = 0; k < patch.numPatches; ++k) {
            const SbrPatchRecord& pr = patch.patches[k];
            if (j < pr.sourceStart || j >= pr.sourceEnd) continue;
            const int m = j + pr.shift;
            if (m > 63) continue;
            while (cursor[k] < nQ - 1 && m >= patch.noiseBorders[cursor[k]]) ++cursor[k];
            const float b = nQ > 0 ? bw[cursor[k]] : 0.0f;
            const float c0 = b * p.a0, c1 = b * b * p.a1;
            for (int l = first; l <= last; ++l) re[l][m] = x[l + 2] + c0 * x[l + 1] + c1 * x[l];
        }
    }
    // A patched band aliases as its source does, except at a patch's lower edge.
    for (int j = patch.lowestSource; j < patch.highestSourceEnd && j < 32; ++j)
        for (int k = 0; k < patch.numPatches; ++k) {
            const SbrPatchRecord& pr = patch.patches[k];
            const int m = j + pr.shift;
            if (j < pr.sourceStart || j >= pr.sourceEnd || m > 63) continue;
            deg[m] = m == pr.targetStart ? 0.0f : deg[j];
        }
    if (degree) std::copy(deg, deg + 64, degree);
}

}  // namespace

void generateSbrHighBand(SbrHfGenerator& gen, float (*re)[64], float (*im)[64], int tStart, int tEndOver, int nQ,
                         const int32_t* invf, const int32_t* prevInvf, int kx, bool lowPower, float* degree) {
    const SbrPatch& patch = *gen.patch;
    nQ = std::clamp(nQ, 0, 5);
    kx = std::clamp(kx, 0, 32);
    float bw[5] = {};
    for (int q = 0; q < nQ; ++q) bw[q] = sbrChirpFactor(invf[q], prevInvf[q], gen.prevBw[q]);
    const int first = std::clamp(2 * tStart, 0, 37);
    const int last = std::clamp(2 * tEndOver + 31, 0, 37);

    if (patch.numPatches > 0) {
        const SbrPatchRecord& p = patch.patches[patch.numPatches - 1];
        for (int l = first; l <= last; ++l)
            for (int m = p.targetStart + p.numBands; m < 64; ++m) {
                re[l][m] = 0.0f;
                if (!lowPower) im[l][m] = 0.0f;
            }
    }
    if (lowPower) {
        generateRealHighBand(gen, re, bw, first, last, nQ, kx, degree);
        for (int j = 0; j < kx; ++j) {
            gen.prevRe[0][j] = re[30][j];
            gen.prevRe[1][j] = re[31][j];
        }
        for (int q = 0; q < nQ; ++q) gen.prevBw[q] = bw[q];
        return;
    }
    int cursor[6] = {};
    for (int j = patch.lowestSource; j < patch.highestSourceEnd && j < 32; ++j) {
        float xr[40], xi[40];  // x(-2) .. x(37)
        xr[0] = gen.prevRe[0][j], xi[0] = gen.prevIm[0][j];
        xr[1] = gen.prevRe[1][j], xi[1] = gen.prevIm[1][j];
        for (int n = 0; n < 38; ++n) xr[n + 2] = re[n][j], xi[n + 2] = im[n][j];
        // Covariances phi(i, k) = sum over n = 0..37 of x(n - i) conj(x(n - k)).
        float r01 = 0, i01 = 0, r02 = 0, i02 = 0, r11 = 0, r12 = 0, i12 = 0, r22 = 0;
        for (int n = 2; n < 40; ++n) {
            r01 += xr[n] * xr[n - 1] + xi[n] * xi[n - 1];
            i01 += xi[n] * xr[n - 1] - xr[n] * xi[n - 1];
            r02 += xr[n] * xr[n - 2] + xi[n] * xi[n - 2];
            i02 += xi[n] * xr[n - 2] - xr[n] * xi[n - 2];
            r11 += xr[n - 1] * xr[n - 1] + xi[n - 1] * xi[n - 1];
            r12 += xr[n - 1] * xr[n - 2] + xi[n - 1] * xi[n - 2];
            i12 += xi[n - 1] * xr[n - 2] - xr[n - 1] * xi[n - 2];
            r22 += xr[n - 2] * xr[n - 2] + xi[n - 2] * xi[n - 2];
        }
        const float d = r22 * r11 - (r12 * r12 + i12 * i12);
        float a1r = 0, a1i = 0, a0r = 0, a0i = 0;
        if (d != 0.0f) {
            a1r = ((r01 * r12 - i01 * i12) - r02 * r11) / d;
            a1i = ((i01 * r12 + r01 * i12) - i02 * r11) / d;
        }
        if (r11 != 0.0f) {
            // alpha1 · conj(phi(1, 2))
            const float pr = a1r * r12 + a1i * i12, pi = a1i * r12 - a1r * i12;
            a0r = -(r01 + pr) / r11;
            a0i = -(i01 + pi) / r11;
        }
        if (a0r * a0r + a0i * a0i >= 16.0f || a1r * a1r + a1i * a1i >= 16.0f) a0r = a0i = a1r = a1i = 0.0f;
        for (int k = 0; k < patch.numPatches; ++k) {
            const SbrPatchRecord& p = patch.patches[k];
            if (j < p.sourceStart || j >= p.sourceEnd) continue;
            const int m = j + p.shift;
            if (m > 63) continue;
            while (cursor[k] < nQ - 1 && m >= patch.noiseBorders[cursor[k]]) ++cursor[k];
            const float b = nQ > 0 ? bw[cursor[k]] : 0.0f;
            const float c0r = b * a0r, c0i = b * a0i, c1r = b * b * a1r, c1i = b * b * a1i;
            for (int l = first; l <= last; ++l) {
                const int n = l + 2;
                re[l][m] = xr[n] + c0r * xr[n - 1] - c0i * xi[n - 1] + c1r * xr[n - 2] - c1i * xi[n - 2];
                im[l][m] = xi[n] + c0r * xi[n - 1] + c0i * xr[n - 1] + c1r * xi[n - 2] + c1i * xr[n - 2];
            }
        }
    }
    for (int j = 0; j < kx; ++j) {
        gen.prevRe[0][j] = re[30][j], gen.prevIm[0][j] = im[30][j];
        gen.prevRe[1][j] = re[31][j], gen.prevIm[1][j] = im[31][j];
    }
    for (int q = 0; q < nQ; ++q) gen.prevBw[q] = bw[q];
}
