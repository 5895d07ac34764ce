#pragma once
// The decompressor of a generated sound: a ring of 44100 stereo 16-bit frames that the player's
// thread fills from the script's "sampleData" events (Append) and the mixer drains on the audio
// thread (Decompress). The ring's usable length follows the largest chunk a script delivered.
//
// Lock: m_lock guards the ring, its indices and counters; every operation takes it alone.

#include <cstdint>
#include <mutex>

#include "core/sndcodec/CoreSoundDecompressor.h"

class GeneratedSoundDecomp final : public CoreSoundDecompressor {
public:
    static constexpr int32_t kRingFrames = 44100;
    // The usable length before the first chunk sized it.
    static constexpr int32_t kUnsizedCapacity = 88200;
    static constexpr int32_t kMinChunkFrames = 2048;
    static constexpr int32_t kMaxChunkFrames = 8192;

    explicit GeneratedSoundDecomp(CorePlayer* player) : CoreSoundDecompressor(player) {}

    // n frames of two 32-bit floats (left, right) in the given byte order; deviceFrames is the
    // output device's buffer, below which the ring is never sized.
    void Append(const uint8_t* bytes, int32_t frames, bool littleEndian, int32_t deviceFrames);
    // The mixer's read: count frames into destination (skipped when null). Nothing buffered: the
    // destination keeps its contents, unless the source ended, which answers 0.
    int Decompress(void* destination, int count) override;
    int GetBufferedFrames() override { return Available(); }
    // The ring is the whole format: nothing to read from the block.
    void SetupFormat(CompressedSoundData*, bool, bool) override {}
    bool EndReported() override;

    int32_t Available();
    // Frames generated since the channel started, for a channel that started empty.
    int64_t Position();
    void Reset(bool clearEnded);
    void MarkEnded();
    bool ended();
    int32_t capacity();
    int32_t largestChunk();

private:
    int32_t BufferedLocked() const {
        return m_writeIndex - m_readIndex + (m_writeIndex < m_readIndex ? m_capacity : 0);
    }

    std::mutex m_lock;
    int16_t m_ring[2 * kRingFrames] = {};
    int32_t m_writeIndex = 0;
    int32_t m_readIndex = 0;
    int32_t m_capacity = kUnsizedCapacity;
    int32_t m_largestChunk = 0;
    int64_t m_consumed = 0;
    int64_t m_startBacklog = 0;
    bool m_ended = false;
};
