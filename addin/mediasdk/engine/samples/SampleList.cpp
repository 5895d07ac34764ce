#include "mediasdk/engine/samples/SampleList.h"

#include <new>

namespace mediasdk {

SampleList::~SampleList() {
    clear(true);
    for (uint32_t i = 0; i < m_freeNodes.count(); ++i) delete m_freeNodes[i];
    m_freeNodes.clear();
}

SampleList::Node* SampleList::takeNode() {
    const uint32_t n = m_freeNodes.count();
    if (n > 0) {
        Node* node = m_freeNodes[n - 1];
        m_freeNodes.removeAt(n - 1);
        return node;
    }
    return new (std::nothrow) Node();
}

void SampleList::recycleNode(Node* node) {
    node->sample = nullptr;
    node->previous = node->next = nullptr;
    if (!m_freeNodes.append(node)) delete node;
}

bool SampleList::append(MediaSample* sample) {
    if (sample == nullptr) return false;
    Node* node = takeNode();
    if (node == nullptr) {
        sample->release();
        return false;
    }
    node->sample = sample;
    node->previous = m_tail;
    node->next = nullptr;
    if (m_tail != nullptr)
        m_tail->next = node;
    else
        m_head = node;
    m_tail = node;
    return true;
}

void SampleList::releaseHeld() {
    if (m_held != nullptr) m_held->release();
    m_held = nullptr;
}

void SampleList::clear(bool alsoHeld) {
    for (Node* node = m_head; node != nullptr;) {
        Node* next = node->next;
        node->sample->release();
        recycleNode(node);
        node = next;
    }
    m_head = m_tail = nullptr;
    if (alsoHeld) releaseHeld();
}

void SampleList::setHeld(MediaSample* sample) {
    if (sample == nullptr) return;
    sample->addRef();
    releaseHeld();
    m_held = sample;
}

MediaSample* SampleList::unlinkFromHead(Node* stop, bool includeStop) {
    MediaSample* kept = nullptr;
    Node* node = m_head;
    while (node != nullptr && (node != stop || includeStop)) {
        Node* next = node->next;
        const bool last = node == stop;
        MediaSample* sample = node->sample;
        if (sample->isConfiguration()) {
            if (kept != nullptr) kept->release();
            kept = sample;
        } else {
            sample->release();
        }
        recycleNode(node);
        node = next;
        if (last) break;
    }
    m_head = node;
    if (m_head != nullptr)
        m_head->previous = nullptr;
    else
        m_tail = nullptr;
    return kept;
}

void SampleList::putAtHead(MediaSample* sample) {
    Node* node = takeNode();
    if (node == nullptr) {
        sample->release();
        return;
    }
    node->sample = sample;
    node->previous = nullptr;
    node->next = m_head;
    if (m_head != nullptr)
        m_head->previous = node;
    else
        m_tail = node;
    m_head = node;
}

void SampleList::dropBefore(MediaSample* sample, bool keepConfig) {
    // A sample that is not in the list makes the walk run to the end.
    Node* stop = m_head;
    while (stop != nullptr && stop->sample != sample) stop = stop->next;
    // Read before the walk: the walk may release the caller's last reference to it.
    const int64_t time = sample != nullptr ? sample->time : 0;
    MediaSample* kept = unlinkFromHead(stop, false);
    if (kept == nullptr) return;
    if (!keepConfig) {
        kept->release();
        return;
    }
    kept->time = time;
    putAtHead(kept);
}

void SampleList::dropThrough(Node* node) {
    if (node == nullptr) return;
    // The node's own sample may be released by the walk, so its time is read first.
    const int64_t time = node->sample->time;
    MediaSample* kept = unlinkFromHead(node, true);
    if (kept == nullptr) return;
    kept->time = time;
    putAtHead(kept);
}

void SampleList::dropOlderThan(int64_t time) {
    Node* node = m_head;
    if (node == nullptr) return;
    while (node->next != nullptr && node->next->sample->time < time) node = node->next;
    if (node->sample->time < time) dropThrough(node);
}

}  // namespace mediasdk
