#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "mediasdk/demux/DemuxTypes.h"

namespace mediasdk {

// A test source: each readMore pushes the next block of its chosen size into the demuxer's data
// entry, whatever size was asked for, and answers 2 once everything went out. A failure code can
// be scripted to come after a number of bytes.
class BlockSource : public UpstreamSource {
public:
    BlockSource(std::vector<uint8_t> data, int32_t blockSize) : m_data(std::move(data)), m_blockSize(blockSize) {}

    void attach(DemuxDataInput* input) { m_input = input; }
    // From the call that would push past offset on, readMore answers code.
    void failAt(size_t offset, int32_t code) {
        m_failAt = offset;
        m_failCode = code;
    }
    // The block that reaches the end is answered with 2, as a source that read a whole segment
    // at once answers.
    void endWithLastBlock() { m_endWithLastBlock = true; }
    // Appends further bytes (a later block of a live stream).
    void appendData(const std::vector<uint8_t>& more) { m_data.insert(m_data.end(), more.begin(), more.end()); }

    int32_t readMore(int32_t n) override;
    void stopSource() override { m_stopped = true; }
    void peerDetached(PinUpstream*) override {}
    // The test owns the source: the pin's last release does not delete it.
    void destroy() override {}

    bool stopped() const { return m_stopped; }
    size_t position() const { return m_position; }
    int32_t reads() const { return m_reads; }

private:
    std::vector<uint8_t> m_data;
    int32_t m_blockSize;
    DemuxDataInput* m_input = nullptr;
    bool m_endWithLastBlock = false;
    size_t m_position = 0;
    size_t m_failAt = SIZE_MAX;
    int32_t m_failCode = 0;
    std::atomic<bool> m_stopped{false};
    int32_t m_reads = 0;
};

}  // namespace mediasdk
