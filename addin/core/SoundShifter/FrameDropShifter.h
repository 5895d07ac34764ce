#pragma once
// The common face of the catch-up shifters that shorten a block of decoded 16-bit sound in place,
// one frame in every `interval` (0: none), and the shifter that simply drops those frames.

#include <cstdint>

// A decoded block: interleaved signed 16-bit samples and the buffer's size in bytes.
struct DecodedSoundBlock {
    int16_t* samples;
    uint32_t capacityBytes;
};

class SoundShifterBase {
public:
    virtual ~SoundShifterBase() = default;
    // ProcessSamples on the block's buffer.
    virtual uint32_t Process(DecodedSoundBlock* block, uint32_t frameCount, uint32_t interval, const uint32_t* format) {
        return ProcessSamples(block->samples, frameCount, interval, block->capacityBytes, format);
    }
    // Copies up to capacity converted samples still held from an earlier call; their count.
    virtual uint32_t TakePending(int16_t* destination, uint32_t capacity) = 0;
    // Shortens the samples in place and answers the new frame count. Bit 0 of *format: stereo.
    virtual uint32_t ProcessSamples(int16_t* samples, uint32_t frameCount, uint32_t interval, uint32_t capacityBytes,
                                    const uint32_t* format) = 0;
};

// Drops unit 0 and every interval-th unit after it (a unit is a frame of two samples for stereo),
// moving the others forward in order.
class FrameDropShifter final : public SoundShifterBase {
public:
    uint32_t TakePending(int16_t*, uint32_t) override { return 0; }
    uint32_t ProcessSamples(int16_t* samples, uint32_t frameCount, uint32_t interval, uint32_t capacityBytes,
                            const uint32_t* format) override;
};
