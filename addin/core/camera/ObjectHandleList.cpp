#include "core/camera/ObjectHandleList.h"

#include <new>

#include "vm/memory/SystemAlloc.h"

namespace {

// Entries come zeroed from the runtime's system allocator (which ends the process when it has
// nothing left).
template <class Entry>
Entry* AllocateEntry() {
    return new (zvm::systemAlloc(sizeof(Entry), zvm::kSystemAllocZero)) Entry;
}

template <class Entry>
void FreeEntry(Entry* entry) {
    entry->~Entry();
    zvm::systemFree(entry);
}

}  // namespace

ObjectSharedHandle* ObjectSharedHandle::Take(ObjectSharedHandle** slot, void* object) {
    if (*slot == nullptr) *slot = new ObjectSharedHandle{object, 1};
    return *slot;
}

void ObjectSharedHandle::ObjectGone(ObjectSharedHandle** slot) {
    ObjectSharedHandle* handle = *slot;
    if (handle == nullptr) return;
    *slot = nullptr;
    handle->object = nullptr;
    Release(handle);
}

void ObjectSharedHandle::Release(ObjectSharedHandle* handle) {
    if (handle == nullptr) return;
    if (handle->count <= 1) {
        delete handle;
    } else {
        --handle->count;
    }
}

void ObjectHandleList::Add(void* object, ObjectSharedHandle** handleSlot, uint64_t* backLink) {
    for (ObjectHandleEntry* entry = m_head; entry != nullptr; entry = entry->next) {
        if (entry->handle != nullptr && entry->handle->object == object) return;
    }
    ObjectSharedHandle* handle = ObjectSharedHandle::Take(handleSlot, object);
    ++handle->count;
    auto* entry = AllocateEntry<ObjectHandleEntry>();
    *entry = {m_head, handle, backLink};
    m_head = entry;
}

void ObjectHandleList::ReleaseEntry(ObjectHandleEntry* entry) {
    *entry->backLink = 0;
    ObjectSharedHandle::Release(entry->handle);
    entry->handle = nullptr;
    FreeEntry(entry);
}

void ObjectHandleList::Remove(void* object) {
    for (ObjectHandleEntry** link = &m_head; *link != nullptr; link = &(*link)->next) {
        ObjectHandleEntry* entry = *link;
        if (entry->handle != nullptr && entry->handle->object == object) {
            *link = entry->next;
            ReleaseEntry(entry);
            return;
        }
    }
}

void ObjectHandleList::Clear() {
    while (m_head != nullptr) {
        ObjectHandleEntry* entry = m_head;
        m_head = entry->next;
        ReleaseEntry(entry);
    }
}

void* ObjectHandleList::GetObject(const ObjectHandleEntry* entry) {
    return entry != nullptr && entry->handle != nullptr ? entry->handle->object : nullptr;
}

ObjectLinkEntry* ObjectLinkList::Add(void* object, uint64_t* backLink) {
    for (ObjectLinkEntry* entry = m_head; entry != nullptr; entry = entry->next) {
        if (entry->object == object) return entry;
    }
    auto* entry = AllocateEntry<ObjectLinkEntry>();
    *entry = {m_head, object, backLink};
    m_head = entry;
    return entry;
}

void ObjectLinkList::Remove(void* object) {
    for (ObjectLinkEntry** link = &m_head; *link != nullptr; link = &(*link)->next) {
        ObjectLinkEntry* entry = *link;
        if (entry->object == object) {
            *link = entry->next;
            *entry->backLink = 0;
            FreeEntry(entry);
            return;
        }
    }
}

void ObjectLinkList::Clear() {
    while (m_head != nullptr) {
        ObjectLinkEntry* entry = m_head;
        m_head = entry->next;
        *entry->backLink = 0;
        FreeEntry(entry);
    }
}
