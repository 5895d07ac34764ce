#include "mediasdk/demux/PinByteStream.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "mediasdk/engine/samples/MediaBuffer.h"

namespace mediasdk {

namespace {
// A source that answers 0 without pushing anything this many times in a row is taken as stuck.
constexpr int32_t kMaxEmptyAnswers = 64;
constexpr int32_t kSkipPiece = 65536;
constexpr uint32_t kReadFailed = 1;
constexpr size_t kPageSize = 4096;
constexpr std::align_val_t kPageAlignment{kPageSize};
}  // namespace

void PinByteStream::PageAlignedDelete::operator()(uint8_t* bytes) const { ::operator delete[](bytes, kPageAlignment); }

PinByteStream::PinByteStream(UpstreamSource* input, int64_t start)
    : m_input(input), m_seekable(dynamic_cast<SeekableUpstream*>(input)), m_position(start), m_inputPosition(start),
      m_maxPosition(start) {}

void PinByteStream::dropCache() {
    m_cacheHead = 0;
    m_cacheEnd = 0;
}

void PinByteStream::trimCache() {
    // Bytes before the read position are not read again.
    const int64_t start = cacheStart();
    if (m_position > start)
        m_cacheHead += size_t(std::min<int64_t>(m_position - start, int64_t(m_cacheEnd - m_cacheHead)));
    if (m_cacheHead == m_cacheEnd) dropCache();
}

void PinByteStream::takeFromCache() {
    const int64_t start = cacheStart();
    if (m_readRemaining <= 0 || m_position < start || m_position >= m_inputPosition) return;
    const size_t from = m_cacheHead + size_t(m_position - start);
    const int32_t n = int32_t(std::min<int64_t>(m_readRemaining, m_inputPosition - m_position));
    std::memcpy(m_readTarget, m_cache.get() + from, size_t(n));
    m_readTarget += n;
    m_readRemaining -= n;
    m_position += n;
    trimCache();
}

void PinByteStream::appendToCache(const uint8_t* bytes, size_t count) {
    const size_t held = m_cacheEnd - m_cacheHead;
    const size_t first = size_t(cacheStart()) & (kPageSize - 1);
    const size_t needed = first + held + count;
    if (needed > m_cacheCapacity) {
        const size_t capacity = (std::max(needed, 2 * m_cacheCapacity) + kPageSize - 1) & ~(kPageSize - 1);
        std::unique_ptr<uint8_t[], PageAlignedDelete> grown(new (kPageAlignment) uint8_t[capacity]);
        if (held > 0) std::memcpy(grown.get() + first, m_cache.get() + m_cacheHead, held);
        m_cache = std::move(grown);
        m_cacheCapacity = capacity;
    } else if (held > 0 && m_cacheHead != first) {
        // New bytes come once the held ones are (nearly) used up, so little is moved here.
        std::memmove(m_cache.get() + first, m_cache.get() + m_cacheHead, held);
    }
    m_cacheHead = first;
    m_cacheEnd = needed;
    std::memcpy(m_cache.get() + first + held, bytes, count);
}

void PinByteStream::receiveData(const uint8_t* bytes, int32_t length) {
    if (bytes == nullptr || length <= 0) return;
    int32_t taken = 0;
    if (m_readTarget != nullptr && m_readRemaining > 0 && m_position == m_inputPosition) {
        dropCache();  // everything held lies behind the read position
        taken = std::min(length, m_readRemaining);
        std::memcpy(m_readTarget, bytes, size_t(taken));
        m_readTarget += taken;
        m_readRemaining -= taken;
        m_position += taken;
    }
    if (taken < length) appendToCache(bytes + taken, size_t(length - taken));
    m_inputPosition += length;
    m_maxPosition = std::max(m_maxPosition, m_inputPosition);
    takeFromCache();
}

bool PinByteStream::moveInputToPosition() {
    if (m_position >= cacheStart() && m_position <= m_inputPosition) return true;
    if (m_seekable != nullptr && m_seekable->seekTo(m_position)) {
        dropCache();
        m_inputPosition = m_position;
        return true;
    }
    if (m_input == nullptr || m_position < m_inputPosition) return false;
    // Forward without a seek: read and drop what lies between.
    dropCache();
    int32_t empty = 0;
    while (m_inputPosition < m_position) {
        const int64_t before = m_inputPosition;
        const int32_t code = m_input->readMore(int32_t(std::min<int64_t>(m_position - m_inputPosition, kSkipPiece)));
        trimCache();
        if (code != kDemuxOk) return false;
        if (m_inputPosition == before && ++empty > kMaxEmptyAnswers) return false;
    }
    return true;
}

bool PinByteStream::seek(int64_t offset, int32_t mode) {
    const int64_t target = mode == isobox::kSeekRelative ? m_position + offset : offset;
    if (target == m_position) return true;
    if (target < 0) return false;
    m_failed = false;
    const int64_t old = m_position;
    m_position = target;
    if (m_position >= cacheStart() && m_position <= m_inputPosition) return true;
    if (m_seekable != nullptr && m_seekable->seekTo(target)) {
        dropCache();
        m_inputPosition = target;
        return true;
    }
    if (target > m_inputPosition) return true;  // reached by reading forward on the next read
    m_position = old;
    return false;
}

uint32_t PinByteStream::read(uint8_t* destination, int32_t count, int32_t* got) {
    *got = 0;
    if (count <= 0) return isobox::kReadOk;
    m_readTarget = destination;
    m_readRemaining = count;
    uint32_t code = kDemuxOk;
    if (!moveInputToPosition()) {
        code = kReadFailed;
    } else {
        takeFromCache();
        int32_t empty = 0;
        while (m_readRemaining > 0) {
            if (m_input == nullptr) {
                code = kDemuxEndOfData;
                break;
            }
            const int32_t before = m_readRemaining;
            const int32_t answer = m_input->readMore(m_readRemaining);
            if (answer != kDemuxOk) {
                code = uint32_t(answer);
                break;
            }
            if (m_readRemaining == before && ++empty > kMaxEmptyAnswers) {
                code = kReadFailed;
                break;
            }
        }
    }
    *got = count - m_readRemaining;
    m_readTarget = nullptr;
    m_readRemaining = 0;
    if (code == kDemuxOk || (code == kDemuxEndOfData && *got > 0)) return isobox::kReadOk;
    m_failed = true;
    return code;
}

uint32_t PinByteStream::readInto(int32_t count, MediaBuffer* buffer) {
    if (buffer == nullptr || count < 0 || buffer->length() < count) return kReadFailed;
    int32_t got = 0;
    const uint32_t code = read(buffer->data(), count, &got);
    if (code != isobox::kReadOk) return code;
    if (got != count) {
        m_failed = true;
        return kReadFailed;
    }
    return isobox::kReadOk;
}

bool PinByteStream::tell(int64_t* position) {
    *position = m_position;
    return true;
}

bool PinByteStream::getLength(int64_t* length) {
    int64_t reported = 0;
    if (m_seekable != nullptr && m_seekable->getLength(&reported) && reported >= 0) {
        m_length = reported;
        m_lengthKnown = true;
    }
    // An input that cannot tell its length is read until it ends.
    *length = m_lengthKnown ? m_length : std::numeric_limits<int64_t>::max();
    return true;
}

}  // namespace mediasdk
