#include "mediasdk/engine/decoding/ReadyFrameQueue.h"

namespace mediasdk {

ReadyFrameQueue::~ReadyFrameQueue() { drainToSink(); }

void ReadyFrameQueue::drainToSink() {
    kernel::MutexLocker hold(&m_lock);
    while (m_frames.count() > 0) {
        FrameEntry frame = m_frames[m_frames.count() - 1];
        m_frames.removeAt(m_frames.count() - 1);
        if (m_sink != nullptr) m_sink->releaseFrame(&frame);
    }
}

bool ReadyFrameQueue::insert(const FrameEntry& frame) {
    kernel::MutexLocker hold(&m_lock);
    while (m_frames.count() > 0 && m_frames[m_frames.count() - 1].time >= frame.time) {
        FrameEntry newer = m_frames[m_frames.count() - 1];
        m_frames.removeAt(m_frames.count() - 1);
        if (m_sink != nullptr) m_sink->releaseFrame(&newer);
        if (newer.time != frame.time) ++m_droppedCount;  // a frame of the same time is replaced
    }
    if (int64_t(m_frames.count()) >= m_limit || !m_frames.append(frame)) return false;
    trim(m_lastRequestedTime);
    return true;
}

void ReadyFrameQueue::trim(int64_t time) {
    while (!m_holdFirst && m_frames.count() >= 2 && m_frames[1].time <= time) {
        FrameEntry late = m_frames[0];
        m_frames.removeAt(0);
        // The sink takes the decoder's frame lock; it is not called with this lock held.
        m_lock.unlock();
        if (m_sink != nullptr) m_sink->releaseFrame(&late);
        m_lock.lock();
        ++m_droppedCount;
    }
}

bool ReadyFrameQueue::take(int64_t time, FrameEntry* out, bool force) {
    kernel::MutexLocker hold(&m_lock);
    if (m_frames.count() == 0) return false;
    if (time != kNextFrameTime) {
        m_lastRequestedTime = time;
        trim(time);
        if (m_frames.count() == 0) return false;
        // Due from halfway between the last frame shown and this one.
        const int64_t due = int64_t((__int128(m_lastDeliveredTime) + m_frames[0].time) >> 1);
        if (time < due && !force) return false;
    }
    m_lastDeliveredTime = m_frames[0].time;
    m_holdFirst = false;
    *out = m_frames[0];
    m_frames.removeAt(0);
    return true;
}

bool ReadyFrameQueue::peekTime(int64_t* time) {
    kernel::MutexLocker hold(&m_lock);
    if (m_frames.count() == 0) return false;
    *time = m_frames[0].time;
    return true;
}

void ReadyFrameQueue::clear() {
    drainToSink();
    kernel::MutexLocker hold(&m_lock);
    m_lastRequestedTime = 0;
    m_lastDeliveredTime = 0;
    m_holdFirst = true;
}

uint32_t ReadyFrameQueue::count() {
    kernel::MutexLocker hold(&m_lock);
    return m_frames.count();
}

int32_t ReadyFrameQueue::droppedCount() {
    kernel::MutexLocker hold(&m_lock);
    return m_droppedCount;
}

}  // namespace mediasdk
