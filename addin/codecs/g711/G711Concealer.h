#pragma once

#include <cstdint>

// Packet-loss concealment of G.711 Appendix I for blocks of decoded 16-bit samples: good blocks
// pass through 30 samples late, a missing block is pitch-repeated from the recent past and faded.
// One decompressor owns one concealer and uses it from one thread. It points into itself, so it
// is neither copied nor moved.
class G711Concealer {
public:
    static constexpr int kHistoryLength = 990;
    static constexpr int kMaxOverlap = 30;  // the output delay
    // A good block comes out of the history kMaxOverlap samples late, so it fits in what is left.
    static constexpr int kMaxBlockSize = kHistoryLength - kMaxOverlap;

    G711Concealer() { Init(1); }
    G711Concealer(const G711Concealer&) = delete;
    G711Concealer& operator=(const G711Concealer&) = delete;

    // Block sizes outside 1..kMaxBlockSize are taken as the nearest of the two.
    void Init(int blockSize);
    // A new block size for the blocks that follow; the history, the delayed samples and a loss
    // being concealed carry on, so that nothing already handed in is lost.
    void SetBlockSize(int blockSize);
    int BlockSize() const { return blockSize; }
    void AddGoodBlock(int16_t* block);
    void ConcealBlock(int16_t* block);

private:
    int FindPitch() const;
    void SyntheticSpeech(int16_t* out, int count);
    void CrossFadePitchEnd();
    void SaveBlock(int16_t* block);

    int16_t eraseCount;
    int16_t overlap;
    int16_t offset;
    int16_t pitch;
    int16_t periodLength;
    int16_t* pitchEnd;
    int16_t* periodStart;
    int16_t pitchBuffer[kHistoryLength];
    int16_t lastOverlap[kMaxOverlap];
    int16_t history[kHistoryLength];
    int16_t blockSize;
    double fadeStep;
    int16_t corrLength;
    int16_t corrBufferLength;
    int16_t pitchRange;
    int16_t maxPitch;
    int16_t overlapStep;
};
