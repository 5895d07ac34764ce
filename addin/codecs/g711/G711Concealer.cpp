#include "codecs/g711/G711Concealer.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kCorrLength = 640;
constexpr int kMaxPitch = 60;
constexpr int kPitchRange = 40;  // pitches run from kMaxPitch - kPitchRange to kMaxPitch
constexpr int kCorrBufferLength = kCorrLength + kMaxPitch;
constexpr int kOverlapStep = 16;
constexpr int kMaxEraseCount = 6;
constexpr int kCoarseStep = 2;
constexpr double kFadePerBlock = 0.2;
constexpr double kMinCorrEnergy = 250.0;

int16_t clamp16(double value) { return static_cast<int16_t>(std::clamp(value, -32768.0, 32767.0)); }

double match(double corr, double energy) { return corr * corr / std::max(kMinCorrEnergy, energy); }

}  // namespace

static_assert(sizeof(G711Concealer) == 4080);

void G711Concealer::Init(int size) {
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    SetBlockSize(size);
    corrLength = kCorrLength;
    corrBufferLength = kCorrBufferLength;
    pitchRange = kPitchRange;
    maxPitch = kMaxPitch;
    overlapStep = kOverlapStep;
    pitchEnd = pitchBuffer + kHistoryLength;
    periodStart = pitchEnd;
}

void G711Concealer::SetBlockSize(int size) {
    blockSize = static_cast<int16_t>(std::clamp(size, 1, kMaxBlockSize));
    fadeStep = kFadePerBlock / (2.0 * blockSize);
}

int G711Concealer::FindPitch() const {
    const int16_t* l = pitchEnd - corrLength;
    const int16_t* r = pitchEnd - corrBufferLength;

    // Coarse search over every second lag and sample.
    double energy = 0.0;
    for (int i = 0; i < corrLength; i += kCoarseStep) energy += double(r[i]) * r[i];
    double best = -1.0;
    int bestLag = 0;
    for (int j = 0; j <= pitchRange; j += kCoarseStep) {
        const int16_t* rp = r + j;
        if (j > 0) {
            const int16_t* prev = rp - kCoarseStep;
            energy += double(prev[corrLength]) * prev[corrLength] - double(prev[0]) * prev[0];
        }
        double corr = 0.0;
        for (int i = 0; i < corrLength; i += kCoarseStep) corr += double(rp[i]) * l[i];
        const double m = match(corr, energy);
        if (m >= best) {
            best = m;
            bestLag = j;
        }
    }

    // Fine search around the coarse lag over every sample.
    const int first = std::max(0, bestLag - 1);
    const int last = std::min<int>(pitchRange, bestLag + 1);
    best = -1.0;
    bestLag = first;
    for (int j = first; j <= last; ++j) {
        const int16_t* rp = r + j;
        double corr = 0.0;
        energy = 0.0;
        for (int i = 0; i < corrLength; ++i) {
            energy += double(rp[i]) * rp[i];
            corr += double(rp[i]) * l[i];
        }
        const double m = match(corr, energy);
        if (m > best) {
            best = m;
            bestLag = j;
        }
    }
    return maxPitch - bestLag;
}

void G711Concealer::SyntheticSpeech(int16_t* out, int count) {
    while (count > 0) {
        const int n = std::min(count, periodLength - offset);
        std::memcpy(out, periodStart + offset, sizeof(int16_t) * static_cast<size_t>(n));
        offset = static_cast<int16_t>(offset + n);
        if (offset == periodLength) offset = 0;
        out += n;
        count -= n;
    }
}

// The last quarter period of the pitch buffer fades from what preceded the loss into the sample
// one repeated period earlier, so that the repetition joins without a step.
void G711Concealer::CrossFadePitchEnd() {
    int16_t* tail = pitchEnd - overlap;
    const int16_t* earlier = periodStart - overlap;
    for (int i = 0; i < overlap; ++i) {
        const double t = double(i + 1) / overlap;
        tail[i] = clamp16(earlier[i] * t + lastOverlap[i] * (1.0 - t));
    }
}

void G711Concealer::SaveBlock(int16_t* block) {
    const int keep = kHistoryLength - blockSize;
    std::memmove(history, history + blockSize, sizeof(int16_t) * static_cast<size_t>(keep));
    std::memcpy(history + keep, block, sizeof(int16_t) * static_cast<size_t>(blockSize));
    std::memcpy(block, history + kHistoryLength - kMaxOverlap - blockSize,
                sizeof(int16_t) * static_cast<size_t>(blockSize));
}

void G711Concealer::ConcealBlock(int16_t* block) {
    if (eraseCount == 0) {
        std::memcpy(pitchBuffer, history, sizeof(history));
        pitch = static_cast<int16_t>(FindPitch());
        overlap = static_cast<int16_t>(pitch / 4);
        std::memcpy(lastOverlap, pitchEnd - overlap, sizeof(int16_t) * static_cast<size_t>(overlap));
        offset = 0;
        periodLength = pitch;
        periodStart = pitchEnd - periodLength;
        CrossFadePitchEnd();
        std::memcpy(history + kHistoryLength - overlap, pitchEnd - overlap,
                    sizeof(int16_t) * static_cast<size_t>(overlap));
        SyntheticSpeech(block, blockSize);
    } else if (eraseCount < kMaxEraseCount) {
        if (eraseCount <= 2) {
            int16_t previous[kMaxOverlap];
            const int16_t savedOffset = offset;
            SyntheticSpeech(previous, overlap);
            offset = savedOffset;
            while (offset > pitch) offset = static_cast<int16_t>(offset - pitch);
            periodLength = static_cast<int16_t>(periodLength + pitch);
            periodStart = pitchEnd - periodLength;
            CrossFadePitchEnd();
            SyntheticSpeech(block, blockSize);
            // A block shorter than the overlap joins over its own length.
            for (int i = 0; i < std::min<int>(overlap, blockSize); ++i) {
                const double t = double(i + 1) / overlap;
                block[i] = clamp16(block[i] * t + previous[i] * (1.0 - t));
            }
        } else {
            SyntheticSpeech(block, blockSize);
        }
        double gain = 1.0 - kFadePerBlock * (eraseCount - 1);
        for (int i = 0; i < blockSize; ++i) {
            block[i] = static_cast<int16_t>(block[i] * gain);
            gain -= fadeStep;
        }
    } else {
        std::memset(block, 0, sizeof(int16_t) * static_cast<size_t>(blockSize));
    }
    if (eraseCount < kMaxEraseCount) ++eraseCount;
    SaveBlock(block);
}

void G711Concealer::AddGoodBlock(int16_t* block) {
    if (eraseCount > 0) {
        int16_t synthetic[kHistoryLength];
        const int e = std::min<int>(blockSize, overlap + (eraseCount - 1) * overlapStep);
        SyntheticSpeech(synthetic, e);
        const double gain = std::max(0.0, 1.0 - kFadePerBlock * (eraseCount - 1));
        for (int i = 0; i < e; ++i) {
            const double t = double(i + 1) / e;
            block[i] = clamp16(block[i] * t + synthetic[i] * gain * (1.0 - t));
        }
        eraseCount = 0;
    }
    SaveBlock(block);
}
