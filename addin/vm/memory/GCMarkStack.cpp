#include "vm/memory/GCMarkStack.h"

#include "vm/memory/GCHeap.h"

namespace zvm {

GCMarkStack::GCMarkStack(GCHeap* heap, uint32_t maxSegments) : heap_(heap), maxSegments_(maxSegments) {
    pushSegment();
}

GCMarkStack::~GCMarkStack() {
    while (top_ != nullptr) {
        Segment* segment = top_;
        top_ = segment->prev;
        heap_->partition(GCHeap::kMarkStacks).free(segment, false);
    }
    if (spare_ != nullptr) {
        heap_->partition(GCHeap::kMarkStacks).free(spare_, false);
    }
}

bool GCMarkStack::pushSegment() {
    if (maxSegments_ != 0 && segments_ >= maxSegments_) {
        return false;
    }
    Segment* segment = spare_;
    spare_ = nullptr;
    if (segment == nullptr) {
        segment = static_cast<Segment*>(heap_->partition(GCHeap::kMarkStacks)
                                            .alloc(1, HeapPartition::kExpand | HeapPartition::kCanFail | HeapPartition::kNoCallbacks, 1));
        if (segment == nullptr) {
            return false;
        }
    }
    segment->prev = top_;
    segment->count = 0;
    top_ = segment;
    ++segments_;
    return true;
}

void GCMarkStack::popSegment() {
    Segment* segment = top_;
    top_ = segment->prev;
    --segments_;
    if (spare_ == nullptr) {
        spare_ = segment;
    } else {
        heap_->partition(GCHeap::kMarkStacks).free(segment, false);
    }
}

GCWorkItem* GCMarkStack::push(const GCWorkItem& item) {
    if (top_ == nullptr || top_->count == kItemsPerSegment) {
        if (!pushSegment()) {
            return nullptr;
        }
    }
    GCWorkItem* slot = &top_->items[top_->count++];
    *slot = item;
    ++count_;
    return slot;
}

bool GCMarkStack::pop(GCWorkItem& item) {
    while (top_ != nullptr && top_->count == 0) {
        if (top_->prev == nullptr) {
            return false;
        }
        popSegment();
    }
    if (top_ == nullptr || top_->count == 0) {
        return false;
    }
    item = top_->items[--top_->count];
    --count_;
    // Keeps the first segment; empties the others as they run out.
    if (top_->count == 0 && top_->prev != nullptr) {
        popSegment();
    }
    return true;
}

GCWorkItem* GCMarkStack::peek() {
    while (top_ != nullptr && top_->count == 0 && top_->prev != nullptr) {
        popSegment();
    }
    if (top_ == nullptr || top_->count == 0) {
        return nullptr;
    }
    return &top_->items[top_->count - 1];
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
