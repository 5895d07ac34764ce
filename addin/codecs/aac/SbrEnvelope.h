#pragma once

#include "codecs/aac/SbrBitstream.h"

// Turns a channel's parsed envelope and noise integers into linear energies and noise ratios:
// delta decoding against the previous frame, range checks, bridging of frames whose first border
// does not continue the previous frame, concealment of unusable frames, dequantisation and the
// level/balance to left/right conversion of coupled pairs.

struct SbrChannelHistory {
    float prevEnvelope[48] = {};  // decoded integers, one per high-resolution band
    float prevNoise[5] = {};
    uint8_t prevAmpRes = 0;
    uint8_t prevEndBorder = 16;
    uint8_t prevLA = 255;
    int32_t prevCoupling = 0;
    int32_t prevInvf[5] = {};
};

void resetSbrChannelHistory(SbrChannelHistory& history, int timeSlots);

// Channel 1 and its history may be null (single channel). Records each decoded frame's end
// border, amplitude resolution, coupling role and inverse-filtering modes in the history.
void decodeSbrEnvelopes(SbrHeader& header, SbrChannel& ch0, SbrChannelHistory& h0, SbrChannel* ch1,
                        SbrChannelHistory* h1);
void decodeSbrEnvelope(SbrHeader& header, SbrChannel& ch, SbrChannelHistory& history, const SbrChannelHistory* other);
void decodeSbrNoise(int nQ, SbrChannel& ch, SbrChannelHistory& history);
void deltaDecodeSbrEnvelope(const SbrFrequencyTables& tables, SbrChannel& ch, float* prevEnvelope);
