#include "vm/memory/GCMarkStack.h"

#include "vm/memory/GCHeap.h"

namespace zvm {

GCMarkStack::GCMarkStack(GCHeap* heap, uint32_t maxSegments) : m_heap(heap), m_maxSegments(maxSegments) {
    pushSegment();
}

GCMarkStack::~GCMarkStack() {
    while (m_top != nullptr) {
        Segment* segment = m_top;
        m_top = segment->prev;
        m_heap->partition(GCHeap::kMarkStacks).free(segment, false);
    }
    if (m_spare != nullptr) {
        m_heap->partition(GCHeap::kMarkStacks).free(m_spare, false);
    }
}

bool GCMarkStack::pushSegment() {
    if (m_maxSegments != 0 && m_segments >= m_maxSegments) {
        return false;
    }
    Segment* segment = m_spare;
    m_spare = nullptr;
    if (segment == nullptr) {
        segment = static_cast<Segment*>(
            m_heap->partition(GCHeap::kMarkStacks)
                .alloc(1, HeapPartition::kExpand | HeapPartition::kCanFail | HeapPartition::kNoCallbacks, 1));
        if (segment == nullptr) {
            return false;
        }
    }
    segment->prev = m_top;
    segment->count = 0;
    m_top = segment;
    ++m_segments;
    return true;
}

void GCMarkStack::popSegment() {
    Segment* segment = m_top;
    m_top = segment->prev;
    --m_segments;
    if (m_spare == nullptr) {
        m_spare = segment;
    } else {
        m_heap->partition(GCHeap::kMarkStacks).free(segment, false);
    }
}

GCWorkItem* GCMarkStack::pushIntoNewSegment(const GCWorkItem& item) {
    if (m_top == nullptr || m_top->count == kItemsPerSegment) {
        if (!pushSegment()) {
            return nullptr;
        }
    }
    GCWorkItem* slot = &m_top->items[m_top->count++];
    *slot = item;
    ++m_count;
    return slot;
}

bool GCMarkStack::popAcrossSegments(GCWorkItem& item) {
    while (m_top != nullptr && m_top->count == 0) {
        if (m_top->prev == nullptr) {
            return false;
        }
        popSegment();
    }
    if (m_top == nullptr || m_top->count == 0) {
        return false;
    }
    item = m_top->items[--m_top->count];
    --m_count;
    // Keeps the first segment; empties the others as they run out.
    if (m_top->count == 0 && m_top->prev != nullptr) {
        popSegment();
    }
    return true;
}

GCWorkItem* GCMarkStack::peek() {
    while (m_top != nullptr && m_top->count == 0 && m_top->prev != nullptr) {
        popSegment();
    }
    if (m_top == nullptr || m_top->count == 0) {
        return nullptr;
    }
    return &m_top->items[m_top->count - 1];
}

void GCMarkStack::clear() {
    GCWorkItem item;
    while (pop(item)) {
    }
}

bool GCMarkStack::transferAll(GCMarkStack& other) {
    GCWorkItem item;
    while (other.pop(item)) {
        if (push(item) == nullptr) {
            other.push(item);
            return false;
        }
    }
    return true;
}

bool GCMarkStack::transferOneSegment(GCMarkStack& other) {
    GCWorkItem item;
    for (size_t i = 0; i < kItemsPerSegment && other.pop(item); ++i) {
        if (push(item) == nullptr) {
            other.push(item);
            return false;
        }
    }
    return true;
}

}  // namespace zvm
