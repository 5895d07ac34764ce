#pragma once

#include <cstdint>

class MediaSample;

// The decoder's output sound as the audio output plays it (filled when the decoder is configured).
struct OutputAudioFormat {
    int32_t outputSampleRate = 0;
    uint8_t outputChannels = 0;
    uint8_t outputBytesPerSample = 0;
    int32_t outputCodec = 0;
    int32_t audioDecodeKind = 0;  // 1 software
    int32_t videoDecodeKind = 0;  // 1 software
    int32_t renderKind = 0;       // bit 1: the low-latency buffering rule
};

// What the audio output (or the first processor in front of it) pulls sound through: the
// presenter's audio interface, called on the output's own thread.
class PresenterAudio {
public:
    virtual ~PresenterAudio() = default;
    // Writes up to frames frames into buffer; answers how many it wrote.
    virtual int32_t pullAudio(uint8_t* buffer, int32_t frames, int32_t latencyMs) = 0;
    virtual MediaSample* nextAudioSample() = 0;
};

// The audio output, and each audio processor in front of it.
class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    // Begins pulling through audio.
    virtual void open(PresenterAudio* audio, const OutputAudioFormat& format) = 0;
    virtual void close(PresenterAudio* audio) = 0;
    // 0 silent, 100 full.
    virtual void setVolume(PresenterAudio* audio, int32_t volume) = 0;
    // The second value is always 0.0.
    virtual void setRate(float rate, float unused) = 0;
    // Nanoseconds played; 0 or the largest int64 when there is none.
    virtual int64_t playedTime() = 0;
    // Processors only: the next stage.
    virtual void setNext(AudioOutput*) {}
};
