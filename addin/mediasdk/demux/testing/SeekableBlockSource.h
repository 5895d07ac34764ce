#pragma once

#include <cstdint>
#include <vector>

#include "mediasdk/demux/DemuxTypes.h"
#include "mediasdk/demux/PinByteStream.h"

namespace mediasdk {

// A test input that can be repositioned: each readMore pushes the next block of its chosen size
// from the current position, whatever size was asked for, and answers 2 at the end.
class SeekableBlockSource : public UpstreamSource, public SeekableUpstream {
public:
    SeekableBlockSource(std::vector<uint8_t> data, int32_t blockSize)
        : m_data(std::move(data)), m_blockSize(blockSize < 1 ? 1 : blockSize) {}

    void attach(DemuxDataInput* input) { m_input = input; }
    // Turns seeks down from now on (an input that can only be read forward).
    void refuseSeeks() { m_seekable = false; }

    int32_t readMore(int32_t n) override;
    void stopSource() override { m_stopped = true; }
    void peerDetached(PinUpstream*) override {}
    void destroy() override {}
    bool seekTo(int64_t position) override;
    bool getLength(int64_t* length) override;
    bool getReadPosition(int64_t* position) override {
        *position = int64_t(m_position);
        return true;
    }

    bool stopped() const { return m_stopped; }
    int32_t seeks() const { return m_seeks; }

private:
    std::vector<uint8_t> m_data;
    int32_t m_blockSize;
    DemuxDataInput* m_input = nullptr;
    size_t m_position = 0;
    bool m_seekable = true;
    bool m_stopped = false;
    int32_t m_seeks = 0;
};

}  // namespace mediasdk
