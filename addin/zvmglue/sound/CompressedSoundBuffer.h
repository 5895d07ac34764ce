#pragma once
// The bytes of a compressed sound as they arrive (a loaded stream's, or a ByteArray's in pieces):
// an ID3 version 2 tag at the start is found and skipped, the first MP3 frame after it gives the
// sound's format, and the frames are counted for its length. The sound's block record points into
// the buffer, so the owner appends under the sound lock (the mixer reads the block on its thread).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/sndcodec/CompressedSoundData.h"

class CompressedSoundBuffer {
public:
    // Detected MP3 data: 16-bit stereo, the 44.1 kHz code, whatever the frames' own rate.
    static constexpr uint32_t kMp3Format = 0x2F;
    static constexpr int32_t kUnknownSampleCount = 2147483647;
    static constexpr int32_t kMaxBytes = 0x40000000;

    CompressedSoundBuffer() = default;
    ~CompressedSoundBuffer();
    CompressedSoundBuffer(const CompressedSoundBuffer&) = delete;
    CompressedSoundBuffer& operator=(const CompressedSoundBuffer&) = delete;

    // Appends n bytes and updates block (format, data, length) once a frame is found; true when a
    // version 2 tag (of version 3 or 4) was just found, to be announced. False, and nothing kept,
    // when the bytes would pass kMaxBytes or cannot be held.
    bool Append(CompressedSoundData* block, const uint8_t* bytes, int32_t n, bool* tagFound);
    // All bytes are there: the block's sample count from the frames; true when the data ends in a
    // version 1 block.
    bool Complete(CompressedSoundData* block);
    // The frames received so far, at 44.1 kHz.
    int64_t ScannedFrames(bool complete);
    bool EndsInId3v1(bool complete) const;
    // Name and value pairs of the tags: the version 1 block's fields (when complete), then the
    // version 2 frames in order, a named field and the frame's own id each ("COMM" for comments).
    std::vector<std::pair<std::string, std::string>> Id3Fields(bool complete) const;

    const uint8_t* data() const { return m_data; }
    int32_t length() const { return m_length; }
    int32_t audioOffset() const { return m_audioOffset; }
    int32_t sourceRate() const { return m_sourceRate; }

private:
    void ScanFrames(bool complete);

    uint8_t* m_data = nullptr;
    int32_t m_capacity = 0;
    int32_t m_length = 0;
    int32_t m_audioOffset = 0;
    int32_t m_scanPosition = 0;
    int64_t m_scannedSamples = 0;
    int32_t m_sourceRate = 0;
    bool m_tagChecked = false;
};
