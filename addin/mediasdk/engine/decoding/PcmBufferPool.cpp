#include "mediasdk/engine/decoding/PcmBufferPool.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace mediasdk {

namespace {
constexpr int64_t kNanosPerSecond = 1000000000;
constexpr int64_t kNoTime = 0x7FFFFFFFFFFFFFFF;
constexpr uint64_t kUnlimitedGap = 0xFFFFFFFF;
}  // namespace

PcmBufferPool::PcmBufferPool(DecoderListener* listener, uint32_t bufferBytes, uint32_t bufferCount)
    : m_listener(listener), m_freeBytes(int32_t(bufferCount > 0 ? (bufferCount - 1) * bufferBytes : 0)) {
    for (uint32_t i = 0; i < bufferCount; ++i) {
        auto* buffer = new (std::nothrow) PcmBuffer();
        if (buffer != nullptr) buffer->data = static_cast<uint8_t*>(std::malloc(bufferBytes));
        if (buffer == nullptr || buffer->data == nullptr || !m_free.append(buffer)) {
            destroy(buffer);
            m_freeBytes -= int32_t(bufferBytes);
            continue;
        }
        buffer->capacity = bufferBytes;
    }
}

PcmBufferPool::~PcmBufferPool() {
    for (uint32_t i = 0; i < m_free.count(); ++i) destroy(m_free[i]);
    for (uint32_t i = 0; i < m_filled.count(); ++i) destroy(m_filled[i]);
    destroy(m_writing);
}

void PcmBufferPool::destroy(PcmBuffer* buffer) {
    if (buffer == nullptr) return;
    std::free(buffer->data);
    delete buffer;
}

void PcmBufferPool::setBytesPerSecond(uint32_t bytesPerSecond) {
    kernel::MutexLocker hold(&m_lock);
    m_bytesPerSecond = bytesPerSecond;
}

uint32_t PcmBufferPool::filledBytes() {
    kernel::MutexLocker hold(&m_lock);
    return m_filledBytes;
}

int32_t PcmBufferPool::freeBytes() {
    kernel::MutexLocker hold(&m_lock);
    return m_freeBytes;
}

uint32_t PcmBufferPool::acquire(uint8_t** writePointer) {
    kernel::MutexLocker hold(&m_lock);
    *writePointer = nullptr;
    if (m_writeOpen) return 0;
    if (m_writing == nullptr && m_free.count() >= 2) {
        m_writing = m_free[m_free.count() - 1];
        m_free.removeAt(m_free.count() - 1);
    }
    if (m_writing == nullptr) return 0;
    *writePointer = m_writing->data + m_writing->size;
    m_writeOpen = true;
    return m_writing->capacity - m_writing->size;
}

PcmBufferPool::PcmBuffer* PcmBufferPool::openBuffer() { return m_writeOpen ? m_writing : nullptr; }

// The open buffer becomes the newest filled entry.
void PcmBufferPool::closeWith(int32_t type, int64_t time) {
    PcmBuffer* buffer = m_writing;
    buffer->type = type;
    buffer->time = time;
    m_freeBytes -= int32_t(buffer->capacity);
    if (!m_filled.append(buffer)) giveBack(buffer);  // cannot happen with a fixed set of buffers
    m_writing = nullptr;
    m_writeOpen = false;
}

bool PcmBufferPool::commit(int64_t time, uint32_t bytes) {
    kernel::MutexLocker hold(&m_lock);
    PcmBuffer* buffer = openBuffer();
    if (buffer == nullptr || bytes > buffer->capacity - buffer->size) return false;
    if (bytes == 0) {
        m_writeOpen = false;
        return true;
    }
    buffer->size = bytes;
    m_filledBytes += bytes;
    closeWith(kPcm, time);
    return true;
}

bool PcmBufferPool::commitGap(int64_t time) {
    kernel::MutexLocker hold(&m_lock);
    PcmBuffer* buffer = openBuffer();
    if (buffer == nullptr) return false;
    buffer->size = 0;
    closeWith(kGap, time);
    return true;
}

bool PcmBufferPool::commitFormat(const AudioFormat& format) {
    kernel::MutexLocker hold(&m_lock);
    PcmBuffer* buffer = openBuffer();
    if (buffer == nullptr) return false;
    buffer->size = 0;
    buffer->format = format;
    closeWith(kFormat, 0);
    return true;
}

void PcmBufferPool::giveBack(PcmBuffer* buffer) {
    buffer->size = 0;
    buffer->type = kPcm;
    m_freeBytes += int32_t(buffer->capacity);
    if (!m_free.append(buffer)) destroy(buffer);
}

void PcmBufferPool::finishFirst() {
    PcmBuffer* first = m_filled[0];
    m_filled.removeAt(0);
    m_readOffset = 0;
    giveBack(first);
}

uint64_t PcmBufferPool::gapLength(const PcmBuffer* gap) {
    if (m_filled.count() < 2 || m_filled[1]->time == kNoTime) return kUnlimitedGap;
    const int64_t next = m_filled[1]->time;
    if (next <= gap->time) return 0;
    return uint64_t((__int128(next - gap->time) * m_bytesPerSecond) / kNanosPerSecond);
}

uint32_t PcmBufferPool::read(uint8_t* destination, uint32_t n, int64_t* time) {
    kernel::MutexLocker hold(&m_lock);
    if (destination == nullptr) return 0;
    uint32_t produced = 0;
    bool first = true;
    while (produced < n && m_filled.count() > 0) {
        PcmBuffer* entry = m_filled[0];
        if (entry->type == kFormat) {
            // A format change ends a read: the listener hears of it before the new bytes flow.
            if (produced > 0) break;
            const AudioFormat format = entry->format;
            if (m_listener != nullptr) m_listener->audioFormatChanged(&format);
            finishFirst();
            m_bytesPerSecond = format.bytesPerSecond();
            return 0;
        }
        // Without a rate no time can be given and no gap measured.
        if (m_bytesPerSecond == 0) break;
        int64_t at = 0;
        if (entry->type == kGap) {
            const uint64_t length = gapLength(entry);
            if (m_readOffset < length) {
                const uint32_t chunk = uint32_t(std::min<uint64_t>(length - m_readOffset, n - produced));
                std::memset(destination + produced, 0, chunk);
                produced += chunk;
                m_readOffset += chunk;
                at = entry->time + int64_t(uint64_t(m_readOffset) * kNanosPerSecond / m_bytesPerSecond);
                if (m_readOffset > m_bytesPerSecond) {
                    m_readOffset -= m_bytesPerSecond;
                    entry->time += kNanosPerSecond;
                }
            }
            if (first && time != nullptr) *time = at;
            first = false;
            if (m_readOffset < gapLength(entry)) break;
            if (m_filled.count() > 1) entry->time = m_filled[1]->time;
            finishFirst();
            continue;
        }
        if (m_readOffset < entry->size) {
            const uint32_t chunk = std::min(entry->size - m_readOffset, n - produced);
            std::memcpy(destination + produced, entry->data + m_readOffset, chunk);
            at = entry->time + int64_t(uint64_t(m_readOffset) * kNanosPerSecond / m_bytesPerSecond);
            produced += chunk;
            m_filledBytes -= chunk;
            m_readOffset += chunk;
            if (first && time != nullptr) *time = at;
            first = false;
        }
        if (m_readOffset < entry->size) break;
        finishFirst();
    }
    return produced;
}

void PcmBufferPool::reset() {
    kernel::MutexLocker hold(&m_lock);
    if (m_writing != nullptr) {
        PcmBuffer* writing = m_writing;
        m_writing = nullptr;
        writing->size = 0;
        writing->type = kPcm;
        if (!m_free.append(writing)) destroy(writing);  // it never left the free bytes
    }
    m_writeOpen = false;
    m_readOffset = 0;
    PcmBuffer* format = nullptr;
    while (m_filled.count() > 0) {
        PcmBuffer* entry = m_filled[m_filled.count() - 1];
        m_filled.removeAt(m_filled.count() - 1);
        if (format == nullptr && entry->type == kFormat)
            format = entry;
        else
            giveBack(entry);
    }
    if (format != nullptr && !m_filled.append(format)) giveBack(format);
    m_filledBytes = 0;
}

}  // namespace mediasdk
