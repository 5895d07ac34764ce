#include "core/RateWrapper/RateWrapper.h"

#include <algorithm>
#include <cstring>

#include "platform/PlayerTrace.h"

namespace {
constexpr double kSamplesPerBlockDivisor = 30.625;
}

int RateWrapper::BlockSizeForRate(int rate) {
    switch (rate) {
    case 8000:
    case 10000: return 270;
    case 11000:
    case 11025: return 360;
    case 12000: return 370;
    case 16000: return 510;
    case 22000:
    case 22050: return 730;
    case 44000: return 1200;
    case 44100: return 1480;
    default: return std::max(1, static_cast<int>(rate / kSamplesPerBlockDivisor));
    }
}

void RateWrapper::Init(int sampleRate, double r) {
    partialCount = 0;
    ratio = r;
    pending = 0;
    rate = sampleRate;
    baseBlock = BlockSizeForRate(sampleRate);
    inputBlock = static_cast<int>(baseBlock * r);
    SetBlockSizes(baseBlock, inputBlock);
    if (partialCapacity < inBlock + kPartialSlack) {
        partialCapacity = inBlock + kPartialSlack;
        partial.assign(static_cast<size_t>(partialCapacity), 0);
    }
}

void RateWrapper::SetRatio(double r) {
    ZORVEL_ASSERT(r != 0);
    if (r == 0) return;
    ratio = r;
    inputBlock = static_cast<int>(baseBlock * r);
    SetBlockSizes(baseBlock, inputBlock);
    if (partialCapacity < inBlock) {
        partialCount = 0;
        partialCapacity = inBlock + kPartialSlack;
        partial.assign(static_cast<size_t>(partialCapacity), 0);
    }
}

bool RateWrapper::Process(const int16_t* src, int count, int16_t* dst, int* capacity, int* lagInOut) {
    ZORVEL_ASSERT(capacity);
    if (!capacity) return false;
    count = std::max(0, count);
    const int n = inBlock, m = outBlock;
    const int needed = (count + partialCount) / n * m;
    if (*capacity < needed) {
        *capacity = needed;
        return false;
    }
    ZORVEL_ASSERT(dst || needed == 0);
    ZORVEL_ASSERT(src || count == 0);
    if ((!dst && needed > 0) || (!src && count > 0)) return false;
    int produced = 0, lag = -1;
    // Held samples are topped up into blocks first; after a ratio change to shorter blocks they may
    // fill more than one.
    while (partialCount > 0) {
        const int take = std::clamp(n - partialCount, 0, count);
        std::memcpy(partial.data() + partialCount, src, sizeof(int16_t) * static_cast<size_t>(take));
        partialCount += take;
        src += take;
        count -= take;
        if (partialCount < n) break;
        const int converted = ConvertBlock(partial.data(), dst, lag < 0 && lagInOut ? *lagInOut : -1);
        if (lag < 0) lag = converted;
        partialCount -= n;
        std::memmove(partial.data(), partial.data() + n, sizeof(int16_t) * static_cast<size_t>(partialCount));
        dst += m;
        produced += m;
    }
    for (; count >= n; count -= n, src += n, dst += m, produced += m) ConvertBlock(src, dst, -1);
    if (count > 0) {
        ZORVEL_ASSERT(partialCount == 0);
        std::memcpy(partial.data(), src, sizeof(int16_t) * static_cast<size_t>(count));
        partialCount = count;
    }
    *capacity = produced;
    if (lagInOut) *lagInOut = lag;
    return true;
}

int RateWrapper::TakePending(int16_t* dst, int max) const {
    const int count = std::clamp(partialCount, 0, std::max(0, max));
    if (dst && count > 0) std::memcpy(dst, partial.data(), sizeof(int16_t) * static_cast<size_t>(count));
    return count;
}
