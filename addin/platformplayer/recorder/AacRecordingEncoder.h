#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

// The offline recorder's AAC-LC encoder over libavcodec's own AAC encoder: 16-bit interleaved
// PCM in, raw AAC frames out (no ADTS headers), one frame per payload.
class AacRecordingEncoder {
public:
    // The audio object type of AAC-LC.
    static constexpr int kObjectTypeLowComplexity = 2;
    static constexpr int kSamplesPerFrame = 1024;

    // Builds the AudioSpecificConfig into configBuffer (configLength in: its size, out: the bytes
    // written) before the encoder opens, so that a recording whose encoder fails still carries
    // the config. Null when the encoder cannot be opened (only 16 bits per sample are taken).
    static std::unique_ptr<AacRecordingEncoder> Open(int channels, int bitsPerSample, int sampleRate,
                                                     uint8_t* configBuffer, int* configLength);
    ~AacRecordingEncoder();
    AacRecordingEncoder(const AacRecordingEncoder&) = delete;
    AacRecordingEncoder& operator=(const AacRecordingEncoder&) = delete;

    // Whole sample frames only; a trailing partial sample frame is refused.
    bool PutSamples(const uint8_t* bytes, size_t length);
    // Encodes what is buffered, padded with silence to a whole frame, and drains the encoder.
    bool Finish();
    // The size of the next encoded frame waiting; 0 when none is.
    int Available() const;
    // Copies the next frame out (length must be at least its size) and removes it.
    bool Take(uint8_t* buffer, int length);

    // The AudioSpecificConfig of an object type, rate and channel count; 0 when it does not fit
    // (buffers of 4 bytes or fewer) or the values cannot be carried.
    static int BuildAudioSpecificConfig(uint8_t* buffer, int bufferLength, int objectType, int sampleRate,
                                        int channels);
    // The encoder's own config, to check ours against.
    std::vector<uint8_t> EncoderExtradata() const;

private:
    AacRecordingEncoder() = default;
    bool EncodeFrame(bool flushing);
    bool Drain();

    AVCodecContext* m_context = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    int m_channels = 0;
    int m_pending = 0;  // sample frames in m_frame not yet encoded
    int64_t m_nextPts = 0;
    bool m_finished = false;
    std::deque<std::vector<uint8_t>> m_output;
};
