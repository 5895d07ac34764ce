#pragma once

#include <cstdint>
#include <string>

#include "core/sndcodec/CompressedSoundData.h"

class CorePlayer;
struct ResampleFilterBank;

// The common base of the sound decompressors: turns the current block into PCM in the sound's
// nominal format, in any frame count, and skips frames (a null destination) exactly as decoding
// them would. Used by one thread at a time.
class CoreSoundDecompressor {
public:
    static constexpr int kRingFrames = 32;
    static constexpr int kUnlimitedFrames = 0x40000000;

    explicit CoreSoundDecompressor(CorePlayer* player) : owner(player) {}
    virtual ~CoreSoundDecompressor() = default;
    CoreSoundDecompressor(const CoreSoundDecompressor&) = delete;
    CoreSoundDecompressor& operator=(const CoreSoundDecompressor&) = delete;

    virtual void Setup(CompressedSoundData* data, bool reset, bool countSamples);
    virtual void Restart(CompressedSoundData*) {}
    virtual int Decompress(void* dst, int frames);
    // Skips `frames` frames, in as many calls as the decoder needs (some give a packet a call);
    // returns how many it skipped, fewer where the data ends.
    int64_t Skip(int64_t frames);
    virtual int GetDecodeState() { return 0; }
    // Script-generated samples: whether the script said its sound has ended.
    virtual bool EndReported() { return true; }
    virtual int DecompressLost(void*, int) { return 0; }
    virtual int GetBufferedFrames() { return kUnlimitedFrames; }
    virtual int GetActivityLevel() { return 100; }
    virtual void* GetDecoder() { return nullptr; }
    virtual bool Describe(std::string*) { return false; }
    // Spare hooks of the decompressor interface at their defaults: no decompressor overrides them.
    virtual int ExtraHookA() { return 0; }
    virtual bool ExtraHookB() { return true; }
    virtual bool HandlesPacket(const void*) { return true; }

    // Output resampling for decoders whose rate is not the mixer's.
    static int GetResamplePhases(int inputRate);
    void SelectResampleFilter(int phases, double outputRate, double inputRate);
    void FilterRing(const float* row, float* left, float* right) const;
    const ResampleFilterBank* Filter() const { return filter; }

protected:
    virtual void SetupFormat(CompressedSoundData* data, bool reset, bool countSamples);

    double resamplePhase = 0;
    int32_t ringCount = 0;
    struct {
        float left, right;
    } ring[kRingFrames] = {};
    const uint8_t* readPointer = nullptr;
    CompressedSoundData* block = nullptr;
    const ResampleFilterBank* filter = nullptr;
    CorePlayer* owner;
};

// A shared bank of 32-tap windowed-sinc rows, one per phase plus a copy of row 0; built once per
// (phases, output rate, input rate) for the process and never freed before it ends.
struct ResampleFilterBank {
    float* coefficients;
    double outputRate;
    double inputRate;
    int phases;
    ResampleFilterBank* next;
};
