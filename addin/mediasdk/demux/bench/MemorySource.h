#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "mediasdk/demux/DemuxTypes.h"
#include "mediasdk/demux/PinByteStream.h"

namespace demuxbench {

// The bytes in memory, pushed in blocks straight from where they lie (the test source copies each
// block for the sanitizers' sake, which would be measured here).
class MemorySource : public mediasdk::UpstreamSource, public mediasdk::SeekableUpstream {
public:
    MemorySource(const std::vector<uint8_t>& data, size_t block) : m_data(data), m_block(block) {}
    void attach(mediasdk::DemuxDataInput* input) { m_input = input; }
    int32_t readMore(int32_t) override {
        if (m_at >= m_data.size()) return mediasdk::kDemuxEndOfData;
        const size_t n = std::min(m_block, m_data.size() - m_at);
        const size_t at = m_at;
        m_at += n;
        m_input->receiveData(m_data.data() + at, int32_t(n));
        return mediasdk::kDemuxOk;
    }
    void stopSource() override {}
    void peerDetached(mediasdk::PinUpstream*) override {}
    void destroy() override {}
    bool seekTo(int64_t position) override {
        if (position < 0 || uint64_t(position) > m_data.size()) return false;
        m_at = size_t(position);
        return true;
    }
    bool getLength(int64_t* length) override {
        *length = int64_t(m_data.size());
        return true;
    }
    bool getReadPosition(int64_t* position) override {
        *position = int64_t(m_at);
        return true;
    }

private:
    const std::vector<uint8_t>& m_data;
    size_t m_block;
    size_t m_at = 0;
    mediasdk::DemuxDataInput* m_input = nullptr;
};

}  // namespace demuxbench
