#include "mediasdk/engine/decoding/SampleQueue.h"

#include <new>

namespace mediasdk {

SampleQueue::~SampleQueue() {
    clear(false);
    for (uint32_t i = 0; i < m_freeNodes.count(); ++i) delete m_freeNodes[i];
    m_freeNodes.clear();
}

bool SampleQueue::push(MediaSample* sample, bool atFront) {
    if (sample == nullptr) return false;
    kernel::MutexLocker hold(&m_lock);
    Node* node;
    const uint32_t spare = m_freeNodes.count();
    if (spare > 0) {
        node = m_freeNodes[spare - 1];
        m_freeNodes.removeAt(spare - 1);
    } else {
        node = new (std::nothrow) Node();
        if (node == nullptr) {
            sample->release();
            return false;
        }
    }
    node->sample = sample;
    node->older = node->newer = nullptr;
    if (m_oldest == nullptr) {
        m_oldest = m_newest = node;
    } else if (atFront) {
        node->newer = m_oldest;
        m_oldest->older = node;
        m_oldest = node;
    } else {
        node->older = m_newest;
        m_newest->newer = node;
        m_newest = node;
    }
    m_bytes.fetch_add(sample->size, std::memory_order_relaxed);
    return true;
}

void SampleQueue::unlink(Node* node) {
    if (node->older != nullptr)
        node->older->newer = node->newer;
    else
        m_oldest = node->newer;
    if (node->newer != nullptr)
        node->newer->older = node->older;
    else
        m_newest = node->older;
    m_bytes.fetch_sub(node->sample->size, std::memory_order_relaxed);
}

void SampleQueue::recycle(Node* node) {
    node->sample = nullptr;
    node->older = node->newer = nullptr;
    if (!m_freeNodes.append(node)) delete node;
}

MediaSample* SampleQueue::pop() {
    kernel::MutexLocker hold(&m_lock);
    Node* node = m_oldest;
    if (node == nullptr) return nullptr;
    unlink(node);
    MediaSample* sample = node->sample;
    recycle(node);
    return sample;
}

MediaSample* SampleQueue::takeForTime(int64_t time, int32_t* skipped) {
    kernel::MutexLocker hold(&m_lock);
    Node* chosen = m_oldest;
    if (chosen == nullptr) return nullptr;
    while (chosen->newer != nullptr && chosen->sample->kind <= kSampleLastOrdinary &&
           chosen->newer->sample->time < time)
        chosen = chosen->newer;
    const int32_t kind = chosen->sample->kind;
    if (kind != kSampleAVCConfig && kind != kSampleHEVCConfig)
        while (chosen != m_oldest && chosen->sample->kind != kSampleKeyFrame) chosen = chosen->older;
    while (m_oldest != chosen) {
        Node* late = m_oldest;
        unlink(late);
        late->sample->release();
        recycle(late);
        if (skipped != nullptr) ++*skipped;
    }
    unlink(chosen);
    MediaSample* sample = chosen->sample;
    recycle(chosen);
    return sample;
}

void SampleQueue::clear(bool keepMarker) {
    kernel::MutexLocker hold(&m_lock);
    Node* kept = nullptr;
    for (Node* node = m_oldest; node != nullptr;) {
        Node* newer = node->newer;
        const int32_t kind = node->sample->kind;
        if (keepMarker && kept == nullptr && (kind == kSampleAudioFormatChange || kind == kSampleStreamSwitch)) {
            kept = node;
        } else {
            unlink(node);
            node->sample->release();
            recycle(node);
        }
        node = newer;
    }
}

int32_t SampleQueue::durationMs() {
    kernel::MutexLocker hold(&m_lock);
    if (m_oldest == nullptr || m_newest == nullptr) return 0;
    return int32_t((m_newest->sample->time - m_oldest->sample->time) / kNanosPerMs);
}

bool SampleQueue::isEmpty() {
    kernel::MutexLocker hold(&m_lock);
    return m_oldest == nullptr;
}

}  // namespace mediasdk
