#include "codecs/aac/SbrEnvelope.h"

#include <algorithm>
#include <cmath>
#include <cstring>

void resetSbrChannelHistory(SbrChannelHistory& history, int timeSlots) {
    history = SbrChannelHistory{};
    history.prevEndBorder = static_cast<uint8_t>(timeSlots);
}

void deltaDecodeSbrEnvelope(const SbrFrequencyTables& t, SbrChannel& ch, float* prev) {
    const int nHigh = std::min<int>(t.nHigh, 48), nLow = std::min<int>(t.nLow, 24);
    const int odd = 2 * nLow - nHigh;  // 1 when the first low band covers one high band
    int pos = 0;
    for (int e = 0; e < ch.frame.numEnv && e < 5; ++e) {
        const bool high = ch.frame.freqRes[e] != 0;
        const int count = high ? nHigh : nLow;
        if (pos + count > 240) return;
        float* v = ch.envelope + pos;
        for (int i = 0; i < count; ++i) {
            const int firstHigh = high ? i : (i == 0 ? 0 : 2 * i - odd);
            const int lastHigh = high ? i : (i == 0 ? 1 - odd : firstHigh + 1);
            if (ch.bs_df_env[e])
                v[i] += prev[firstHigh];
            else if (i > 0)
                v[i] += v[i - 1];
            for (int k = firstHigh; k <= lastHigh && k < 48; ++k) prev[k] = v[i];
        }
        pos += count;
    }
}

namespace {

float dequantiseEnvelope(float e, int ampRes) {
    if (ampRes) return std::exp2(e + 5.0f) * 0.5f;
    if (e != std::floor(e)) return std::exp2(0.5f * e + 4.0f);
    const int i = static_cast<int>(e);
    const int half = i >= 0 ? i / 2 : -((-i + 1) / 2);  // floor(i / 2)
    return std::exp2(static_cast<float>(half + 5)) * ((i & 1) ? 0.7071067690849304f : 0.5f);
}

void dequantise(const SbrHeader& header, SbrChannel& ch) {
    for (int i = 0; i < ch.numEnvValues && i < 240; ++i) ch.envelope[i] = dequantiseEnvelope(ch.envelope[i], ch.ampRes);
    (void)header;
}

void conceal(SbrHeader& header, SbrChannel& ch, SbrChannelHistory& h) {
    const SbrFrequencyTables& t = *header.tables;
    const int n = header.numTimeSlots;
    ch.ampRes = h.prevAmpRes;
    ch.coupling = h.prevCoupling;
    std::memcpy(ch.bs_invf_mode, h.prevInvf, sizeof ch.bs_invf_mode);
    const int s = std::max(0, h.prevEndBorder - n);
    SbrFrameInfo& f = ch.frame;
    f = SbrFrameInfo{};
    f.frameClass = kFixFix;
    f.numEnv = 1;
    f.tE[0] = static_cast<uint8_t>(s);
    f.tE[1] = static_cast<uint8_t>(n);
    f.freqRes[0] = 1;
    f.lA = 255;
    f.numNoise = 1;
    f.tQ[0] = static_cast<uint8_t>(s);
    f.tQ[1] = static_cast<uint8_t>(n);
    ch.bs_df_env[0] = 1;
    ch.bs_df_noise[0] = 1;
    const int nHigh = std::min<int>(t.nHigh, 48);
    ch.numEnvValues = nHigh;
    const float step = ch.ampRes ? 1.0f : 2.0f;
    const float target = ch.coupling == 2 ? (ch.ampRes ? 12.0f : 24.0f) : 0.0f;
    for (int k = 0; k < nHigh; ++k) ch.envelope[k] = h.prevEnvelope[k] > target ? -step : step;
    for (int q = 0; q < 5; ++q) ch.noise[q] = 0.0f;
    std::memset(ch.bs_add_harmonic, 0, sizeof ch.bs_add_harmonic);
    deltaDecodeSbrEnvelope(t, ch, h.prevEnvelope);
    dequantise(header, ch);
}

}  // namespace

void decodeSbrEnvelope(SbrHeader& header, SbrChannel& ch, SbrChannelHistory& h, const SbrChannelHistory* other) {
    const SbrFrequencyTables& t = *header.tables;
    const int n = header.numTimeSlots;
    SbrFrameInfo& f = ch.frame;
    bool transition = false;
    if (!header.frameError) {
        const bool continues = f.tE[0] == h.prevEndBorder - n;
        if (header.prevFrameError) {
            transition = true;
        } else if (!continues) {
            if (ch.bs_df_env[0] == 0) {
                transition = true;
                header.prevFrameError = 1;
            } else {
                header.frameError = 1;
            }
        }
    }
    if (header.frameError) {
        conceal(header, ch, h);
        return;
    }
    if (transition) {
        const int s = std::max(0, h.prevEndBorder - n);
        const int l0 = f.tE[1] - f.tE[0];
        int l1 = l0;
        if (s < f.tE[1]) {
            f.tE[0] = static_cast<uint8_t>(s);
            f.tQ[0] = static_cast<uint8_t>(s);
            l1 = f.tE[1] - s;
        }
        if (ch.coupling != 2 && l0 > 0 && l1 > 0) {
            float corr = std::log2(static_cast<float>(l0) / static_cast<float>(l1));
            if (ch.ampRes == 0) corr *= 2.0f;
            const int count = f.freqRes[0] ? t.nHigh : t.nLow;
            // Frequency-coded values are deltas after the first: correcting the first corrects all.
            const int corrected = ch.bs_df_env[0] ? count : std::min(count, 1);
            for (int i = 0; i < corrected; ++i) ch.envelope[i] += corr;
        }
        if (ch.coupling != h.prevCoupling) {
            for (int k = 0; k < 48; ++k) {
                const float o = other ? other->prevEnvelope[k] : 0.0f;
                if (h.prevCoupling == 2)
                    h.prevEnvelope[k] = o;
                else if (ch.coupling == 2)
                    h.prevEnvelope[k] = 12.0f;
                else if (ch.coupling == 1)
                    h.prevEnvelope[k] = 0.5f * (h.prevEnvelope[k] + o);
            }
        }
    }
    float saved[48];
    std::memcpy(saved, h.prevEnvelope, sizeof saved);
    deltaDecodeSbrEnvelope(t, ch, h.prevEnvelope);
    const float limit = ch.ampRes ? 35.0f : 70.0f;
    bool error = false;
    for (int i = 0; i < ch.numEnvValues && i < 240; ++i) {
        if (ch.envelope[i] > limit) error = true;
        if (ch.envelope[i] < 0.0f) ch.envelope[i] = 0.0f;
    }
    for (float& p : h.prevEnvelope) p = std::clamp(p, 0.0f, limit);
    if (error) {
        header.frameError = 1;
        std::memcpy(h.prevEnvelope, saved, sizeof saved);
        conceal(header, ch, h);
        return;
    }
    dequantise(header, ch);
}

void decodeSbrNoise(int nQ, SbrChannel& ch, SbrChannelHistory& h) {
    nQ = std::clamp(nQ, 0, 5);
    const int floors = std::clamp<int>(ch.frame.numNoise, 1, 2);
    for (int q = 0; q < floors; ++q) {
        float* v = ch.noise + q * nQ;
        const float* reference = q == 0 ? h.prevNoise : ch.noise;
        for (int i = 0; i < nQ; ++i) {
            if (ch.bs_df_noise[q])
                v[i] += reference[i];
            else if (i > 0)
                v[i] += v[i - 1];
        }
        for (int i = 0; i < nQ; ++i) v[i] = std::clamp(v[i], 0.0f, 35.0f);
    }
    for (int i = 0; i < nQ; ++i) h.prevNoise[i] = ch.noise[(floors - 1) * nQ + i];
    if (ch.coupling == 0)
        for (int i = 0; i < floors * nQ; ++i) ch.noise[i] = std::exp2(6.0f - ch.noise[i]);
}

namespace {

void record(SbrChannelHistory& h, const SbrChannel& ch) {
    h.prevEndBorder = ch.frame.tE[std::clamp<int>(ch.frame.numEnv, 0, 5)];
    h.prevAmpRes = static_cast<uint8_t>(ch.ampRes);
    h.prevCoupling = ch.coupling;
    h.prevLA = ch.frame.lA;
    std::memcpy(h.prevInvf, ch.bs_invf_mode, sizeof h.prevInvf);
}

}  // namespace

void decodeSbrEnvelopes(SbrHeader& header, SbrChannel& ch0, SbrChannelHistory& h0, SbrChannel* ch1,
                        SbrChannelHistory* h1) {
    const int nQ = header.tables->nQ;
    const SbrChannel raw0 = ch0;
    const SbrChannelHistory history0 = h0;
    decodeSbrEnvelope(header, ch0, h0, h1);
    decodeSbrNoise(nQ, ch0, h0);
    if (ch1 && h1) {
        const bool clearBefore = header.frameError == 0;
        decodeSbrEnvelope(header, *ch1, *h1, &h0);
        decodeSbrNoise(nQ, *ch1, *h1);
        if (clearBefore && header.frameError) {
            // Channel 1 failed: channel 0 is decoded again from its own data, and so concealed.
            ch0 = raw0;
            h0 = history0;
            decodeSbrEnvelope(header, ch0, h0, h1);
            decodeSbrNoise(nQ, ch0, h0);
        }
        if (ch0.coupling != 0) {
            for (int i = 0; i < ch0.numEnvValues && i < 240; ++i) {
                const float ratio = ch1->envelope[i] / 65536.0f;
                const float level = 2.0f * ch0.envelope[i] / (1.0f + ratio);
                ch0.envelope[i] = level * ratio;
                ch1->envelope[i] = level;
            }
            const int count = std::clamp<int>(ch0.frame.numNoise, 1, 2) * std::clamp(nQ, 0, 5);
            for (int i = 0; i < count; ++i) {
                const float c = std::exp2(6.0f - ch0.noise[i]);
                const float b = std::exp2(ch1->noise[i] - 12.0f);
                const float d = 2.0f * c / (b + 1.0f);
                ch0.noise[i] = b * d;
                ch1->noise[i] = d;
            }
        }
        record(*h1, *ch1);
    }
    record(h0, ch0);
}
