#pragma once
// The sound-format byte that heads every audio message (format in the high nibble, then the rate
// index, the 16-bit flag and the stereo flag) and the frame sizes and rates the capture and the
// playback sides derive from it.

#include <cstdint>

namespace soundformat {

constexpr int kPcm = 0;
constexpr int kAdpcm = 1;
constexpr int kMp3 = 2;
constexpr int kPcmLittle = 3;
constexpr int kSpeech16k = 4;
constexpr int kSpeech8k = 5;
constexpr int kSpeech = 6;
constexpr int kAlaw = 7;
constexpr int kUlaw = 8;
constexpr int kAac = 10;
constexpr int kSpeex = 11;

constexpr int Codec(int byte) { return (byte >> 4) & 0xF; }
constexpr int RateIndex(int byte) { return (byte >> 2) & 3; }
constexpr bool Is16Bit(int byte) { return (byte & 2) != 0; }
constexpr bool IsStereo(int byte) { return (byte & 1) != 0; }
constexpr int Channels(int byte) { return IsStereo(byte) ? 2 : 1; }
constexpr int BytesPerSample(int byte) { return Is16Bit(byte) ? 2 : 1; }
// 5512, 11025, 22050 or 44100 Hz.
int RateOfIndex(int index);
// The rate that time stamps and durations are measured in.
int TimingRate(int byte);

}  // namespace soundformat

// The format of a microphone's messages: its byte and the samples one frame of it holds.
struct SoundFrameFormat {
    static constexpr int32_t kNoLimit = 2147483647;

    int32_t formatByte = 0;
    int32_t samplesPerFrame = 0;
    int32_t length = 0;
    // Decoder-side state, only reset here.
    bool first = true;
    int32_t limit = kNoLimit;

    // `length` bytes of payload (0: none known), `frames` frames per packet, `rateKhz` the
    // microphone's rate; with `reset` the record starts over with the byte.
    void SetFormat(int32_t byte, int32_t length, bool reset, int32_t frames, int32_t rateKhz);
    int32_t FrameBytes() const;
};
