#pragma once

#include <cstdint>

#include "mediasdk/engine/samples/MediaSample.h"
#include "mediasdk/kernel/Array.h"

namespace mediasdk {

// Samples received and not yet presented, oldest first, with one held sample beside them. Drops
// keep the newest configuration sample so a restarted decoder gets its configuration again.
// No lock of its own: the owner serialises every call.
class SampleList {
public:
    struct Node {
        MediaSample* sample;  // one reference
        Node* previous;
        Node* next;
    };

    SampleList() = default;
    ~SampleList();
    SampleList(const SampleList&) = delete;
    SampleList& operator=(const SampleList&) = delete;

    // Appends at the tail; the caller's reference passes to the list. False when out of memory
    // (the sample is then released).
    bool append(MediaSample* sample);

    void releaseHeld();
    void clear(bool alsoHeld);
    void setHeld(MediaSample* sample);
    void dropBefore(MediaSample* sample, bool keepConfig);
    void dropThrough(Node* node);
    void dropOlderThan(int64_t time);

    Node* head() const { return m_head; }
    Node* tail() const { return m_tail; }
    MediaSample* held() const { return m_held; }
    uint32_t freeNodeCount() const { return m_freeNodes.count(); }

private:
    Node* takeNode();
    void recycleNode(Node* node);
    // Removes the nodes from the head up to (stop excluded) or through (stop included) the given
    // node, keeping the newest configuration sample met; returns it (one reference) or null.
    MediaSample* unlinkFromHead(Node* stop, bool includeStop);
    void putAtHead(MediaSample* sample);

    Node* m_head = nullptr;
    Node* m_tail = nullptr;
    kernel::Array<Node*> m_freeNodes;
    MediaSample* m_held = nullptr;
};

}  // namespace mediasdk
