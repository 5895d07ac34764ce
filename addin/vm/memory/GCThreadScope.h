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
    bool entered() const { return gc_ != nullptr; }
    // The thread's current collector (the one it last entered).
    static GC* current();

private:
    GC* gc_ = nullptr;
    GC* previous_ = nullptr;
};

}  // namespace zvm
