#include "mediasdk/demux/testing/BlockSource.h"

#include <algorithm>

namespace mediasdk {

int32_t BlockSource::readMore(int32_t) {
    ++m_reads;
    if (m_position >= m_failAt) return m_failCode;
    if (m_position >= m_data.size() || m_input == nullptr) return kDemuxEndOfData;
    size_t n = std::min(size_t(m_blockSize), m_data.size() - m_position);
    if (m_failAt != SIZE_MAX) n = std::min(n, m_failAt - m_position);
    const size_t at = m_position;
    m_position += n;
    // A copy, so that a demuxer reading past the block shows up under the sanitizers.
    std::vector<uint8_t> block(m_data.begin() + long(at), m_data.begin() + long(at + n));
    m_input->receiveData(block.data(), int32_t(block.size()));
    return m_endWithLastBlock && m_position >= m_data.size() ? kDemuxEndOfData : kDemuxOk;
}

}  // namespace mediasdk
