#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "mediasdk/demux/DemuxTypes.h"
#include "mediasdk/demux/isobox/ByteSource.h"

namespace mediasdk {

// What an input that can reposition itself offers beside readMore: a move to an absolute byte
// position (the next pushed block starts there) and its total length.
class SeekableUpstream {
public:
    virtual ~SeekableUpstream() = default;
    virtual bool seekTo(int64_t position) = 0;
    virtual bool getLength(int64_t* length) = 0;
    // The position the next pushed block starts at.
    virtual bool getReadPosition(int64_t* position) = 0;
};

// The seekable byte stream the box reader reads the MP4 demuxer's input through. Reads are
// synchronous: the input pushes the bytes into receiveData within readMore. A block pushed
// beyond what a read asked for is kept, so the next read starts with it.
class PinByteStream final : public isobox::ByteSource {
public:
    PinByteStream(UpstreamSource* input, int64_t start = 0);

    bool seek(int64_t offset, int32_t mode) override;
    uint32_t read(uint8_t* destination, int32_t count, int32_t* got) override;
    // Fills the first count bytes of buffer, which must be at least that long.
    uint32_t readInto(int32_t count, MediaBuffer* buffer) override;
    bool tell(int64_t* position) override;
    bool getLength(int64_t* length) override;
    bool lengthKnown() override { return m_lengthKnown; }
    bool isReading() override { return m_readRemaining > 0; }
    bool failed() override { return m_failed; }

    // A block the input pushed: it starts at the input's position.
    void receiveData(const uint8_t* bytes, int32_t length);

    int64_t maxPosition() const { return m_maxPosition; }

private:
    int64_t cacheStart() const { return m_inputPosition - int64_t(m_cacheEnd - m_cacheHead); }
    void takeFromCache();
    // Keeps bytes that follow the held ones.
    void appendToCache(const uint8_t* bytes, size_t count);
    void trimCache();
    void dropCache();
    // Brings the input to m_position: a seek when it can, else reading forward.
    bool moveInputToPosition();

    UpstreamSource* m_input;
    SeekableUpstream* m_seekable;
    int64_t m_position;
    int64_t m_inputPosition;
    int64_t m_maxPosition;
    int64_t m_length = 0;
    bool m_lengthKnown = false;
    bool m_failed = false;
    uint8_t* m_readTarget = nullptr;
    int32_t m_readRemaining = 0;
    struct PageAlignedDelete {
        void operator()(uint8_t* bytes) const;
    };
    // Bytes that arrived beyond the last read: [cacheStart(), m_inputPosition), in
    // [m_cacheHead, m_cacheEnd) of a page-aligned buffer. A held byte lies at its input position's
    // offset within a page, so the distance between a copy out of the cache and a reused sample
    // buffer varies from sample to sample, as it does for a copy straight from the input. A fixed
    // distance just above a multiple of 4 KiB makes glibc's memcpy align the source and leave the
    // destination unaligned, which some processors copy at half speed: on every sample.
    std::unique_ptr<uint8_t[], PageAlignedDelete> m_cache;
    size_t m_cacheCapacity = 0;
    size_t m_cacheHead = 0;
    size_t m_cacheEnd = 0;
};

}  // namespace mediasdk
