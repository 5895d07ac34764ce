#include "mediasdk/demux/testing/ExactSource.h"

#include <algorithm>

ExactSource::ExactSource(std::vector<uint8_t> data, size_t chunk)
    : m_data(std::move(data)), m_chunk(chunk), m_arrived(chunk == 0 ? m_data.size() : 0) {}

int32_t ExactSource::requestBytes(int32_t n) {
    m_requests.push_back(n);
    if (m_position >= m_data.size() && m_arrived >= m_data.size()) return kDemuxEndOfData;
    m_pending = n;
    return complete() ? kDemuxOk : kPending;
}

bool ExactSource::arrive() {
    if (m_arrived >= m_data.size()) return false;
    m_arrived = std::min(m_data.size(), m_arrived + m_chunk);
    complete();
    return true;
}

bool ExactSource::complete() {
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
    std::vector<uint8_t> block(m_data.begin() + long(m_position), m_data.begin() + long(m_position + n));
    m_position += n;
    m_input->receiveData(block.data(), int32_t(n));
    return true;
}
