#pragma once
// Deferred reference counting: reference-counted objects whose count drops to zero wait here
// until a reap destroys those that no stack word refers to.
//
// The table is a list of 4 KB blocks of 512 entries; an object's count word holds its entry's
// index. Adds go to the current segment (the free rest of the last block); during a sweep they go
// to a separate sweep-time segment, so that every add takes the slow path, which keeps dead
// objects out. A reap pops the table from the top, recycling emptied blocks, and builds the list
// of pinned objects in recycled pages, which then becomes the table.

#include <cstdint>

namespace zvm {

class GC;
class RCObject;

class ZeroCountTable {
public:
    static constexpr uint32_t kEntriesPerBlock = 512;
    static constexpr uint32_t kMaxBlocks = 2048;
    static constexpr uint32_t kMaxEntries = kEntriesPerBlock * kMaxBlocks;

    void init(GC* gc, bool enabled);
    void destroy();

    void add(RCObject* object) {
        if (m_top < m_limit) {
            enter(object, m_top++, m_count++);
        } else {
            addSlow(object);
        }
    }
    void addSlow(RCObject* object);
    void remove(RCObject* object);
    void reap(bool scanStack);
    void beginSweep();
    void endSweep();
    void reset();
    void freeSpareBlocks();
    bool reaping() const { return m_reaping; }
    bool inSweepMode() const { return m_sweepMode; }
    // Entries in use, including those whose object has left the table.
    uint32_t count() const { return m_sweepMode ? m_sweep.count : m_count; }
    uint32_t blocks() const { return m_blockCursor; }
    uint32_t recycledBlocks() const;

private:
    using Entry = RCObject*;
    struct Segment {
        Entry* start;
        Entry* top;
        Entry* limit;
        uint32_t count;
    };

    void enter(RCObject* object, Entry* slot, uint32_t index);
    Entry* takeBlock();
    void recycle(Entry* block);
    bool grow();
    void popBlock();
    bool pin(RCObject* object);
    void adopt(Entry* pinnedFirst);
    Entry* pinnedSlot(uint32_t index) const;
    static void pinFromStack(void* stackTop, void* self);
    void pinRange(const void* start, const void* end);

    GC* m_gc = nullptr;
    bool m_enabled = false;
    Entry** m_blockTable = nullptr;
    uint32_t m_blockCursor = 0;
    bool m_reaping = false;
    uint32_t m_allowance = 0;
    Entry* m_start = nullptr;
    Entry* m_top = nullptr;
    Entry* m_limit = nullptr;
    bool m_sweepMode = false;
    uint32_t m_count = 0;
    Segment m_sweep = {};
    Entry* m_pinnedTop = nullptr;
    Entry* m_pinnedLimit = nullptr;
    uint32_t m_pinnedCount = 0;
    Entry* m_pinnedFirst = nullptr;
    Entry* m_pinnedLast = nullptr;
    uint32_t m_pinnedPages = 0;
    // Recycled blocks, linked through their first entry.
    Entry* m_recycled = nullptr;
};

}  // namespace zvm
