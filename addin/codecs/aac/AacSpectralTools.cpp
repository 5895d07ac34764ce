#include "codecs/aac/AacSpectralTools.h"

#include "codecs/aac/AacTables.h"

#include <atomic>
#include <bit>

namespace {

std::atomic<uint32_t> g_noiseState{0x3FE53259u};

constexpr float kPnsScale = 0.99967277f;
constexpr float kNoiseCentre = 1.4998753f;

uint32_t nextNoise(uint32_t state) {
    const uint32_t shifted = (state & 0xFF800000u) | ((state >> 1) & 0x003FFFFFu);
    return shifted ^ ((state & 0x1000u) ? 0x50B779u : 0x2CA2B6u);
}

// Fills one band of one window with noise of the band's energy; returns the state after it.
uint32_t fillNoise(float* out, int width, int energy, uint32_t state) {
    const AacQuantTables& t = aacQuantTables();
    const int e = energy < 0 ? 0 : (energy > 255 ? 255 : energy);
    const int quarter = width / 4 > 256 ? 256 : width / 4;
    const float gain = kPnsScale * t.pnsWidth[quarter] * t.pow2q[e];
    for (int i = 0; i < width; ++i) {
        state = nextNoise(state);
        out[i] = (std::bit_cast<float>(state) - kNoiseCentre) * gain;
    }
    return state;
}

bool isNoise(int cb) { return cb == kNoiseHcb; }
bool isIntensity(int cb) { return cb == kIntensityHcb || cb == kIntensityHcb2; }

int windowLength(const AacIcsInfo& ics) { return ics.windowSequence == kEightShortSequence ? 128 : 1024; }

}  // namespace

uint32_t aacNoiseState() { return g_noiseState.load(std::memory_order_relaxed); }
void setAacNoiseState(uint32_t state) { g_noiseState.store(state, std::memory_order_relaxed); }

void AacApplyMs(AacChannelStream& left, AacChannelStream& right) {
    if (left.msMaskPresent == 0) return;
    const AacIcsInfo& ics = left.ics;
    const int length = windowLength(ics);
    float* l = left.channel->spectrum;
    float* r = right.channel->spectrum;
    int window = 0;
    for (int g = 0; g < ics.numGroups; ++g) {
        for (int b = 0; b < ics.maxSfb; ++b) {
            const int lcb = left.sectCb[g][b];
            const int rcb = right.sectCb[g][b];
            if (isNoise(lcb) || isIntensity(lcb) || isNoise(rcb) || isIntensity(rcb)) continue;
            if (left.msMaskPresent == 1 && !left.msUsed[g][b]) continue;
            for (int w = 0; w < ics.groupLength[g]; ++w) {
                const int base = (window + w) * length;
                for (int k = ics.swbOffset[b]; k < ics.swbOffset[b + 1]; ++k) {
                    const float m = l[base + k], s = r[base + k];
                    l[base + k] = m + s;
                    r[base + k] = m - s;
                }
            }
        }
        window += ics.groupLength[g];
    }
}

void AacApplyPns(AacChannelStream& left, AacChannelStream* right) {
    uint32_t state = aacNoiseState();
    const AacIcsInfo& ics = left.ics;
    const int length = windowLength(ics);
    int window = 0;
    for (int g = 0; g < ics.numGroups; ++g) {
        for (int b = 0; b < ics.maxSfb; ++b) {
            const int start = ics.swbOffset[b];
            const int width = ics.swbOffset[b + 1] - start;
            const bool leftNoise = isNoise(left.sectCb[g][b]);
            const bool rightNoise = right && isNoise(right->sectCb[g][b]);
            const bool correlated =
                leftNoise && rightNoise && (left.msMaskPresent == 2 || (left.msMaskPresent == 1 && left.msUsed[g][b]));
            for (int w = 0; w < ics.groupLength[g]; ++w) {
                const int base = (window + w) * length + start;
                const uint32_t before = state;
                if (leftNoise) state = fillNoise(left.channel->spectrum + base, width, left.sf[g][b], state);
                if (rightNoise) {
                    // A correlated band repeats the left channel's noise.
                    const uint32_t from = correlated ? before : state;
                    const uint32_t after = fillNoise(right->channel->spectrum + base, width, right->sf[g][b], from);
                    if (!correlated) state = after;
                }
            }
        }
        window += ics.groupLength[g];
    }
    setAacNoiseState(state);
}

void AacApplyIntensity(AacChannelStream& left, AacChannelStream& right) {
    const AacQuantTables& t = aacQuantTables();
    const AacIcsInfo& ics = right.ics;
    const int length = windowLength(ics);
    float* l = left.channel->spectrum;
    float* r = right.channel->spectrum;
    int window = 0;
    for (int g = 0; g < ics.numGroups; ++g) {
        for (int b = 0; b < ics.maxSfb; ++b) {
            const int cb = right.sectCb[g][b];
            if (!isIntensity(cb)) continue;
            float sign = cb == kIntensityHcb ? 1.0f : -1.0f;
            // Only a mask sent band by band inverts: "all bands" M/S leaves the direction alone.
            if (left.msMaskPresent == 1 && left.msUsed[g][b]) sign = -sign;
            int p = right.sf[g][b];
            p = p < -100 ? -100 : (p > 100 ? 100 : p);
            const float scale = sign * t.intensity[p + 100];
            for (int w = 0; w < ics.groupLength[g]; ++w) {
                const int base = (window + w) * length;
                for (int k = ics.swbOffset[b]; k < ics.swbOffset[b + 1]; ++k) r[base + k] = l[base + k] * scale;
            }
        }
        window += ics.groupLength[g];
    }
}

void AacApplyTns(AacChannelStream& cs) {
    const AacTnsData& tns = cs.tns;
    if (!tns.present) return;
    const AacQuantTables& t = aacQuantTables();
    const AacIcsInfo& ics = cs.ics;
    const bool isShort = ics.windowSequence == kEightShortSequence;
    const int windows = isShort ? 8 : 1;
    const int length = windowLength(ics);
    int limit = ics.maxSfb < tns.maxBand ? ics.maxSfb : tns.maxBand;
    if (limit > ics.numSwb) limit = ics.numSwb;
    for (int w = 0; w < windows; ++w) {
        float* lines = cs.channel->spectrum + w * length;
        int bottom = ics.numSwb;
        for (int f = 0; f < tns.nFilt[w]; ++f) {
            const int top = bottom;
            bottom = top - tns.length[w][f];
            if (bottom < 0) bottom = 0;
            int order = tns.order[w][f];
            if (order > tns.maxOrder) order = tns.maxOrder;
            if (order <= 0) continue;
            float lpc[kAacMaxTnsOrder + 1] = {1.0f};
            float tmp[kAacMaxTnsOrder + 1];
            const float* table = t.tnsCoef[tns.coefRes[w]][tns.coefCompress[w][f]];
            for (int m = 1; m <= order; ++m) {
                const float k = table[tns.coef[w][f][m - 1] & 15];
                for (int i = 1; i < m; ++i) tmp[i] = lpc[i] + k * lpc[m - i];
                for (int i = 1; i < m; ++i) lpc[i] = tmp[i];
                lpc[m] = k;
            }
            const int start = ics.swbOffset[bottom < limit ? bottom : limit];
            const int end = ics.swbOffset[top < limit ? top : limit];
            const int size = end - start;
            if (size <= 0) continue;
            const int step = tns.direction[w][f] ? -1 : 1;
            int pos = tns.direction[w][f] ? end - 1 : start;
            float state[kAacMaxTnsOrder] = {};
            for (int n = 0; n < size; ++n, pos += step) {
                float y = lines[pos];
                for (int i = 0; i < order; ++i) y -= lpc[i + 1] * state[i];
                for (int i = order - 1; i > 0; --i) state[i] = state[i - 1];
                state[0] = y;
                lines[pos] = y;
            }
        }
    }
}
