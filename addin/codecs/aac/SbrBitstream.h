#pragma once

#include <cstdint>

// Reading of the SBR payload that a fill element carries: header, per-channel time/frequency
// grid, delta directions, inverse-filtering modes, envelope and noise-floor values, sinusoid
// flags and extensions. Values stay as the decoded integers; turning them into energies is a
// later stage.

// Most-significant-bit-first reader over a bit range. A read that starts at or past the end
// returns all ones and does not move; bits of a read that crosses the end are ones as well, so
// malformed payloads never read outside the data and Huffman walks always end.
class SbrBitReader {
public:
    void init(const uint8_t* data, int64_t bitLength, int64_t startBit = 0) {
        m_data = data;
        m_end = bitLength;
        m_pos = startBit;
    }
    uint32_t read(int n);
    int64_t position() const { return m_pos; }
    void setPosition(int64_t pos) { m_pos = pos; }
    int64_t end() const { return m_end; }
    int64_t bitsLeft() const { return m_end > m_pos ? m_end - m_pos : 0; }

private:
    const uint8_t* m_data = nullptr;
    int64_t m_pos = 0;
    int64_t m_end = 0;
};

// 1 when the 10-bit CRC at the reader's position matches the `bits` bits after it (at most what
// remains), else 0. The reader moves past the CRC field only.
int SbrCheckCrc(SbrBitReader& reader, int bits);

// The signed delta of the next codeword of an SBR Huffman table.
int SbrHuffmanDecode(int book, SbrBitReader& reader);

class PsDecoder;

struct SbrFrequencyTables {
    uint8_t nLow = 0, nHigh = 0, nQ = 0, nMaster = 0;
    uint8_t kx = 0, upperBand = 0;
    uint8_t fTableLow[25] = {};
    uint8_t fTableHigh[49] = {};
    uint8_t fTableNoise[6] = {};
    uint8_t fMaster[65] = {};
};

struct SbrHeader {
    int32_t state = 0;  // 0 no header yet, 1 running on defaults, 2 header active
    uint8_t frameError = 0;
    uint8_t prevFrameError = 0;
    uint8_t numTimeSlots = 16;
    uint8_t qmfSlotsPerSlot = 2;
    uint16_t frameLength = 1024;
    uint16_t outputRate = 0;
    int32_t channelMode = 1;  // 1 single, 2 pair, 3 parametric stereo
    uint8_t bs_amp_res = 1, bs_start_freq = 5, bs_stop_freq = 0, bs_xover_band = 0, bs_freq_scale = 2,
            bs_alter_scale = 1, bs_noise_bands = 2, bs_limiter_bands = 2, bs_limiter_gains = 2, bs_interpol_freq = 1,
            bs_smoothing_mode = 1;
    SbrFrequencyTables* tables = nullptr;
    PsDecoder* ps = nullptr;  // reads parametric-stereo extensions of single channel elements
};

enum SbrFrameClass { kFixFix = 0, kFixVar = 1, kVarFix = 2, kVarVar = 3 };

struct SbrFrameInfo {
    uint8_t frameClass = 0;
    uint8_t numEnv = 0;  // L_E
    uint8_t tE[6] = {};
    uint8_t freqRes[5] = {};
    uint8_t lA = 255;
    uint8_t numNoise = 0;  // L_Q
    uint8_t tQ[3] = {};
};

struct SbrChannel {
    int32_t numEnvValues = 0;
    SbrFrameInfo frame;
    uint8_t bs_df_env[5] = {};
    uint8_t bs_df_noise[2] = {};
    int32_t bs_invf_mode[5] = {};
    int32_t coupling = 0;  // 0 uncoupled, 1 level channel, 2 balance channel
    int32_t ampRes = 0;
    uint8_t bs_add_harmonic[48] = {};
    float envelope[240] = {};
    float noise[10] = {};
};

// Defaults until a header arrives; the output rate is doubled for core rates up to 24 kHz.
void initSbrHeader(SbrHeader& header, int coreRate, int frameLength, SbrFrequencyTables* tables);

// Reads sbr_header. 1 when the frequency tables must be rebuilt, else 0.
int readSbrHeader(SbrHeader& header, SbrBitReader& reader, bool pair);

// The element readers and their parts: nonzero on success, 0 when the payload is refused.
int readSbrSingleChannelElement(SbrHeader& header, SbrChannel& channel, SbrBitReader& reader);
int readSbrChannelPairElement(SbrHeader& header, SbrChannel& channel0, SbrChannel& channel1, SbrBitReader& reader);
int readSbrGrid(SbrBitReader& reader, int timeSlots, SbrChannel& channel);
int checkSbrGrid(const SbrFrameInfo& frame, int timeSlots);
int readSbrEnvelope(const SbrHeader& header, SbrChannel& channel, SbrBitReader& reader);
int readSbrNoise(int noiseBands, SbrChannel& channel, SbrBitReader& reader);
// Parametric-stereo payloads of a single channel element go to header.ps (the first of a frame;
// skipped when there is none); a pair refuses them.
int readSbrExtension(SbrBitReader& reader, SbrHeader& header, bool pair);
