#pragma once
// The runtime's objects in the object slice of the fixed-size allocator. While the constructor
// runs, the slice's construction record names the object, so that a root it embeds finds the
// object's range before the object is finished.

#include "vm/memory/FixedMalloc.h"

#include <new>
#include <utility>

namespace zvm {

template <class T, class... Args>
T* newFixedObject(Args&&... args) {
    FixedMalloc* slice = FixedMalloc::GetFixedMalloc(FixedMalloc::kObjectSlice);
    void* memory = slice->alloc(sizeof(T), FixedMalloc::kZero);
    slice->setConstruction(memory, sizeof(T));
    struct Cleanup {
        FixedMalloc* slice;
        void* memory;
        bool constructed = false;
        ~Cleanup() {
            slice->clearConstruction(memory);
            if (!constructed) {
                slice->free(memory);
            }
        }
    } cleanup{slice, memory};
    T* object = new (memory) T(std::forward<Args>(args)...);
    cleanup.constructed = true;
    return object;
}

template <class T>
void deleteFixedObject(T* object) {
    if (object == nullptr) {
        return;
    }
    FixedMalloc* slice = FixedMalloc::GetFixedMalloc(FixedMalloc::kObjectSlice);
    object->~T();
    slice->clearConstruction(object);
    slice->free(object);
}

}  // namespace zvm
