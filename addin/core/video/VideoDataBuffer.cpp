#include "core/video/VideoDataBuffer.h"

#include "platform/PlayerTrace.h"

VideoDataBuffer::VideoDataBuffer() = default;

VideoDataBuffer::~VideoDataBuffer() {
    Flush(false);
    while (Node* node = m_nodePool.PopLast()) delete node;
    if (GetTotalBytes() != 0) ZORVEL_ASSERT_FAILED();
}

VideoDataBuffer::Node* VideoDataBuffer::TakeNode() {
    if (Node* node = m_nodePool.PopLast()) return node;
    return new Node{};
}

MediaSample* VideoDataBuffer::Unlink(Node* node) {
    if (node->prev) {
        node->prev->next = node->next;
    } else {
        m_front = node->next;
    }
    if (node->next) {
        node->next->prev = node->prev;
    } else {
        m_back = node->prev;
    }
    MediaSample* sample = node->sample;
    m_totalBytes.fetch_sub(int32_t(sample->length), std::memory_order_relaxed);
    --m_count;
    *node = Node{};
    m_nodePool.Append(node);
    return sample;
}

void VideoDataBuffer::Push(MediaSample* sample) {
    if (!sample) return;
    TMutexLocker hold(&m_lock);
    Node* node = TakeNode();
    node->sample = sample;
    node->prev = m_back;
    node->next = nullptr;
    if (m_back) {
        m_back->next = node;
    } else {
        m_front = node;
    }
    m_back = node;
    ++m_count;
    m_totalBytes.fetch_add(int32_t(sample->length), std::memory_order_relaxed);
}

MediaSample* VideoDataBuffer::PopFront() {
    TMutexLocker hold(&m_lock);
    return m_front ? Unlink(m_front) : nullptr;
}

MediaSample* VideoDataBuffer::PopForTime(int32_t time, int32_t* dropped) {
    if (dropped) *dropped = 0;
    TMutexLocker hold(&m_lock);
    if (!m_front) return nullptr;
    Node* stop = m_front;
    while (stop != m_back && stop->sample->frameKind != kFrameConfig && stop->sample->GetPresentationTime() < time) {
        stop = stop->next;
    }
    Node* chosen = stop;
    if (chosen->sample->GetPresentationTime() > time && chosen->prev) chosen = chosen->prev;
    if (chosen->sample->frameKind != kFrameConfig) {
        Node* key = chosen;
        while (key && key->sample->frameKind != kFrameKey) key = key->prev;
        chosen = key ? key : m_front;
    }
    while (m_front != chosen) {
        Unlink(m_front)->Release();
        if (dropped) ++*dropped;
    }
    return Unlink(chosen);
}

int32_t VideoDataBuffer::GetSpan() {
    TMutexLocker hold(&m_lock);
    if (!m_front || m_front == m_back) return 0;
    return m_back->sample->timestamp - m_front->sample->timestamp;
}

int32_t VideoDataBuffer::Count() {
    TMutexLocker hold(&m_lock);
    return m_count;
}

void VideoDataBuffer::Flush(bool keepCodecChange) {
    TMutexLocker hold(&m_lock);
    Node* kept = nullptr;
    if (keepCodecChange) {
        for (Node* node = m_back; node; node = node->prev) {
            int32_t type = node->sample->type;
            if (type == kSampleAudioCodecChange || type == kSampleVideoCodecChange) {
                kept = node;
                break;
            }
        }
    }
    Node* node = m_front;
    while (node) {
        Node* next = node->next;
        if (node != kept) Unlink(node)->Release();
        node = next;
    }
    if (!kept && GetTotalBytes() != 0) ZORVEL_ASSERT_FAILED();
}
