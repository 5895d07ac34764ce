#pragma once

#include "codecs/aac/PsHybridFilter.h"
#include "codecs/aac/SbrBitstream.h"

#include <cstdint>

// Parametric stereo (baseline, 20 stereo bands): a mono SBR channel's QMF rows become a stereo
// pair from per-frame intensity and coherence parameters, through a hybrid split of the three
// lowest QMF bands, a decorrelator and the Ra mixing.
class PsDecoder {
public:
    static constexpr int kSubbands = 71;  // 10 hybrid subbands, then QMF bands 3..63
    static constexpr int kBands = 20;

    void initPsState();
    // Reads one ps_data block of at most `bitsAvailable` bits; the bits read.
    int parse(SbrBitReader& reader, int64_t bitsAvailable);
    // True when this frame's data turn the channel into a pair (cleared by beginFrame).
    bool frameActive() const { return m_frameActive; }
    // Whether parametric stereo has been seen since init: the element then stays a pair.
    bool seen() const { return m_seen; }
    void beginFrame() { m_frameActive = false; }
    // The decoded IID and ICC indexes of envelope `e` on the 20 bands (for tests).
    const int8_t* iidParameters(int e) const { return m_iidPar[e % 5]; }
    const int8_t* iccParameters(int e) const { return m_iccPar[e % 5]; }
    int envelopes() const { return m_numEnv; }
    // The frame's 32 slots: `re`/`im` hold 38 rows (rows n .. n + 6 feed slot n's hybrid split of
    // bands 0..2); writes the left and right rows of slots 0..31.
    void process(const float (*re)[64], const float (*im)[64], float (*leftRe)[64], float (*leftIm)[64],
                 float (*rightRe)[64], float (*rightIm)[64]);
    // The same a slot at a time, in order from slot 0 after beginSlots: slot n reads rows n and
    // n + 6 of the frame's rows and writes its left and right rows.
    void beginSlots();
    void processSlot(int n, const float (*re)[64], const float (*im)[64], float* leftRe, float* leftIm, float* rightRe,
                     float* rightIm);

private:
    void decodePsParameters();
    void mixingTargets(int envelope, float (*h)[4]) const;
    void startEnvelope(int envelope, int slot);

    // Parsed data.
    bool m_enableIid = false, m_enableIcc = false, m_enableExt = false;
    int m_iidMode = 0, m_iccMode = 0;  // band resolution 0..2
    bool m_iidFine = false;
    bool m_headerSeen = false;
    int m_numEnv = 0;
    int m_readEnv = 0;      // envelopes read; the rest repeat the last
    int m_borders[6] = {};  // envelope ends in slots
    int8_t m_iid[5][34] = {}, m_icc[5][34] = {};
    bool m_iidTime[5] = {}, m_iccTime[5] = {};
    bool m_frameActive = false;
    bool m_seen = false;

    // Decoded parameters per envelope (20 bands) and the last envelope, spread to 34 positions.
    int8_t m_iidPar[5][kBands] = {}, m_iccPar[5][kBands] = {};
    int8_t m_prevIid[34] = {}, m_prevIcc[34] = {};
    int8_t m_lastIidPar[kBands] = {}, m_lastIccPar[kBands] = {};

    // Hybrid split of QMF bands 0..2 into subbands 0..9.
    PsHybridFilter m_hybrid;
    // Decorrelator: two-slot pre-delay and three allpass links (5 slots kept) for subbands 0..29,
    // plain delay lines of 14 slots for the rest.
    float m_preRe[30][2] = {}, m_preIm[30][2] = {};
    int m_prePos = 0;
    float m_linkRe[3][5][32] = {}, m_linkIm[3][5][32] = {};  // per link, slot and subband (padded)
    int m_linkPos = 0;
    float m_delayRe[kSubbands][14] = {}, m_delayIm[kSubbands][14] = {};
    int m_delayPos = 0;
    // Transient detection per parameter band.
    float m_peakDecay[kBands] = {}, m_peakDiff[kBands] = {}, m_power[kBands] = {};
    // Mixing coefficients in use (h11, h12, h21, h22) per band.
    float m_h[kBands][4] = {};
    // The envelope the slots have reached, and the per-slot steps of the mixing towards its targets.
    int m_slotEnvelope = 0;
    float m_step[kBands][4] = {};
};
