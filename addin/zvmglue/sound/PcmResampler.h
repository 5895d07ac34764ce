#pragma once
// Raw PCM from a script's ByteArray to 44.1 kHz 16-bit stereo: a 32-frame history fed by a phase
// accumulator, read through a polyphase windowed-sinc filter (none at 44100 Hz, where the output
// is the history's oldest frame, 31 frames late).

#include <cstdint>

struct PcmInput {
    const uint8_t* bytes = nullptr;
    // Frames available in bytes (each channels × 2 or 4 bytes).
    int64_t frames = 0;
    bool isFloat = true;
    bool littleEndian = false;
    bool stereo = true;
    int32_t rate = 44100;
};

// Output frames for sampleCount input frames at rate: floor(sampleCount × 44100 / rate).
int64_t PcmOutputFrames(int64_t sampleCount, int32_t rate);
// Fills outFrames stereo frames (left, right) from the input; frames past the input are silence.
void ConvertPcmTo44k(const PcmInput& input, int16_t* out, int64_t outFrames);
// The filter's phase count for a source rate.
int32_t PcmFilterPhases(int32_t rate);
