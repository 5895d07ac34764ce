#pragma once

#include <cstdint>

// An object that a heap abort must release before it long-jumps out of the thread's heap entry
// frame (a held lock). It sits in the frame's list while it has holds.
class AbortUnwindObject {
public:
    AbortUnwindObject() = default;
    AbortUnwindObject(const AbortUnwindObject&) = delete;
    AbortUnwindObject& operator=(const AbortUnwindObject&) = delete;
    virtual ~AbortUnwindObject();

    // Gives back every hold the thread took.
    virtual void Unwind();
    virtual void Lock() = 0;
    virtual void Unlock() = 0;

    // The take and give-back sequences: Lock/Unlock plus the frame bookkeeping.
    void Acquire();
    void Release();

    uint32_t holdCount() const { return m_holdCount; }

private:
    friend class HeapEnterFrame;
    // Drops one recorded hold and unlinks the object on the last one.
    void DropHold();

    AbortUnwindObject* m_prev = nullptr;
    AbortUnwindObject* m_next = nullptr;
    uint32_t m_holdCount = 0;
};
