#pragma once

#include "codecs/aac/PsDecoder.h"
#include "codecs/aac/SbrBitstream.h"
#include "codecs/aac/SbrEnvelope.h"
#include "codecs/aac/SbrFrequencyTables.h"
#include "codecs/aac/SbrHfAdjuster.h"
#include "codecs/aac/SbrHfGenerator.h"
#include "codecs/aac/SbrQmf.h"

#include <cstdint>

// The per-element SBR state across frames: the header and its tables, the parsed data of up to
// two channels, their histories, the element's patches and limiter bands, and per channel the QMF
// banks, the QMF-domain rows and the HF generator and adjuster states.
// What the fill element reader keeps of an SBR extension payload: the element it follows (0
// single channel, 1 pair, other ids carry no SBR data), extension type 13 (SBR data) or 14 (with
// a CRC), the byte count and the bytes (the first holds the four bits after extension_type in its
// low half).
struct SbrExtensionPayload {
    int elementId = -1;
    int extensionType = -1;
    int count = 0;
    const uint8_t* bytes = nullptr;
};

class SbrDecoder {
public:
    static constexpr int kOutputLength = 2048;
    static constexpr int kNoOutput = 13;

    // A decoder for a core rate, or null: frames are 1,024 samples and never downsampled
    // (`setupFlag` is passed to the channel set-up and is always 0).
    static SbrDecoder* Create(int coreRate, int frameLength, int downsampled, int setupFlag);
    // Frees a decoder made by Create (nothing for null); 0.
    static int Destroy(SbrDecoder* decoder);
    // One element's frame on the work area (1,024 core samples per channel in, 2,048 per channel
    // out); `channels` is 1 or 2 on entry and 2 after parametric stereo. `usable` is where the
    // frame's usability starts (1), `lfe` marks an LFE element. 0 with output, kNoOutput without.
    static int DecodeFrame(SbrDecoder* decoder, const SbrExtensionPayload* payload, float* work, int* channels,
                           int usable, int downsampled, int lfe, bool stereoAllowed = true);

    // How a channel pair's QMF domain is processed: real-valued (the low-power variant, about half
    // the work) unless complex processing is asked for. Single channels are always complex.
    enum ProcessingMode { kRealPairs = 0, kComplexPairs = 1 };
    void setProcessingMode(ProcessingMode mode) { m_mode = mode; }
    ProcessingMode processingMode() const { return m_mode; }

    // One element's frame: `samples` holds 1,024 core samples per channel (channel after channel)
    // on entry and 2,048 per channel at twice the rate on success. `payload` may be null (no SBR
    // data this frame). `elementId` 0 single channel, 1 pair, 3 LFE. Returns 0 with output, 13
    // when the element produces none this frame. A single channel with parametric stereo (once
    // seen, and `stereoAllowed`) gives two channels; `outChannels` tells how many were written.
    int decodeFrame(int elementId, int extensionType, const uint8_t* payload, int count, float* samples, int channels,
                    int* outChannels = nullptr, bool stereoAllowed = true, bool usable = true);

    // Header defaults for a core rate and frame length (1,024; 960-sample frames are refused
    // by the grid check).
    void init(int coreRate, int frameLength);

    // Reads one fill element's payload of `count` bytes, stored as the aac reader leaves it: the
    // first byte holds the four bits after extension_type in its low bits. `elementId` is the
    // element the payload follows (0 single channel, 1 pair, other ids carry no SBR data),
    // `extensionType` 13 without and 14 with a CRC. Returns 1 when the frame data are usable,
    // 0 when none were read or they were not usable (the frame-error flag is then set), 13 when the
    // first header cannot be used.
    int readPayload(int elementId, int extensionType, const uint8_t* payload, int count, bool usable = true);

    const SbrHeader& header() const { return m_header; }
    const SbrFrequencyTables& tables() const { return m_tables; }
    const SbrChannel& channel(int i) const { return m_channels[i & 1]; }
    const SbrPatch& patch() const { return m_patch; }
    const SbrChannelHistory& history(int i) const { return m_history[i & 1]; }
    const SbrHfGenerator& generator(int i) const { return m_state[i & 1].generator; }

private:
    struct ChannelState {
        QmfBank analysis;
        QmfBank synthesis;
        SbrHfGenerator generator;
        SbrHfAdjuster adjuster;
        // Rows 0..5: the previous frame's last six QMF slots; rows 6..37: this frame's 32.
        float re[38][64] = {};
        float im[38][64] = {};
        int prevKx = 32;
        int32_t prevInvf[5] = {};
        float degree[64] = {};  // degree of aliasing per band, low-power mode
        bool lowPower = false;  // the mode the rows were last made in
    };

    void installDefaults();
    void resetSbrChannel(ChannelState& state);
    // QMF analysis, then HF generation and adjustment when `full`: rows 0..31 are ready to synthesise.
    void processSbrChannel(int c, const float* input, bool full, bool lowPower);

    SbrHeader m_header;
    SbrFrequencyTables m_tables;
    SbrChannel m_channels[2];
    SbrPatch m_patch;
    SbrChannelHistory m_history[2];
    SbrLimiterTable m_limiter;
    ChannelState m_state[2];
    ProcessingMode m_mode = kRealPairs;
    // The frame may be decoded: it starts as the caller's word and is withdrawn by a failed CRC or
    // frame data that do not read exactly (payloads that read no data leave it).
    bool m_usable = false;
    bool m_tablesChanged = false;  // the last payload replaced the header or installed defaults
    float m_scratch[2 * kOutputLength] = {};
    PsDecoder m_ps;
};
