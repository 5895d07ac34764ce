#include "codecs/aac/AacPrediction.h"

#include <bit>
#include <cstdint>

namespace {

constexpr float kAttenuation = 0.953125f;
constexpr float kForgetting = 0.90625f;
constexpr int kResetInterval = 30;

void resetCell(AacPredictorLine& cell) { cell = {0, 0, 0, 0, 1, 1}; }

void resetAll(PredictorState& p) {
    for (AacPredictorLine& cell : p.cells) resetCell(cell);
    p.initialised = 1;
}

// A / var, rounded to 16 bits; 0 when the variance has vanished (it would give no finite gain).
float gainOf(float var) {
    const float gain = aacRound16(kAttenuation / var);  // computed either way: a select, no branch
    return var > 0 ? gain : 0.0f;
}

}  // namespace

int applyMainPrediction(AacChannelStream& cs) {
    AacChannel& ch = *cs.channel;
    if (!ch.prediction) return 1;
    PredictorState& p = *ch.prediction;
    const AacIcsInfo& ics = cs.ics;
    if (ics.windowSequence == kEightShortSequence) {
        resetAll(p);
        return 0;
    }
    if (!p.initialised) resetAll(p);
    float* x = ch.spectrum;
    for (int b = 0; b < p.updateLimit; ++b) {
        const bool used = p.present && b < p.bandLimit && p.used[b];
        for (int k = ics.swbOffset[b]; k < ics.swbOffset[b + 1] && k < kAacPredictorLines; ++k) {
            AacPredictorLine& c = p.cells[k];
            const float k1 = gainOf(c.var0) * c.cor0;
            if (used) {
                const float k2 = gainOf(c.var1) * c.cor1;
                x[k] += aacRound16(k1 * c.r0 + k2 * c.r1);
            }
            const float e0 = x[k];
            const float e1 = e0 - k1 * c.r0;
            const float var0 = 0.5f * (c.r0 * c.r0 + e0 * e0) + kForgetting * c.var0;
            const float cor0 = c.r0 * e0 + kForgetting * c.cor0;
            const float var1 = 0.5f * (c.r1 * c.r1 + e1 * e1) + kForgetting * c.var1;
            const float cor1 = c.r1 * e1 + kForgetting * c.cor1;
            const float r1 = kAttenuation * (c.r0 - k1 * e0);
            const float r0 = kAttenuation * e0;
            c.r0 = aacTrunc16(r0);
            c.r1 = aacTrunc16(r1);
            c.cor0 = aacTrunc16(cor0);
            c.cor1 = aacTrunc16(cor1);
            c.var0 = aacTrunc16(var0);
            c.var1 = aacTrunc16(var1);
        }
    }
    if (p.present && p.reset) {
        for (int k = p.resetGroup - 1; k < kAacPredictorLines; k += kResetInterval) resetCell(p.cells[k]);
    }
    return 0;
}
