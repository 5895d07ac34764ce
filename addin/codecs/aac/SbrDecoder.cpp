#include "codecs/aac/SbrDecoder.h"

#include <algorithm>
#include <cstring>
#include <new>

void SbrDecoder::init(int coreRate, int frameLength) {
    initSbrHeader(m_header, coreRate, frameLength, &m_tables);
    m_header.ps = &m_ps;
    m_ps.initPsState();
    m_tables = SbrFrequencyTables{};
    m_patch = SbrPatch{};
    for (SbrChannelHistory& h : m_history) resetSbrChannelHistory(h, m_header.numTimeSlots);
}

SbrDecoder* SbrDecoder::Create(int coreRate, int frameLength, int downsampled, int /*setupFlag*/) {
    if (frameLength != 1024 || downsampled != 0 || coreRate <= 0) return nullptr;
    auto* decoder = new (std::nothrow) SbrDecoder();
    if (!decoder) return nullptr;
    decoder->init(coreRate, frameLength);
    return decoder;
}

int SbrDecoder::Destroy(SbrDecoder* decoder) {
    delete decoder;
    return 0;
}

int SbrDecoder::DecodeFrame(SbrDecoder* decoder, const SbrExtensionPayload* payload, float* work, int* channels,
                            int usable, int downsampled, int lfe, bool stereoAllowed) {
    if (!decoder || !work || !channels || downsampled != 0) return kNoOutput;
    const bool hasPayload = payload && payload->bytes && payload->count >= 1;
    const int elementId = hasPayload ? payload->elementId : (lfe ? 3 : 0);
    return decoder->decodeFrame(elementId, payload ? payload->extensionType : -1, hasPayload ? payload->bytes : nullptr,
                                hasPayload ? payload->count : 0, work, *channels, channels, stereoAllowed, usable != 0);
}

void SbrDecoder::installDefaults() {
    const int frameLength = m_header.frameLength;
    // The frame-error flags are not settings: they outlive the fall-back.
    const uint8_t frameError = m_header.frameError, prevFrameError = m_header.prevFrameError;
    initSbrHeader(m_header, m_header.outputRate / 2, frameLength, &m_tables);
    m_header.frameError = frameError;
    m_header.prevFrameError = prevFrameError;
    m_header.ps = &m_ps;
    deriveSbrFrequencyTables(m_header);
    // No band is regenerated on default settings.
    m_tables.kx = 32;
    m_tables.upperBand = 32;
    m_header.state = 1;
}

int SbrDecoder::readPayload(int elementId, int extensionType, const uint8_t* payload, int count, bool usable) {
    SbrHeader& h = m_header;
    m_usable = usable;
    m_tablesChanged = false;
    m_ps.beginFrame();
    if (!payload || count < 1) {
        if (h.state != 0) h.state = 1;
        return 0;
    }
    h.prevFrameError = h.frameError;
    const int entryState = h.state;
    const bool pair = elementId == 1;
    SbrBitReader reader;
    reader.init(payload, static_cast<int64_t>(count) * 8, 4);
    if (elementId > 1) {
        // Nothing is read; the last good state stays in use.
        h.frameError = 1;
        return 0;
    }
    bool headerFlag = false;
    const int covered = count * 8 - 14;
    if (extensionType == 14 && covered < 0) {
        // No room for the check word: the one bit there is taken as bs_header_flag.
        headerFlag = reader.read(1) != 0;
        h.frameError = 1;
    } else {
        if (extensionType == 14 && !SbrCheckCrc(reader, covered)) {
            h.frameError = 1;
            usable = false;
        }
        headerFlag = reader.read(1) != 0;
    }
    bool replaced = false;
    bool readData = false;
    bool dataRead = false;
    if (headerFlag && readSbrHeader(h, reader, pair)) {
        if (deriveSbrFrequencyTables(h) == 0) {
            h.state = 2;
            replaced = true;
            readData = true;
        } else if (h.state == 0) {
            return 13;
        } else {
            installDefaults();
            m_tablesChanged = true;
        }
    } else if (h.state == 0) {
        installDefaults();
        m_tablesChanged = true;
    } else {
        readData = h.state == 2;
    }
    if (readData) {
        const int ok = pair ? readSbrChannelPairElement(h, m_channels[0], m_channels[1], reader)
                            : readSbrSingleChannelElement(h, m_channels[0], reader);
        const int64_t used = (reader.position() + 7) / 8 * 8;
        if (!ok || used != static_cast<int64_t>(count) * 8) usable = false;
        dataRead = true;
    }
    for (int c = 0; c < 2 && replaced && h.state == 2; ++c)
        if (setupSbrPatches(m_patch, m_state[c].generator, m_tables.kx, m_tables.fMaster, m_tables.nMaster,
                            m_tables.upperBand, h.numTimeSlots * h.qmfSlotsPerSlot, m_tables.fTableNoise, m_tables.nQ,
                            h.outputRate, c) != 0)
            h.state = 1;
    if (replaced) m_tablesChanged = true;
    if (replaced && h.state == 2 && SbrLimiterBands(m_limiter, m_tables, m_patch, h.bs_limiter_bands) != 0 &&
        m_limiter.numBands == 0)
        h.state = 1;
    m_usable = usable;
    if (!usable) h.frameError = 1;
    // Envelopes of unusable frames are concealed from the history.
    if (h.state == 2 && (usable || entryState != 0))
        decodeSbrEnvelopes(h, m_channels[0], m_history[0], pair ? &m_channels[1] : nullptr,
                           pair ? &m_history[1] : nullptr);
    return usable && dataRead ? 1 : 0;
}

// The QMF banks and rows start afresh for new tables. The generator's chirp factors and saved
// low-band rows, the previous inverse-filtering modes and the previous kx carry over (they start
// at zero with the decoder): low bands that the new kx adds are cleared by the first frame.
void SbrDecoder::resetSbrChannel(ChannelState& s) {
    initQmfAnalysisBank(s.analysis, 32, m_tables.kx);
    initQmfSynthesisBank(s.synthesis, 32, 64, false);
    s.generator.patch = &m_patch;
    resetSbrHfAdjuster(s.adjuster);
    std::memset(s.re, 0, sizeof s.re);
    std::memset(s.im, 0, sizeof s.im);
}

void SbrDecoder::processSbrChannel(int c, const float* input, bool full, bool lowPower) {
    ChannelState& s = m_state[c];
    const SbrChannel& ch = m_channels[c];
    const int kx = std::min<int>(m_tables.kx, 32);
    if (lowPower != s.lowPower) {
        // Rows made in the other mode: real rows carry no imaginary part.
        std::memset(s.im, 0, sizeof s.im);
        std::memset(s.generator.prevIm, 0, sizeof s.generator.prevIm);
        s.lowPower = lowPower;
    }
    std::memmove(s.re[0], s.re[32], 6 * sizeof s.re[0]);
    std::memmove(s.im[0], s.im[32], 6 * sizeof s.im[0]);
    s.analysis.lowBand = kx;
    qmfAnalysis(input, s.re + 6, s.im + 6, s.analysis, lowPower);
    if (full) {
        const int tStart = std::min<int>(ch.frame.tE[0], 16);
        if (kx > s.prevKx) {
            // Subbands that join the low band no longer hold low-band history.
            for (int r = 2 * tStart; r < 6; ++r)
                for (int k = s.prevKx; k < kx; ++k) s.re[r][k] = s.im[r][k] = 0.0f;
            for (int k = s.prevKx; k < kx; ++k) {
                s.generator.prevRe[0][k] = s.generator.prevRe[1][k] = 0.0f;
                s.generator.prevIm[0][k] = s.generator.prevIm[1][k] = 0.0f;
            }
        }
        const int numEnv = std::clamp<int>(ch.frame.numEnv, 1, 5);
        generateSbrHighBand(s.generator, s.re, s.im, tStart, ch.frame.tE[numEnv] - m_header.numTimeSlots, m_tables.nQ,
                            ch.bs_invf_mode, s.prevInvf, kx, lowPower, s.degree);
        SbrEnvelopeAdjuster(s.adjuster, s.re, s.im, ch, m_header, m_limiter, lowPower, s.degree);
        std::memcpy(s.prevInvf, ch.bs_invf_mode, sizeof s.prevInvf);
    }
    s.prevKx = kx;
}

int SbrDecoder::decodeFrame(int elementId, int extensionType, const uint8_t* payload, int count, float* samples,
                            int channels, int* outChannels, bool stereoAllowed, bool usable) {
    const int entryState = m_header.state;
    const bool lfe = elementId == 3;
    bool pair = channels == 2;
    if (!payload || count < 1) {
        if (lfe || m_header.state != 0) m_header.state = 1;
        m_usable = usable;
        m_tablesChanged = false;
        m_ps.beginFrame();
    } else {
        pair = elementId == 1;
        if (readPayload(elementId, extensionType, payload, count, usable) == 13) {
            m_header.state = 0;
            return kNoOutput;
        }
    }
    // Without an earlier state, a frame flagged in error gives nothing until a header's frame
    // clears the flag.
    if (m_header.state == 0 || !(m_usable || entryState != 0) || (entryState == 0 && m_header.frameError != 0)) {
        m_header.state = 0;
        return kNoOutput;
    }
    if (m_tablesChanged || entryState == 0) {
        for (int c = 0; c < 2; ++c) resetSbrChannel(m_state[c]);
    }
    const bool full = m_header.state == 2;
    int made = pair && channels == 2 ? 2 : 1;
    const bool stereo = made == 1 && !pair && stereoAllowed && m_ps.seen();
    const bool lowPower = pair && m_mode == kRealPairs;
    for (int c = 0; c < made; ++c) {
        processSbrChannel(c, samples + 1024 * c, full, lowPower);
        if (!stereo)
            qmfSynthesis(m_state[c].re, m_state[c].im, m_scratch + kOutputLength * c, m_state[c].synthesis, lowPower);
    }
    if (stereo) {
        // Two passes over the mono channel's rows: the first makes the left channel and leaves the
        // right one's rows behind (or, with parametric stereo off this frame, the mono rows), which
        // the second synthesises on the second channel's bank.
        ChannelState& s = m_state[0];
        qmfSynthesis(s.re, s.im, m_scratch, s.synthesis, false, &m_ps, m_ps.frameActive() && full);
        qmfSynthesis(s.re, s.im, m_scratch + kOutputLength, m_state[1].synthesis);
        made = 2;
    }
    std::memcpy(samples, m_scratch, sizeof(float) * kOutputLength * made);
    if (outChannels) *outChannels = made;
    return 0;
}
