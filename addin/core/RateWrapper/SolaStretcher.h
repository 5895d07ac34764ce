#pragma once

#include <cstdint>

// Synchronized overlap-add over blocks: N input samples become M output samples, each block
// joined to the output history where the waveforms agree best, with a raised-cosine cross-fade.
class SolaStretcher {
public:
    static constexpr int kMaxInputBlock = 3000;
    static constexpr int kMaxHistory = 6000;

    int OutBlock() const { return outBlock; }
    int InBlock() const { return inBlock; }

protected:
    // A changed output block size drops the carried samples. N is held to the input buffer.
    void SetBlockSizes(int outputSamples, int inputSamples);
    // One block of N samples into M; returns the lag the block was joined at. `hint` >= 0 is
    // taken as the lag instead of searching.
    int ConvertBlock(const int16_t* src, int16_t* dst, int hint);

    int32_t rate = 8000;
    int32_t outBlock = 0;
    int32_t inBlock = 0;
    int32_t pending = 0;
    double input[kMaxInputBlock] = {};
    double history[kMaxHistory] = {};
};
