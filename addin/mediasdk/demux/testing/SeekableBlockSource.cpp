#include "mediasdk/demux/testing/SeekableBlockSource.h"

#include <algorithm>

namespace mediasdk {

int32_t SeekableBlockSource::readMore(int32_t) {
    if (m_position >= m_data.size() || m_input == nullptr) return kDemuxEndOfData;
    const size_t n = std::min(size_t(m_blockSize), m_data.size() - m_position);
    // A copy, so that a reader keeping a pointer into the block shows up under the sanitizers.
    std::vector<uint8_t> block(m_data.begin() + long(m_position), m_data.begin() + long(m_position + n));
    m_position += n;
    m_input->receiveData(block.data(), int32_t(block.size()));
    return kDemuxOk;
}

bool SeekableBlockSource::seekTo(int64_t position) {
    if (!m_seekable || position < 0 || uint64_t(position) > m_data.size()) return false;
    ++m_seeks;
    m_position = size_t(position);
    return true;
}

bool SeekableBlockSource::getLength(int64_t* length) {
    if (!m_seekable) return false;
    *length = int64_t(m_data.size());
    return true;
}

}  // namespace mediasdk
