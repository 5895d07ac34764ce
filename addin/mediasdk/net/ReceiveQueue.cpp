#include "mediasdk/net/ReceiveQueue.h"

#include <algorithm>
#include <cstring>

namespace mediasdk {

ReceiveQueue::ReceiveQueue(MediaBufferPool* pool) : m_pool(pool) {}

ReceiveQueue::~ReceiveQueue() { dropAll(); }

void ReceiveQueue::dropAll() {
    for (uint32_t i = 0; i < m_pending.count(); ++i) m_pending[i]->release();
    for (uint32_t i = 0; i < m_kept.count(); ++i) m_kept[i]->release();
    m_pending.clear();
    m_kept.clear();
}

void ReceiveQueue::reset(int64_t position) {
    kernel::MutexLocker lock(&m_mutex);
    dropAll();
    m_pendingStart = m_keptStart = m_readPos = position;
    m_offset = 0;
    m_keepLimit = kKeepLimit;
    m_ended = m_aborted = m_dataArrived = false;
    m_event.reset();
}

void ReceiveQueue::setWaitNs(int64_t waitNs) {
    kernel::MutexLocker lock(&m_mutex);
    m_waitNs = waitNs;
}

void ReceiveQueue::push(MediaBuffer* chunk) {
    kernel::MutexLocker lock(&m_mutex);
    m_dataArrived = true;
    const uint32_t n = m_pending.count();
    MediaBuffer* last = n > 0 ? m_pending[n - 1] : nullptr;
    if (last != nullptr && last->owner() != nullptr && last->owner() == chunk->owner() &&
        last->data() + last->length() == chunk->data()) {
        last->setLength(last->length() + chunk->length());
        chunk->release();
    } else if (!m_pending.append(chunk)) {
        chunk->release();
        m_aborted = true;  // a gap in the data must not pass unnoticed
    }
    m_event.set();
}

MediaBuffer* ReceiveQueue::takeFreeBuffer() {
    {
        kernel::MutexLocker lock(&m_mutex);
        while (m_kept.count() > m_keepLimit) {
            m_keptStart += m_kept[0]->length();
            m_kept[0]->release();
            m_kept.removeAt(0);
        }
    }
    return m_pool->acquire(kChunkSize);
}

void ReceiveQueue::retireReadChunk() {
    while (m_pending.count() > 1 && m_offset >= m_pending[0]->length()) {
        MediaBuffer* chunk = m_pending[0];
        if (!m_kept.append(chunk)) {
            chunk->release();
            m_keptStart = m_pendingStart + chunk->length();  // nothing older stays reachable
            for (uint32_t i = 0; i < m_kept.count(); ++i) m_kept[i]->release();
            m_kept.clear();
        }
        m_pending.removeAt(0);
        m_pendingStart += chunk->length();
        m_offset = 0;
    }
}

MediaBuffer* ReceiveQueue::read(int32_t n, bool* timedOut) {
    *timedOut = false;
    kernel::MutexLocker lock(&m_mutex);
    retireReadChunk();
    if (m_pending.count() > 0 && m_pending[0]->length() - m_offset >= n) {
        MediaBuffer* chunk = m_pending[0];
        MediaBuffer* view = MediaBuffer::createView(chunk, chunk->data() + m_offset, n);
        if (view == nullptr) return nullptr;
        m_offset += n;
        m_readPos += n;
        retireReadChunk();
        return view;
    }
    MediaBuffer* out = MediaBuffer::create(n);
    if (out == nullptr) return nullptr;
    int32_t copied = 0;
    while (copied < n && !m_aborted) {
        retireReadChunk();
        const int32_t available = m_pending.count() > 0 ? m_pending[0]->length() - m_offset : 0;
        if (available > 0) {
            const int32_t take = std::min(available, n - copied);
            std::memcpy(out->data() + copied, m_pending[0]->data() + m_offset, size_t(take));
            copied += take;
            m_offset += take;
            m_readPos += take;
            continue;
        }
        if (m_ended || *timedOut) break;
        const int64_t wait = m_dataArrived ? m_waitNs / 1000000 * 1000000 : kFirstDataWaitNs;
        m_mutex.unlock();
        const bool signalled = m_event.wait(wait);
        m_mutex.lock();
        if (!signalled) *timedOut = true;
    }
    retireReadChunk();
    out->setLength(copied);
    return out;
}

int64_t ReceiveQueue::heldEnd() {
    int64_t end = m_keptStart;
    for (uint32_t i = 0; i < m_kept.count(); ++i) end += m_kept[i]->length();
    for (uint32_t i = 0; i < m_pending.count(); ++i) end += m_pending[i]->length();
    return end;
}

bool ReceiveQueue::seekTo(int64_t position) {
    kernel::MutexLocker lock(&m_mutex);
    while (!m_aborted) {
        if (position == m_readPos) return true;
        const int64_t end = heldEnd();
        if (position >= m_keptStart && position < end) {
            while (m_pending.count() > 0 && m_pendingStart + m_pending[0]->length() <= position) {
                MediaBuffer* chunk = m_pending[0];
                if (!m_kept.append(chunk)) return false;
                m_pending.removeAt(0);
                m_pendingStart += chunk->length();
            }
            while (position < m_pendingStart && m_kept.count() > 0) {
                MediaBuffer* chunk = m_kept[m_kept.count() - 1];
                if (!m_pending.insertAt(0, chunk)) return false;
                m_kept.removeAt(m_kept.count() - 1);
                m_pendingStart -= chunk->length();
            }
            m_offset = int32_t(position - m_pendingStart);
            m_readPos = position;
            return true;
        }
        if (position < m_keptStart || position == end || position - end > kForwardWaitLimit) return false;
        while (m_pending.count() > 0) {
            MediaBuffer* chunk = m_pending[0];
            if (!m_kept.append(chunk)) return false;
            m_pending.removeAt(0);
            m_pendingStart += chunk->length();
        }
        m_offset = 0;
        m_readPos = m_pendingStart;
        // A transfer that has ended or stalls never brings the data: give up rather than hang.
        if (m_ended) return false;
        m_mutex.unlock();
        const bool signalled = m_event.wait(m_waitNs);
        m_mutex.lock();
        if (!signalled) return false;
    }
    return false;
}

void ReceiveQueue::markEnded() {
    kernel::MutexLocker lock(&m_mutex);
    m_ended = true;
    m_event.set();
}

void ReceiveQueue::setAborted(bool aborted) {
    kernel::MutexLocker lock(&m_mutex);
    m_aborted = aborted;
    if (aborted)
        m_event.set();
    else
        m_event.reset();
}

int64_t ReceiveQueue::unreadBytes() {
    kernel::MutexLocker lock(&m_mutex);
    int64_t n = -int64_t(m_offset);
    for (uint32_t i = 0; i < m_pending.count(); ++i) n += m_pending[i]->length();
    return n;
}

uint32_t ReceiveQueue::pendingCount() {
    kernel::MutexLocker lock(&m_mutex);
    return m_pending.count();
}

bool ReceiveQueue::drained() {
    kernel::MutexLocker lock(&m_mutex);
    const uint32_t n = m_pending.count();
    return n == 0 || (n == 1 && m_offset >= m_pending[0]->length());
}

int64_t ReceiveQueue::bufferedEnd() {
    kernel::MutexLocker lock(&m_mutex);
    return heldEnd();
}

int64_t ReceiveQueue::readPosition() {
    kernel::MutexLocker lock(&m_mutex);
    return m_readPos;
}

}  // namespace mediasdk
