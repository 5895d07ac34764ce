#pragma once
// The AAC encoder a microphone encodes its frames with. The encoder itself lives above capture
// (the program's recorder has one); the program installs the factory that makes them, and without
// one a microphone set to AAC sends nothing.

#include <cstddef>
#include <cstdint>
#include <memory>

class MicrophoneAacEncoder {
public:
    // channels, bits per sample, two tuning values, the sample rate, and the buffer the
    // AudioSpecificConfig goes into (configLength in: its size, out: the bytes written). Null when
    // the encoder cannot be opened.
    using Factory = std::unique_ptr<MicrophoneAacEncoder> (*)(int channels, int bitsPerSample, int valueC, int valueD,
                                                              int sampleRate, uint8_t* configBuffer, int* configLength);

    virtual ~MicrophoneAacEncoder() = default;
    // Whole sample frames of interleaved PCM; false on an encoder error.
    virtual bool PutSamples(const uint8_t* bytes, size_t length) = 0;
    // The bytes of the next encoded payload waiting; 0 when none is.
    virtual int Available() const = 0;
    // Copies the next payload out (length at least its size) and removes it.
    virtual bool Take(uint8_t* buffer, int length) = 0;

    static void InstallFactory(Factory factory);
    static std::unique_ptr<MicrophoneAacEncoder> Create(int channels, int bitsPerSample, int valueC, int valueD,
                                                        int sampleRate, uint8_t* configBuffer, int* configLength);
};
