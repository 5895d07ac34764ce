#pragma once
// A thread's entry into the page heap. An out-of-memory abort unwinds the frame's abort objects
// (first of all the locks the thread holds) and long-jumps back to the frame's jump buffer, so no
// C++ object with a destructor may live between the frame and a call that can abort: only
// AbortUnwindObjects, which the abort undoes itself.

#include <csetjmp>

namespace zvm {

class GCHeap;
class GC;

class AbortUnwindObject {
public:
    virtual ~AbortUnwindObject() = default;
    virtual void Unwind() = 0;

    AbortUnwindObject* next = nullptr;
    AbortUnwindObject* prev = nullptr;
};

class HeapEnterFrame {
public:
    // Call under GCHeap's instance lock (see ZVM_HEAP_ENTER); nested frames stay inert.
    HeapEnterFrame();
    ~HeapEnterFrame();
    HeapEnterFrame(const HeapEnterFrame&) = delete;
    HeapEnterFrame& operator=(const HeapEnterFrame&) = delete;

    void addAbortUnwindObject(AbortUnwindObject* object);
    void removeAbortUnwindObject(AbortUnwindObject* object);

    static HeapEnterFrame* current();

    jmp_buf jumpBuffer;
    GCHeap* heap = nullptr;
    GC* collector = nullptr;
    AbortUnwindObject* abortObjects = nullptr;
    HeapEnterFrame* previous = nullptr;
    bool suspended = false;
};

class HeapSuspendScope {
public:
    HeapSuspendScope();
    ~HeapSuspendScope();
    HeapSuspendScope(const HeapSuspendScope&) = delete;
    HeapSuspendScope& operator=(const HeapSuspendScope&) = delete;

private:
    HeapEnterFrame* m_frame = nullptr;
};

}  // namespace zvm
