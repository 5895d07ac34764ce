#pragma once

#include <cstdint>
#include <vector>

#include "core/RateWrapper/SolaStretcher.h"

// Time-scale modification of a mono 16-bit signal without a change of pitch: every r x M input
// samples become M output samples (M about 33 ms at the rate). Input that does not fill a block
// waits for the next call.
class RateWrapper : public SolaStretcher {
public:
    RateWrapper(int rate, double ratio) { Init(rate, ratio); }

    static int BlockSizeForRate(int rate);
    void Init(int rate, double ratio);
    void SetRatio(double ratio);
    // Converts what fills whole blocks; false, with `capacity` set to the samples needed and
    // nothing consumed, when `dst` holds too few. `lagInOut`: the lag hint for a block completed
    // from held samples, then that block's lag (-1 when none was completed).
    bool Process(const int16_t* src, int count, int16_t* dst, int* capacity, int* lagInOut);
    // Copies up to `max` held samples; returns their count.
    int TakePending(int16_t* dst, int max) const;

private:
    static constexpr int kPartialSlack = 512;

    std::vector<int16_t> partial;
    int32_t partialCapacity = 0;
    double ratio = 1;
    int32_t partialCount = 0;
    int32_t baseBlock = 0;
    int32_t inputBlock = 0;
};
