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
        if (top_ < limit_) {
            enter(object, top_++, count_++);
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
    bool reaping() const { return reaping_; }
    bool inSweepMode() const { return sweepMode_; }
    // Entries in use, including those whose object has left the table.
    uint32_t count() const { return sweepMode_ ? sweep_.count : count_; }
    uint32_t blocks() const { return blockCursor_; }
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

    GC* gc_ = nullptr;
    bool enabled_ = false;
    Entry** blockTable_ = nullptr;
    uint32_t blockCursor_ = 0;
    bool reaping_ = false;
    uint32_t allowance_ = 0;
    Entry* start_ = nullptr;
    Entry* top_ = nullptr;
    Entry* limit_ = nullptr;
    bool sweepMode_ = false;
    uint32_t count_ = 0;
    Segment sweep_ = {};
    Entry* pinnedTop_ = nullptr;
    Entry* pinnedLimit_ = nullptr;
    uint32_t pinnedCount_ = 0;
    Entry* pinnedFirst_ = nullptr;
    Entry* pinnedLast_ = nullptr;
    uint32_t pinnedPages_ = 0;
    // Recycled blocks, linked through their first entry.
    Entry* recycled_ = nullptr;
};

}  // namespace zvm
