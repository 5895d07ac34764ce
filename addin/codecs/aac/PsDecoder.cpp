#include "codecs/aac/PsDecoder.h"

#include "codecs/aac/SbrTables.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace {

constexpr int kSlots = 32;
constexpr int kAllpassSubbands = 30;
constexpr int kLongDelaySubbands = 42;  // subbands 30..41 are delayed by 14 slots, the rest by 1
constexpr int kBandsOfMode[3] = {10, 20, 34};
constexpr float kPeakDecay = 0.76592833836465f;
constexpr float kSmooth = 0.25f;
constexpr float kTransientImpact = 1.5f;
constexpr float kAllpassCoefficients[3] = {0.65143905753106f, 0.56471812200776f, 0.48954165955695f};
constexpr int kLinkDelays[3] = {3, 4, 5};
constexpr float kLinkFractions[3] = {0.43f, 0.75f, 0.347f};
constexpr float kFraction = 0.39f;

// The link tables have room for whole vectors of four (zeros past the allpass subbands).
constexpr int kAllpassPadded = 32;

struct PsTables {
    float phiRe[kAllpassSubbands], phiIm[kAllpassSubbands];  // the pre-delay's phase
    float qRe[3][kAllpassPadded], qIm[3][kAllpassPadded];    // each link's phase
    float decay[kAllpassSubbands];
    float linkGain[3][kAllpassPadded];  // each link's coefficient times the band's decay
};

float centreFrequency(int k) { return k < 10 ? kPsCentreEighths20[k] / 8.0f : static_cast<float>(k) - 6.5f; }

const PsTables& psTables() {
    static PsTables t;
    static std::once_flag once;
    std::call_once(once, [] {
        const double pi = 3.14159265358979323846;
        for (int k = 0; k < kAllpassSubbands; ++k) {
            const double f = centreFrequency(k);
            t.phiRe[k] = static_cast<float>(std::cos(-pi * kFraction * f));
            t.phiIm[k] = static_cast<float>(std::sin(-pi * kFraction * f));
            for (int m = 0; m < 3; ++m) {
                t.qRe[m][k] = static_cast<float>(std::cos(-pi * kLinkFractions[m] * f));
                t.qIm[m][k] = static_cast<float>(std::sin(-pi * kLinkFractions[m] * f));
            }
            const int qmf = k < 10 ? 0 : k - 7;
            t.decay[k] = qmf < 4 ? 1.0f : 1.15f - 0.05f * static_cast<float>(qmf);
            for (int m = 0; m < 3; ++m) t.linkGain[m][k] = kAllpassCoefficients[m] * t.decay[k];
        }
    });
    return t;
}

// Spreads or maps a parameter set of 10, 20 or 34 bands onto the 20 processing bands.
void mapTo20(const int8_t* in, int count, int8_t* out) {
    if (count == 10) {
        for (int b = 0; b < 10; ++b) out[2 * b] = out[2 * b + 1] = in[b];
    } else if (count == 20) {
        std::memcpy(out, in, 20);
    } else {
        out[0] = static_cast<int8_t>((2 * in[0] + in[1]) / 3);
        out[1] = static_cast<int8_t>((in[1] + 2 * in[2]) / 3);
        out[2] = static_cast<int8_t>((2 * in[3] + in[4]) / 3);
        out[3] = static_cast<int8_t>((in[4] + 2 * in[5]) / 3);
        out[4] = static_cast<int8_t>((in[6] + in[7]) / 2);
        out[5] = static_cast<int8_t>((in[8] + in[9]) / 2);
        out[6] = in[10];
        out[7] = in[11];
        out[8] = static_cast<int8_t>((in[12] + in[13]) / 2);
        out[9] = static_cast<int8_t>((in[14] + in[15]) / 2);
        out[10] = in[16];
        out[11] = in[17];
        out[12] = in[18];
        out[13] = in[19];
        out[14] = static_cast<int8_t>((in[20] + in[21]) / 2);
        out[15] = static_cast<int8_t>((in[22] + in[23]) / 2);
        out[16] = static_cast<int8_t>((in[24] + in[25]) / 2);
        out[17] = static_cast<int8_t>((in[26] + in[27]) / 2);
        out[18] = static_cast<int8_t>((in[28] + in[29] + in[30] + in[31]) / 4);
        out[19] = static_cast<int8_t>((in[32] + in[33]) / 2);
    }
}

}  // namespace

void PsDecoder::initPsState() {
    *this = PsDecoder{};
    // Both outputs start as the mono signal (h11 = h12 = 1), so the first envelope moves from a
    // plain copy to its targets instead of fading in from silence.
    for (float(&h)[4] : m_h) h[0] = h[1] = 1.0f;
    // The 20-band layout splits QMF band 0 into 6 and bands 1 and 2 into 2 each.
    static constexpr int kResolutions[3] = {8, 2, 2};
    (void)m_hybrid.Init(3, kResolutions);
    psTables();
}

int PsDecoder::parse(SbrBitReader& reader, int64_t bitsAvailable) {
    const int64_t start = reader.position();
    const int64_t end = start + std::max<int64_t>(bitsAvailable, 0);
    if (reader.read(1)) {
        m_headerSeen = true;
        m_enableIid = reader.read(1) != 0;
        if (m_enableIid) {
            const int mode = static_cast<int>(reader.read(3));
            m_iidFine = mode >= 3;
            m_iidMode = mode >= 3 ? mode - 3 : mode;
        }
        m_enableIcc = reader.read(1) != 0;
        if (m_enableIcc) {
            const int mode = static_cast<int>(reader.read(3));
            m_iccMode = mode >= 3 ? mode - 3 : mode;
        }
        m_enableExt = reader.read(1) != 0;
    }
    const bool variable = reader.read(1) != 0;
    const int code = static_cast<int>(reader.read(2));
    m_numEnv = variable ? code + 1 : (code == 3 ? 4 : code);
    if (variable) {
        int last = 0;
        for (int e = 0; e < m_numEnv; ++e) {
            const int border = static_cast<int>(reader.read(5)) + 1;
            last = std::clamp(border, last + 1, kSlots - (m_numEnv - 1 - e));
            m_borders[e] = last;
        }
        if (m_borders[m_numEnv - 1] < kSlots) {
            // The last envelope's parameters hold to the end of the frame.
            m_borders[m_numEnv] = kSlots;
            ++m_numEnv;
        }
    } else {
        for (int e = 0; e < m_numEnv; ++e) m_borders[e] = (e + 1) * kSlots / m_numEnv;
    }
    if (!m_headerSeen || m_iidMode > 2 || m_iccMode > 2) {
        reader.setPosition(end);
        return static_cast<int>(end - start);
    }
    const int readEnv = variable && m_numEnv > code + 1 ? code + 1 : m_numEnv;
    for (int e = 0; e < readEnv; ++e) {
        if (m_enableIid) {
            m_iidTime[e] = reader.read(1) != 0;
            const int book =
                m_iidFine ? (m_iidTime[e] ? kPsIidDtFine : kPsIidDfFine) : (m_iidTime[e] ? kPsIidDt : kPsIidDf);
            for (int b = 0; b < kBandsOfMode[m_iidMode]; ++b)
                m_iid[e][b] = static_cast<int8_t>(SbrHuffmanDecode(book, reader));
        }
    }
    for (int e = 0; e < readEnv; ++e) {
        if (m_enableIcc) {
            m_iccTime[e] = reader.read(1) != 0;
            const int book = m_iccTime[e] ? kPsIccDt : kPsIccDf;
            for (int b = 0; b < kBandsOfMode[m_iccMode]; ++b)
                m_icc[e][b] = static_cast<int8_t>(SbrHuffmanDecode(book, reader));
        }
    }
    if (m_enableExt) {
        int count = static_cast<int>(reader.read(4));
        if (count == 15) count += static_cast<int>(reader.read(8));
        reader.setPosition(reader.position() + 8 * static_cast<int64_t>(count));
    }
    if (reader.position() > end) {
        // Ran past the extension: the data are not used.
        reader.setPosition(end);
        return static_cast<int>(end - start);
    }
    m_readEnv = readEnv;
    decodePsParameters();
    m_frameActive = true;
    m_seen = true;
    return static_cast<int>(reader.position() - start);
}

void PsDecoder::decodePsParameters() {
    const int iidBands = kBandsOfMode[m_iidMode], iccBands = kBandsOfMode[m_iccMode];
    const int iidLimit = m_iidFine ? 15 : 7;
    if (m_readEnv == 0) {
        // No new parameters: the last envelope's stay.
        std::memcpy(m_iidPar[0], m_lastIidPar, sizeof m_lastIidPar);
        std::memcpy(m_iccPar[0], m_lastIccPar, sizeof m_lastIccPar);
        m_numEnv = 1;
        m_borders[0] = kSlots;
        return;
    }
    for (int e = 0; e < m_readEnv; ++e) {
        int8_t iid[34] = {}, icc[34] = {};
        if (m_enableIid) {
            const int stride = iidBands == 10 ? 2 : 1;
            for (int b = 0; b < iidBands; ++b) {
                const int previous = m_iidTime[e] ? m_prevIid[b * stride] : (b > 0 ? iid[b - 1] : 0);
                iid[b] = static_cast<int8_t>(std::clamp(previous + m_iid[e][b], -iidLimit, iidLimit));
            }
            // Kept at the positions of the finer layouts, so that a later time delta finds them.
            for (int b = iidBands - 1; b >= 0; --b)
                for (int j = 0; j < stride; ++j) m_prevIid[b * stride + j] = iid[b];
        } else {
            std::memset(m_prevIid, 0, sizeof m_prevIid);
        }
        if (m_enableIcc) {
            const int stride = iccBands == 10 ? 2 : 1;
            for (int b = 0; b < iccBands; ++b) {
                const int previous = m_iccTime[e] ? m_prevIcc[b * stride] : (b > 0 ? icc[b - 1] : 0);
                icc[b] = static_cast<int8_t>(std::clamp(previous + m_icc[e][b], 0, 7));
            }
            for (int b = iccBands - 1; b >= 0; --b)
                for (int j = 0; j < stride; ++j) m_prevIcc[b * stride + j] = icc[b];
        } else {
            std::memset(m_prevIcc, 0, sizeof m_prevIcc);
        }
        mapTo20(iid, m_enableIid ? iidBands : 20, m_iidPar[e]);
        mapTo20(icc, m_enableIcc ? iccBands : 20, m_iccPar[e]);
    }
    for (int e = m_readEnv; e < m_numEnv; ++e) {
        std::memcpy(m_iidPar[e], m_iidPar[m_readEnv - 1], sizeof m_iidPar[0]);
        std::memcpy(m_iccPar[e], m_iccPar[m_readEnv - 1], sizeof m_iccPar[0]);
    }
    std::memcpy(m_lastIidPar, m_iidPar[m_numEnv - 1], sizeof m_lastIidPar);
    std::memcpy(m_lastIccPar, m_iccPar[m_numEnv - 1], sizeof m_lastIccPar);
}

void PsDecoder::mixingTargets(int e, float (*h)[4]) const {
    for (int b = 0; b < kBands; ++b) {
        const int iid = m_iidPar[e][b];
        const float c = m_iidFine ? kPsIidScaleFine[iid + 15] : kPsIidScaleDefault[iid + 7];
        const float c1 = std::sqrt(2.0f / (1.0f + c * c));
        const float c2 = c * c1;
        const float alpha = 0.5f * kPsIccAngle[m_iccPar[e][b] & 7];
        const float beta = alpha * (c1 - c2) / 1.4142135f;
        h[b][0] = c2 * std::cos(beta + alpha);
        h[b][1] = c1 * std::cos(beta - alpha);
        h[b][2] = c2 * std::sin(beta + alpha);
        h[b][3] = c1 * std::sin(beta - alpha);
    }
}

void PsDecoder::startEnvelope(int e, int slot) {
    float target[kBands][4];
    mixingTargets(e, target);
    const float slots = static_cast<float>(std::max(m_borders[e] - slot, 1));
    for (int b = 0; b < kBands; ++b)
        for (int j = 0; j < 4; ++j) m_step[b][j] = (target[b][j] - m_h[b][j]) / slots;
}

void PsDecoder::beginSlots() {
    m_slotEnvelope = 0;
    startEnvelope(0, 0);
}

void PsDecoder::process(const float (*re)[64], const float (*im)[64], float (*leftRe)[64], float (*leftIm)[64],
                        float (*rightRe)[64], float (*rightIm)[64]) {
    beginSlots();
    for (int n = 0; n < kSlots; ++n) processSlot(n, re, im, leftRe[n], leftIm[n], rightRe[n], rightIm[n]);
}

void PsDecoder::processSlot(int n, const float (*re)[64], const float (*im)[64], float* leftRe, float* leftIm,
                            float* rightRe, float* rightIm) {
    const PsTables& t = psTables();
    while (m_slotEnvelope + 1 < m_numEnv && n >= m_borders[m_slotEnvelope]) {
        const int start = m_borders[m_slotEnvelope];
        startEnvelope(++m_slotEnvelope, start);
    }
    // Hybrid split of bands 0..2, centred on row n + 6.
    float sRe[kSubbands], sIm[kSubbands];
    const float qRe[3] = {re[n + 6][0], re[n + 6][1], re[n + 6][2]};
    const float qIm[3] = {im[n + 6][0], im[n + 6][1], im[n + 6][2]};
    m_hybrid.Analyse(qRe, qIm, sRe, sIm);
    for (int k = 10; k < kSubbands; ++k) {
        sRe[k] = re[n][k - 7];
        sIm[k] = im[n][k - 7];
    }

    // Transient gains per parameter band.
    // Runs of subbands of one band are summed in a register before they join the band's sum.
    float power[kBands] = {};
    for (int k = 0; k < kSubbands;) {
        const int b = kPsBandOfSubband20[k];
        float run = sRe[k] * sRe[k] + sIm[k] * sIm[k];
        for (++k; k < kSubbands && kPsBandOfSubband20[k] == b; ++k) run += sRe[k] * sRe[k] + sIm[k] * sIm[k];
        power[b] += run;
    }
    float gain[kBands];
    for (int b = 0; b < kBands; ++b) {
        m_peakDecay[b] = std::max(m_peakDecay[b] * kPeakDecay, power[b]);
        m_power[b] += kSmooth * (power[b] - m_power[b]);
        m_peakDiff[b] += kSmooth * (m_peakDecay[b] - power[b] - m_peakDiff[b]);
        gain[b] =
            kTransientImpact * m_peakDiff[b] <= m_power[b] ? 1.0f : m_power[b] / (kTransientImpact * m_peakDiff[b]);
    }

    // Decorrelation.
    float dRe[kSubbands], dIm[kSubbands];
    const int prePos = m_prePos;
    int oldLink[3];
    for (int m = 0; m < 3; ++m) oldLink[m] = (m_linkPos + 5 - kLinkDelays[m]) % 5;
    // Two slots of delay with the fractional phase, then the three links one after the other,
    // each over all the allpass subbands (they are independent of each other).
    for (int k = 0; k < kAllpassSubbands; ++k) {
        const float pr = m_preRe[k][prePos], pi = m_preIm[k][prePos];
        m_preRe[k][prePos] = sRe[k];
        m_preIm[k][prePos] = sIm[k];
        dRe[k] = pr * t.phiRe[k] - pi * t.phiIm[k];
        dIm[k] = pr * t.phiIm[k] + pi * t.phiRe[k];
    }
    for (int k = kAllpassSubbands; k < kAllpassPadded; ++k) dRe[k] = dIm[k] = 0.0f;
    for (int m = 0; m < 3; ++m) {
        const float* oldRe = m_linkRe[m][oldLink[m]];
        const float* oldIm = m_linkIm[m][oldLink[m]];
        float* newRe = m_linkRe[m][m_linkPos];
        float* newIm = m_linkIm[m][m_linkPos];
#if defined(__SSE__)
        // Four subbands per vector (the last vector runs into the padding and into dRe[30..31],
        // which the delays below overwrite); the same products and sums as the scalar loop.
        static_assert(kAllpassPadded % 4 == 0 && kAllpassPadded <= kSubbands);
        for (int k = 0; k < kAllpassPadded; k += 4) {
            const __m128 a = _mm_loadu_ps(t.linkGain[m] + k);
            const __m128 cr = _mm_loadu_ps(t.qRe[m] + k), ci = _mm_loadu_ps(t.qIm[m] + k);
            const __m128 lr = _mm_loadu_ps(oldRe + k), li = _mm_loadu_ps(oldIm + k);
            const __m128 qr = _mm_sub_ps(_mm_mul_ps(lr, cr), _mm_mul_ps(li, ci));
            const __m128 qi = _mm_add_ps(_mm_mul_ps(lr, ci), _mm_mul_ps(li, cr));
            const __m128 wr = _mm_add_ps(_mm_loadu_ps(dRe + k), _mm_mul_ps(a, qr));
            const __m128 wi = _mm_add_ps(_mm_loadu_ps(dIm + k), _mm_mul_ps(a, qi));
            _mm_storeu_ps(newRe + k, wr);
            _mm_storeu_ps(newIm + k, wi);
            _mm_storeu_ps(dRe + k, _mm_sub_ps(qr, _mm_mul_ps(a, wr)));
            _mm_storeu_ps(dIm + k, _mm_sub_ps(qi, _mm_mul_ps(a, wi)));
        }
#else
        for (int k = 0; k < kAllpassSubbands; ++k) {
            const float a = t.linkGain[m][k];
            // w(n - d) with the link's phase.
            const float lr = oldRe[k], li = oldIm[k];
            const float qr = lr * t.qRe[m][k] - li * t.qIm[m][k];
            const float qi = lr * t.qIm[m][k] + li * t.qRe[m][k];
            const float wr = dRe[k] + a * qr, wi = dIm[k] + a * qi;
            newRe[k] = wr;
            newIm[k] = wi;
            dRe[k] = qr - a * wr;
            dIm[k] = qi - a * wi;
        }
#endif
    }
    const int oldLong = m_delayPos, oldShort = (m_delayPos + 13) % 14;  // 14 and 1 slots back
    for (int k = kAllpassSubbands; k < kSubbands; ++k) {
        const int old = k < kLongDelaySubbands ? oldLong : oldShort;
        dRe[k] = m_delayRe[k][old];
        dIm[k] = m_delayIm[k][old];
        m_delayRe[k][m_delayPos] = sRe[k];
        m_delayIm[k][m_delayPos] = sIm[k];
    }
    m_prePos ^= 1;
    m_linkPos = (m_linkPos + 1) % 5;
    m_delayPos = (m_delayPos + 1) % 14;

    // Mixing.
    for (int b = 0; b < kBands; ++b)
        for (int j = 0; j < 4; ++j) m_h[b][j] += m_step[b][j];
    // The mixing matrix per subband (its band's, the decorrelated side scaled by the transient
    // gain), then the hybrid subbands into the split bands and the QMF bands straight into
    // their rows.
    float c0[kSubbands], c1[kSubbands], c2[kSubbands], c3[kSubbands];
    for (int k = 0; k < kSubbands; ++k) {
        const int b = kPsBandOfSubband20[k];
        const float* h = m_h[b];
        c0[k] = h[0];
        c1[k] = h[1];
        c2[k] = h[2] * gain[b];
        c3[k] = h[3] * gain[b];
    }
    float lRe[10], lIm[10], rRe[10], rIm[10];
    for (int k = 0; k < 10; ++k) {
        lRe[k] = c0[k] * sRe[k] + c2[k] * dRe[k];
        lIm[k] = c0[k] * sIm[k] + c2[k] * dIm[k];
        rRe[k] = c1[k] * sRe[k] + c3[k] * dRe[k];
        rIm[k] = c1[k] * sIm[k] + c3[k] * dIm[k];
    }
    m_hybrid.Synthesise(lRe, lIm, leftRe, leftIm);
    m_hybrid.Synthesise(rRe, rIm, rightRe, rightIm);
    for (int k = 10; k < kSubbands; ++k) {
        leftRe[k - 7] = c0[k] * sRe[k] + c2[k] * dRe[k];
        leftIm[k - 7] = c0[k] * sIm[k] + c2[k] * dIm[k];
        rightRe[k - 7] = c1[k] * sRe[k] + c3[k] * dRe[k];
        rightIm[k - 7] = c1[k] * sIm[k] + c3[k] * dIm[k];
    }
}
