#include "core/video/DecodedSampleQueue.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/PlayerTrace.h"

namespace {

constexpr const char* kSourceFile = "core/video/DecodedSampleQueue";
constexpr int32_t kAssertSecondReservation = 1;
constexpr int32_t kAssertNoReservation = 2;

}  // namespace

DecodedSampleQueue::DecodedSampleQueue(DecoderListener* sink, int32_t bufferSize, int32_t bufferCount) : m_sink(sink) {
    int64_t total = 0;
    for (int32_t i = 0; i < bufferCount; ++i) {
        auto* buffer = new Buffer();
        buffer->data = bufferSize > 0 ? static_cast<uint8_t*>(std::malloc(static_cast<size_t>(bufferSize))) : nullptr;
        buffer->capacity = buffer->data != nullptr ? bufferSize : 0;
        total += buffer->capacity;
        m_freeList.push_back(buffer);
    }
    m_freeBytes = static_cast<int32_t>(std::max<int64_t>(total - bufferSize, 0));
}

DecodedSampleQueue::~DecodedSampleQueue() {
    for (auto* list : {&m_freeList, &m_filledList})
        for (Buffer* buffer : *list) std::free(buffer->data), delete buffer;
    if (m_writeBuffer != nullptr) std::free(m_writeBuffer->data), delete m_writeBuffer;
}

void DecodedSampleQueue::Recycle(Buffer* buffer) {
    buffer->used = 0;
    buffer->kind = kPcm;
    m_freeList.push_back(buffer);
    m_freeBytes += buffer->capacity;
}

uint8_t* DecodedSampleQueue::ReserveWrite(int32_t* length) {
    std::lock_guard<std::mutex> lock(m_lock);
    *length = 0;
    if (m_writeReserved) {
        ReportAssertFailure(kSourceFile, kAssertSecondReservation);
        return nullptr;
    }
    if (m_writeBuffer == nullptr) {
        // The pool always keeps one buffer back.
        if (m_freeList.size() < 2) return nullptr;
        m_writeBuffer = m_freeList.back();
        m_freeList.pop_back();
        m_writeBuffer->used = 0;
    }
    m_writeReserved = true;
    *length = m_writeBuffer->capacity - m_writeBuffer->used;
    return m_writeBuffer->data + m_writeBuffer->used;
}

bool DecodedSampleQueue::TakeReservation(Buffer** buffer) {
    if (!m_writeReserved || m_writeBuffer == nullptr) {
        ReportAssertFailure(kSourceFile, kAssertNoReservation);
        return false;
    }
    *buffer = m_writeBuffer;
    return true;
}

void DecodedSampleQueue::CommitWrite(int32_t timestampMs, int32_t bytes) {
    std::lock_guard<std::mutex> lock(m_lock);
    Buffer* buffer = nullptr;
    if (!TakeReservation(&buffer)) return;
    if (bytes < 0 || bytes > buffer->capacity - buffer->used) {
        ReportAssertFailure(kSourceFile, kAssertNoReservation);
        m_writeReserved = false;
        return;
    }
    m_writeReserved = false;
    if (bytes == 0) return;
    buffer->kind = kPcm;
    buffer->used = bytes;
    buffer->timestampMs = timestampMs;
    m_filledList.push_back(buffer);
    m_freeBytes -= buffer->capacity;
    m_writeBuffer = nullptr;
}

void DecodedSampleQueue::CommitTimeMark(int32_t timestampMs) {
    std::lock_guard<std::mutex> lock(m_lock);
    Buffer* buffer = nullptr;
    if (!TakeReservation(&buffer)) return;
    buffer->kind = kTimeMark;
    buffer->timestampMs = timestampMs;
    buffer->used = 0;
    m_filledList.push_back(buffer);
    m_freeBytes -= buffer->capacity;
    m_writeBuffer = nullptr;
    m_writeReserved = false;
}

namespace {

// What a format mark carries: the PCM shape of the output format.
struct FormatMark {
    uint32_t rate;
    uint8_t channels;
    uint8_t bytesPerSample;
};

}  // namespace

void DecodedSampleQueue::CommitFormatMark(int32_t timestampMs, const AudioFormat& output) {
    const FormatMark format{output.rate, output.channels, output.bytesPerSample};
    std::lock_guard<std::mutex> lock(m_lock);
    Buffer* buffer = nullptr;
    if (!TakeReservation(&buffer)) return;
    m_writeReserved = false;
    if (buffer->capacity < static_cast<int32_t>(sizeof(format))) return;  // no room for the format
    buffer->kind = kFormatMark;
    buffer->timestampMs = timestampMs;
    std::memcpy(buffer->data, &format, sizeof(format));
    buffer->used = 0;
    m_filledList.push_back(buffer);
    m_freeBytes -= buffer->capacity;
    m_writeBuffer = nullptr;
}

int32_t DecodedSampleQueue::Read(uint8_t* destination, int32_t length, int32_t* timestampMs) {
    if (destination == nullptr || length <= 0) return 0;
    std::unique_lock<std::mutex> lock(m_lock);
    if (m_filledList.empty()) return 0;
    Buffer* head = m_filledList.front();
    if (head->kind == kFormatMark) {
        FormatMark mark;
        std::memcpy(&mark, head->data, sizeof(mark));
        AudioFormat format;
        format.rate = mark.rate;
        format.channels = mark.channels;
        format.bytesPerSample = mark.bytesPerSample;
        const int32_t time = head->timestampMs;
        m_filledList.erase(m_filledList.begin());
        Recycle(head);
        const int64_t rate = static_cast<int64_t>(format.rate) * format.channels * format.bytesPerSample;
        if (rate > 0 && rate <= INT32_MAX) m_bytesPerSecond = static_cast<int32_t>(rate);
        lock.unlock();
        if (m_sink != nullptr) m_sink->OnAudioFormat(time, &format);
        return 0;
    }
    int32_t written = 0;
    bool reported = false;
    while (written < length && !m_filledList.empty()) {
        head = m_filledList.front();
        if (head->kind == kTimeMark) {
            const Buffer* next = m_filledList.size() > 1 ? m_filledList[1] : nullptr;
            int64_t gap = INT64_MAX;  // endless without a buffer behind it
            if (next != nullptr && next->timestampMs != kNoTime)
                gap = std::max<int64_t>(static_cast<int64_t>(next->timestampMs) - head->timestampMs, 0) *
                      m_bytesPerSecond / 1000;
            if (m_readOffset < gap) {
                const int32_t n = static_cast<int32_t>(std::min<int64_t>(gap - m_readOffset, length - written));
                std::memset(destination + written, 0, static_cast<size_t>(n));
                written += n;
                m_readOffset += n;
                if (!reported)
                    *timestampMs = static_cast<int32_t>(static_cast<int64_t>(m_readOffset) * 1000 / m_bytesPerSecond) +
                                   head->timestampMs;
                reported = true;
                if (m_readOffset > m_bytesPerSecond) {
                    m_readOffset -= m_bytesPerSecond;
                    head->timestampMs += 1000;
                    gap = gap == INT64_MAX ? gap : gap - m_bytesPerSecond;
                }
                if (m_readOffset < gap) continue;
            }
            if (next != nullptr) head->timestampMs = next->timestampMs;
            m_readOffset = 0;
            m_filledList.erase(m_filledList.begin());
            Recycle(head);
            continue;
        }
        if (head->kind == kFormatMark) break;  // reported by the next call
        if (m_readOffset >= head->used) {
            m_readOffset = 0;
            m_filledList.erase(m_filledList.begin());
            Recycle(head);
            break;
        }
        const int32_t n = std::min(head->used - m_readOffset, length - written);
        std::memcpy(destination + written, head->data + m_readOffset, static_cast<size_t>(n));
        if (!reported)
            *timestampMs =
                static_cast<int32_t>(static_cast<int64_t>(m_readOffset) * 1000 / m_bytesPerSecond) + head->timestampMs;
        reported = true;
        written += n;
        m_readOffset += n;
        if (m_readOffset >= head->used) {
            m_readOffset = 0;
            m_filledList.erase(m_filledList.begin());
            Recycle(head);
        }
    }
    return written;
}

void DecodedSampleQueue::Flush() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_writeReserved = false;
    m_readOffset = 0;
    if (m_writeBuffer != nullptr) {
        m_writeBuffer->used = 0;
        m_freeList.push_back(m_writeBuffer);
        m_writeBuffer = nullptr;
    }
    Buffer* keep = nullptr;
    for (auto it = m_filledList.rbegin(); it != m_filledList.rend(); ++it) {
        if (keep == nullptr && (*it)->kind == kFormatMark) {
            keep = *it;
            continue;
        }
        Recycle(*it);
    }
    m_filledList.clear();
    if (keep != nullptr) m_filledList.push_back(keep);
}

int32_t DecodedSampleQueue::freeBytes() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_freeBytes;
}

int32_t DecodedSampleQueue::filledCount() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return static_cast<int32_t>(m_filledList.size());
}

int32_t DecodedSampleQueue::bytesPerSecond() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_bytesPerSecond;
}

void DecodedSampleQueue::SetBytesPerSecond(int32_t bytes) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (bytes > 0) m_bytesPerSecond = bytes;
}
