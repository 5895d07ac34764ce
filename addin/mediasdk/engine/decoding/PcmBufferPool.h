#pragma once

#include <cstdint>

#include "mediasdk/engine/decoding/DecoderTypes.h"
#include "mediasdk/kernel/Array.h"
#include "mediasdk/kernel/Sync.h"

namespace mediasdk {

// A fixed set of byte buffers carrying decoded audio from the decode thread to the audio output,
// with in-band gap and format-change entries. One buffer always stays in reserve.
class PcmBufferPool {
public:
    enum EntryType : int32_t { kPcm = 0, kGap = 1, kFormat = 2 };

    PcmBufferPool(DecoderListener* listener, uint32_t bufferBytes, uint32_t bufferCount);
    ~PcmBufferPool();
    PcmBufferPool(const PcmBufferPool&) = delete;
    PcmBufferPool& operator=(const PcmBufferPool&) = delete;

    // Opens a write: the write pointer and the bytes it may take; 0 (and null) while a write is
    // open or no buffer can be spared.
    uint32_t acquire(uint8_t** writePointer);
    // Close the open write. commit leaves the write open when bytes do not fit; with 0 bytes the
    // buffer stays reserved for the next acquire.
    bool commit(int64_t time, uint32_t bytes);
    bool commitGap(int64_t time);
    bool commitFormat(const AudioFormat& format);
    // Up to n bytes of PCM or gap silence, the time of the first of them in time. A format entry
    // goes to the listener and makes the call produce 0. Until a rate is known nothing but
    // format entries is read.
    uint32_t read(uint8_t* destination, uint32_t n, int64_t* time);
    // Drops everything written except the newest format entry.
    void reset();

    void setBytesPerSecond(uint32_t bytesPerSecond);
    uint32_t filledBytes();
    int32_t freeBytes();

private:
    struct PcmBuffer {
        int32_t type = kPcm;
        int64_t time = 0;
        uint8_t* data = nullptr;
        uint32_t size = 0;
        uint32_t capacity = 0;
        AudioFormat format;
    };
    PcmBuffer* openBuffer();
    void closeWith(int32_t type, int64_t time);
    void finishFirst();
    void giveBack(PcmBuffer* buffer);
    uint64_t gapLength(const PcmBuffer* gap);
    static void destroy(PcmBuffer* buffer);

    DecoderListener* m_listener;
    uint32_t m_filledBytes = 0;
    int32_t m_freeBytes;
    kernel::Array<PcmBuffer*> m_free;
    kernel::Array<PcmBuffer*> m_filled;
    uint32_t m_readOffset = 0;
    uint32_t m_bytesPerSecond = 0;
    PcmBuffer* m_writing = nullptr;
    bool m_writeOpen = false;
    kernel::Mutex m_lock;
};

}  // namespace mediasdk
