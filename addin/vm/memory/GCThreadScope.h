#pragma once
// A thread's entry into a collector; undone by an out-of-memory abort like a lock.

#include "vm/memory/HeapEnterFrame.h"

namespace zvm {

class GC;

class GCThreadScope : public AbortUnwindObject {
public:
    explicit GCThreadScope(GC* gc, bool tryOnly = false);
    ~GCThreadScope() override;
    GCThreadScope(const GCThreadScope&) = delete;
    GCThreadScope& operator=(const GCThreadScope&) = delete;

    void Unwind() override;
    bool entered() const { return m_gc != nullptr; }
    // The thread's current collector (the one it last entered).
    static GC* current();

private:
    GC* m_gc = nullptr;
    GC* m_previous = nullptr;
};

}  // namespace zvm
