#pragma once
// Lists of the objects attached to a camera, a microphone or a stream. Each entry records the
// address of a back-link word in the attaching party and writes 0 there when it goes, so the
// party knows it is no longer attached. ObjectHandleList refers to script objects through their
// shared handle, so an entry outlives its object safely (it then resolves to null);
// ObjectLinkList refers by plain pointer, for owners told explicitly when an object goes.

#include <cstdint>

// Owned jointly by a script object (one reference, its own) and the entries that refer to it;
// the object clears `object` as it goes.
struct ObjectSharedHandle {
    void* object = nullptr;
    int32_t count = 0;

    // The object's handle, made (count 1) on first use; `slot` is the object's handle field.
    static ObjectSharedHandle* Take(ObjectSharedHandle** slot, void* object);
    // The object goes: entries resolve to null, and its own reference is dropped.
    static void ObjectGone(ObjectSharedHandle** slot);
    // Drops one reference; frees the handle with the last.
    static void Release(ObjectSharedHandle* handle);
};

struct ObjectHandleEntry {
    ObjectHandleEntry* next = nullptr;
    ObjectSharedHandle* handle = nullptr;
    uint64_t* backLink = nullptr;
};

class ObjectHandleList {
public:
    ObjectHandleList() = default;
    ~ObjectHandleList() { Clear(); }
    ObjectHandleList(const ObjectHandleList&) = delete;
    ObjectHandleList& operator=(const ObjectHandleList&) = delete;

    void Init() { m_head = nullptr; }
    // Nothing when the object is listed already (its back link stays); `handleSlot` is the
    // object's handle field.
    void Add(void* object, ObjectSharedHandle** handleSlot, uint64_t* backLink);
    void Remove(void* object);
    void Clear();
    static void* GetObject(const ObjectHandleEntry* entry);
    ObjectHandleEntry* head() const { return m_head; }

private:
    static void ReleaseEntry(ObjectHandleEntry* entry);
    ObjectHandleEntry* m_head = nullptr;
};

struct ObjectLinkEntry {
    ObjectLinkEntry* next = nullptr;
    void* object = nullptr;
    uint64_t* backLink = nullptr;
};

class ObjectLinkList {
public:
    ObjectLinkList() = default;
    ~ObjectLinkList() { Clear(); }
    ObjectLinkList(const ObjectLinkList&) = delete;
    ObjectLinkList& operator=(const ObjectLinkList&) = delete;

    void Init() { m_head = nullptr; }
    // The object's entry, made at the head when it has none.
    ObjectLinkEntry* Add(void* object, uint64_t* backLink);
    void Remove(void* object);
    void Clear();
    ObjectLinkEntry* head() const { return m_head; }

private:
    ObjectLinkEntry* m_head = nullptr;
};
