#pragma once

#include "codecs/aac/AacBitReader.h"

#include <cstdint>
#include <memory>

// The syntax elements of a raw data block (single channel, channel pair, LFE, data stream and
// fill elements) and the inverse quantisation of their spectra.

enum AacWindowSequence {
    kOnlyLongSequence = 0,
    kLongStartSequence = 1,
    kEightShortSequence = 2,
    kLongStopSequence = 3,
};

enum AacCodebook {
    kZeroHcb = 0,
    kEscHcb = 11,
    kReservedHcb = 12,
    kNoiseHcb = 13,
    kIntensityHcb2 = 14,  // out of phase
    kIntensityHcb = 15,   // in phase
};

enum AacChannelRole {
    kRolePairFirst = 1,
    kRolePairSecond = 2,
    kRoleSingle = 3,
    kRoleLfe = 4,
};

// Result codes of the decoder.
enum AacResult {
    kAacOk = 0,
    kAacNeedMore = 1,
    kAacNoInput = -1,
    kAacNullArgument = -2,
    kAacNoCore = -3,
    kAacUnsupported = -4,
    kAacCorrupt = -5,
};

constexpr int kAacMaxSfb = 51;
constexpr int kAacMaxTnsOrder = 32;  // the record holds the largest order the syntax can send

struct AacTnsData {
    int present = 0;
    int nFilt[8] = {};
    int coefRes[8] = {};
    int length[8][3] = {};
    int order[8][3] = {};
    int direction[8][3] = {};
    int coefCompress[8][3] = {};
    uint8_t coef[8][3][kAacMaxTnsOrder] = {};  // transmitted values
    int maxOrder = 0;
    int maxBand = 0;
};

// Backward-adaptive predictor state of one spectral line (AAC Main).
struct AacPredictorLine {
    float r0, r1, cor0, cor1, var0, var1;
};
constexpr int kAacPredictorLines = 672;

// The prediction record of a channel (AAC Main only, allocated on first need): what the frame's
// predictor data said, filled by the bitstream reader every long-window frame, and the predictor
// of each spectral line.
struct PredictorState {
    int present = 0;  // predictor_data_present
    int initialised = 0;
    int reset = 0;
    int resetGroup = 0;
    uint8_t used[41] = {};
    int bandLimit = 0;    // bands that may predict: the frame's, up to the rate's limit
    int updateLimit = 0;  // bands whose predictors run: the rate's limit, whatever the frame's
    AacPredictorLine cells[kAacPredictorLines];
};

// Persistent state of one output channel.
struct AacChannel {
    float output[1024] = {};
    float spectrum[1024] = {};
    float overlap[1024] = {};
    int windowShape = 0;
    int previousWindowShape = 0;  // the first frame rises over silence with the sine window
    int windowSequence = 0;
    int role = 0;
    std::unique_ptr<PredictorState> prediction;
};

struct AacIcsInfo {
    int windowSequence = 0;
    int windowShape = 0;
    int maxSfb = 0;
    int numWindows = 1;
    int numGroups = 1;
    int groupLength[8] = {1};
    int numSwb = 0;
    const uint16_t* swbOffset = nullptr;  // numSwb + 1 offsets, last is the window length
    int ltpPresent = 0;
};

// One channel's syntax data for the current frame.
struct AacChannelStream {
    AacChannel* channel = nullptr;
    int globalGain = 0;
    AacIcsInfo ics;
    uint8_t sectCb[8][kAacMaxSfb + 1] = {};
    int sf[8][kAacMaxSfb + 1] = {};  // scale factor, noise energy or intensity position
    int pulsePresent = 0;
    int numberPulse = 0;
    int pulseStartSfb = 0;
    int pulseOffset[4] = {};
    int pulseAmp[4] = {};
    AacTnsData tns;
    int gainControlPresent = 0;              // read and refused: the SSR profile's tool
    int msMaskPresent = 0;                   // in the first channel of a pair
    int commonWindow = 0;                    // in the first channel of a pair
    uint8_t msUsed[8][kAacMaxSfb + 1] = {};  // in the first channel of a pair
    int sbrType = -1;                        // fill element after this element: extension type, -1 none
    int sbrCount = 0;
    uint8_t sbrPayload[128] = {};
    int quant[1024] = {};
};

// The stream values every element reader needs.
struct AacStreamContext {
    int objectType = 2;
    int samplingIndex = 4;
};

int AacReadSingleChannelElement(AacBitReader& br, const AacStreamContext& ctx, AacChannelStream& cs, bool lfe);
int AacReadChannelPairElement(AacBitReader& br, const AacStreamContext& ctx, AacChannelStream& first,
                              AacChannelStream& second, bool crc);
int AacReadIcsInfo(AacBitReader& br, const AacStreamContext& ctx, AacChannelStream& cs, AacChannelStream* second);
int AacReadChannelStream(AacBitReader& br, const AacStreamContext& ctx, AacChannelStream& cs, bool commonWindow,
                         bool secondOfPair);
int AacReadDataStreamElement(AacBitReader& br);
// Stores an SBR payload in the previous element's stream when there is one; skips the rest.
int AacReadFillElement(AacBitReader& br, AacChannelStream* last, int previousElement);
// Inverse quantisation of the channel stream's values into its channel's spectrum: one long
// window (any sequence but eight short) or the grouped short windows; AacDequantise picks by the
// frame's window sequence.
int AacDequantiseLong(AacChannelStream& cs);
int AacDequantiseShort(AacChannelStream& cs);
int AacDequantise(AacChannelStream& cs);
