#pragma once
// The asynchronous decoder's PCM ahead of playback: a fixed pool of buffers moving between a
// free and a filled list, with marks for time gaps (played as silence) and output-format changes
// in playback order. One writer (the decoder's audio thread), one reader (the audio output);
// every operation takes the queue's lock, and the sink is told of a format change after the lock
// is released.

#include <cstdint>
#include <mutex>
#include <vector>

#include "core/video/AVDecoder.h"

class DecodedSampleQueue {
public:
    static constexpr int32_t kNoTime = 2147483647;
    static constexpr int32_t kDefaultBytesPerSecond = 176400;

    DecodedSampleQueue(DecoderListener* sink, int32_t bufferSize, int32_t bufferCount);
    ~DecodedSampleQueue();
    DecodedSampleQueue(const DecodedSampleQueue&) = delete;
    DecodedSampleQueue& operator=(const DecodedSampleQueue&) = delete;

    // The free region of the write buffer; null (length 0) while fewer than two buffers are free
    // or a region is already out.
    uint8_t* ReserveWrite(int32_t* length);
    void CommitWrite(int32_t timestampMs, int32_t bytes);
    void CommitTimeMark(int32_t timestampMs);
    void CommitFormatMark(int32_t timestampMs, const AudioFormat& format);
    // Bytes written into destination (0 after reporting a format change); *timestampMs is the
    // position of the first byte written (or, in a gap, the position after the silence).
    int32_t Read(uint8_t* destination, int32_t length, int32_t* timestampMs);
    // Drops everything but the newest format-change mark.
    void Flush();

    int32_t freeBytes() const;
    int32_t filledCount() const;
    int32_t bytesPerSecond() const;
    // The PCM rate in bytes a second, for the gaps of time marks; ignored when not positive.
    void SetBytesPerSecond(int32_t bytes);

private:
    enum Kind : int32_t { kPcm = 0, kTimeMark = 1, kFormatMark = 2 };
    struct Buffer {
        int32_t kind = kPcm;
        int32_t timestampMs = 0;
        uint8_t* data = nullptr;
        int32_t used = 0;
        int32_t capacity = 0;
    };

    void Recycle(Buffer* buffer);
    bool TakeReservation(Buffer** buffer);

    DecoderListener* m_sink;
    int32_t m_freeBytes = 0;
    std::vector<Buffer*> m_freeList;
    std::vector<Buffer*> m_filledList;
    int32_t m_readOffset = 0;
    int32_t m_bytesPerSecond = kDefaultBytesPerSecond;
    Buffer* m_writeBuffer = nullptr;
    bool m_writeReserved = false;
    mutable std::mutex m_lock;
};
