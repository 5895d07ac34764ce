#pragma once
// The collector's work list: segments of one page from the mark-stack partition. A push that
// cannot get a segment fails; the collector then recovers by rescanning.

#include <cstddef>
#include <cstdint>

namespace zvm {

class GCHeap;

struct GCWorkItem {
    enum Kind : uintptr_t {
        kObject = 0,             // a: object (0: a cleared item)
        kExactContinuation = 1,  // a: object, b: cursor
        kStackRange = 2,         // a: start, b: size
        kLargeRange = 3,         // a: start, b: size, c: large object
        kRootRange = 4,          // a: start, b: size, c: root
        kLargeProtector = 5,     // a: large object
    };
    uintptr_t kind;
    uintptr_t a;
    uintptr_t b;
    uintptr_t c;
};

class GCMarkStack {
public:
    // maxSegments 0: as many as the heap gives.
    GCMarkStack(GCHeap* heap, uint32_t maxSegments);
    ~GCMarkStack();
    GCMarkStack(const GCMarkStack&) = delete;
    GCMarkStack& operator=(const GCMarkStack&) = delete;

    // Inline while the top segment has room: marking pushes and pops once per object.
    GCWorkItem* push(const GCWorkItem& item) {
        if (m_top == nullptr || m_top->count == kItemsPerSegment) {
            return pushIntoNewSegment(item);
        }
        GCWorkItem* slot = &m_top->items[m_top->count++];
        *slot = item;
        ++m_count;
        return slot;
    }
    bool pushObject(const void* object) {
        return push(GCWorkItem{GCWorkItem::kObject, reinterpret_cast<uintptr_t>(object), 0, 0}) != nullptr;
    }
    bool pop(GCWorkItem& item) {
        if (m_top == nullptr || m_top->count <= 1) {
            return popAcrossSegments(item);
        }
        item = m_top->items[--m_top->count];
        --m_count;
        return true;
    }
    // The top item in place, or null when empty.
    GCWorkItem* peek();
    bool isEmpty() const { return m_count == 0; }
    size_t count() const { return m_count; }
    size_t segmentCount() const { return m_segments; }
    void clear();
    // Overwrites an item with the cleared item (the sentinel).
    static void clearItem(GCWorkItem* item) { *item = GCWorkItem{GCWorkItem::kObject, 0, 0, 0}; }
    // Moves the other stack's items onto this one; false when a push failed (the rest stays).
    bool transferAll(GCMarkStack& other);
    bool transferOneSegment(GCMarkStack& other);

    static constexpr size_t kItemsPerSegment = 127;

private:
    struct Segment {
        Segment* prev;
        size_t count;
        GCWorkItem items[kItemsPerSegment];
    };
    static_assert(sizeof(Segment) <= 4096);
    bool pushSegment();
    void popSegment();
    GCWorkItem* pushIntoNewSegment(const GCWorkItem& item);
    bool popAcrossSegments(GCWorkItem& item);

    GCHeap* m_heap;
    uint32_t m_maxSegments;
    Segment* m_top = nullptr;
    Segment* m_spare = nullptr;
    size_t m_segments = 0;
    size_t m_count = 0;
};

}  // namespace zvm
