#include "standins/GC.h"

#include <cstdlib>
#include <cstring>

#include "standins/GCHeap.h"

GC::~GC() {
    for (auto it = m_objects.rbegin(); it != m_objects.rend(); ++it) (*it)->~GCFinalizedObject();
    for (void* block : m_blocks) std::free(block);
}

void* GC::alloc(GC* gc, size_t size, int) {
    void* block = std::calloc(1, size == 0 ? 1 : size);
    if (block == nullptr) GCHeap::signalObjectTooLarge();
    gc->m_blocks.push_back(block);
    return block;
}

void* GC::allocObject(size_t size) { return alloc(this, size, kZero | kContainsPointers | kFinalize); }

void GC::Adopt(GCFinalizedObject* object) { m_objects.push_back(object); }

void GC::writeBarrierSlot(void* slotAddress, const void* value) {
    std::memcpy(slotAddress, &value, sizeof value);
}

void GC::markItem(const void*) {}
