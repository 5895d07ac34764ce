#pragma once

#include "core/mp3decoder/Mp3Decoder.h"
#include "core/sndcodec/CoreSoundDecompressor.h"

// MPEG audio blocks into 16-bit PCM at the block's nominal rate and channel count, resampled
// through the shared filter banks when the stream's own rate differs.
class CMP3Decomp : public CoreSoundDecompressor {
public:
    static constexpr int kPcmBytes = 10240;

    explicit CMP3Decomp(CorePlayer* player);
    ~CMP3Decomp() override;
    void Setup(CompressedSoundData* data, bool reset, bool countSamples) override;
    void Restart(CompressedSoundData* data) override { Setup(data, true, false); }
    int Decompress(void* dst, int frames) override;
    int GetDecodeState() override { return status; }

protected:
    void SetupFormat(CompressedSoundData*, bool, bool) override {}

private:
    int NominalRate() const { return SoundRate(block->format); }
    bool Stereo() const { return (block->format & kSoundStereo) != 0; }
    // The next valid frame header at or after `offset`, or -1.
    int FindHeader(int offset, int* bits, int* samples, int* rate, int* channels) const;
    int Fill(uint8_t* dst, int bytes);
    // Passes whole frames by their headers while they stay below the target; false when no
    // header is left in the block.
    bool PassFrames(int targetSamples, int bytesPerFrame, int* produced);
    // Samples of the decoded rate that `bytes` of output stand for.
    int SkipTarget(int bytes, int bytesPerFrame) const;
    // Hands the block's unread bytes to the decoder; what it took.
    int FeedBlock();
    int Convert(uint8_t* dst, int bytes);

    Mp3DecoderHolder* decoder;
    int readOffset = 0;
    int pcmBytes = 0;
    int skipSamples = 0;
    double decodedRate = 44100.0;
    int decodedChannels = 2;
    int lastBlockLength = 0;
    int status = 0;
    const uint8_t* lastData = nullptr;
    uint8_t pcm[kPcmBytes] = {};
};
