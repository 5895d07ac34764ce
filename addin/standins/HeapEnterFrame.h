#pragma once

class AbortUnwindObject;

// The thread's record of entering the collector heap: while one exists, the locks the thread
// takes are listed here so that an out-of-memory abort can give them back.
class HeapEnterFrame {
public:
    HeapEnterFrame();
    ~HeapEnterFrame();
    HeapEnterFrame(const HeapEnterFrame&) = delete;
    HeapEnterFrame& operator=(const HeapEnterFrame&) = delete;

    // The innermost frame of the calling thread, or null.
    static HeapEnterFrame* Current();

    void addAbortUnwindObject(AbortUnwindObject* object);
    void removeAbortUnwindObject(AbortUnwindObject* object);
    bool contains(const AbortUnwindObject* object) const;
    int objectCount() const;

    // What the heap's abort does before its jump: unwinds every listed object.
    void UnwindAll();

private:
    HeapEnterFrame* m_outer;
    AbortUnwindObject* m_head = nullptr;
};
