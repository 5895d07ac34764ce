#include "mediasdk/demux/testing/ExactSource.h"

#include <algorithm>

namespace mediasdk {

ExactSource::ExactSource(std::vector<uint8_t> data, size_t chunk)
    : m_data(std::move(data)), m_chunk(chunk), m_arrived(chunk == 0 ? m_data.size() : 0) {}

int32_t ExactSource::requestBytes(int32_t n) {
    std::vector<uint8_t> block;
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_requests.push_back(n);
        if (m_position >= m_data.size() && m_arrived >= m_data.size()) return kDemuxEndOfData;
        m_pending = n;
        if (!takeBlock(block)) return kPending;
    }
    m_input->receiveData(block.data(), int32_t(block.size()));
    return kDemuxOk;
}

bool ExactSource::arrive() {
    std::vector<uint8_t> block;
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        if (m_arrived >= m_data.size()) return false;
        m_arrived = std::min(m_data.size(), m_arrived + m_chunk);
        if (!takeBlock(block)) return true;
    }
    // Handed over outside the source's lock: the reader takes its own lock first when it asks.
    m_input->receiveData(block.data(), int32_t(block.size()));
    return true;
}

bool ExactSource::takeBlock(std::vector<uint8_t>& block) {
    if (m_pending < 0 || m_input == nullptr) return false;
    const size_t available = m_arrived - m_position;
    const bool ended = m_arrived >= m_data.size();
    if (available < size_t(m_pending) && !ended) return false;
    if (available == 0) {
        m_pending = -1;
        return false;
    }
    const size_t n = std::min(available, size_t(m_pending));
    m_pending = -1;
    // A copy, so that a reader keeping a pointer into the block shows up under the sanitizers.
    block.assign(m_data.begin() + long(m_position), m_data.begin() + long(m_position + n));
    m_position += n;
    return true;
}

}  // namespace mediasdk
