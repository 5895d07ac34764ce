#pragma once
// Deferred reference counting: reference-counted objects whose count drops to zero wait here
// until a reap destroys those that no stack word refers to.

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

    void add(RCObject* object);
    void remove(RCObject* object);
    void reap(bool scanStack);
    void beginSweep() { sweepMode_ = true; }
    void endSweep() { sweepMode_ = false; }
    void reset();
    bool reaping() const { return reaping_; }
    uint32_t count() const { return count_; }

private:
    RCObject*& entry(uint32_t index) { return blocks_[index / kEntriesPerBlock][index % kEntriesPerBlock]; }
    bool ensureRoom();
    static void pinFromStack(void* stackTop, void* self);
    void pinRange(const void* start, const void* end);

    GC* gc_ = nullptr;
    bool enabled_ = false;
    bool reaping_ = false;
    bool sweepMode_ = false;
    bool reapedForRoom_ = false;
    RCObject** blocks_[kMaxBlocks] = {};
    uint32_t blockCount_ = 0;
    uint32_t count_ = 0;
};

}  // namespace zvm
