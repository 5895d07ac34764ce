#pragma once
// An intrusive list of the objects a compositor or the GPU API made, so that it can act on all
// of them at once and sum a figure over them. An object unlinks itself when destroyed; a list
// unlinks what remains on it when destroyed (without destroying it). One thread.

#include <cstdint>

class TrackedObjectList;

class TrackedObject {
public:
    explicit TrackedObject(TrackedObjectList* list);
    virtual ~TrackedObject();
    TrackedObject(const TrackedObject&) = delete;
    TrackedObject& operator=(const TrackedObject&) = delete;

    virtual void Apply() = 0;
    virtual bool Test() = 0;
    virtual int64_t Count() { return 0; }

    TrackedObjectList* owner() const { return m_owner; }
    TrackedObject* next() const { return m_next; }
    TrackedObject* prev() const { return m_prev; }

    // For owners that register an object after making it, or let it go while it lives on:
    // Link puts an unlisted object at the head of `list` (none: nothing); Unlink takes it off.
    void Link(TrackedObjectList* list);
    void Unlink();

private:
    friend class TrackedObjectList;

    TrackedObject* m_next = nullptr;
    TrackedObject* m_prev = nullptr;
    TrackedObjectList* m_owner = nullptr;
};

class TrackedObjectList {
public:
    TrackedObjectList() = default;
    virtual ~TrackedObjectList();
    TrackedObjectList(const TrackedObjectList&) = delete;
    TrackedObjectList& operator=(const TrackedObjectList&) = delete;

    // Head first; an object may unlink (or destroy) itself in its Apply.
    virtual void CallOnAll();
    virtual bool AllTrue();
    virtual int64_t SumAll();

    TrackedObject* head() const { return m_head; }
    TrackedObject* tail() const { return m_tail; }

private:
    friend class TrackedObject;
    TrackedObject* m_head = nullptr;
    TrackedObject* m_tail = nullptr;
};
