#pragma once
// The native tables of a builtin library, indexed like its ABC file: a native implementation
// record per method index (a NativeMethodEntry in generated libraries) and a class descriptor per
// class index.

#include <cstdint>

class ClassClosure;
class Traits;
class VTable;

struct NativeClassDescriptor {
    using CreateClassClosure = ClassClosure* (*)(VTable* cvtable);
    CreateClassClosure createClassClosure = nullptr;
    int32_t classIndex = -1;  // -1 ends a table
    uint16_t classSize = 0;
    uint16_t classSlotOffset = 0;
    uint16_t instanceSize = 0;
    uint16_t instanceSlotOffset = 0;
    uint8_t customConstruct = 0;
    uint8_t flags[2] = {0, 0};
};

struct NativeLibrary {
    // One entry per method index; null where a method has no native implementation. An entry is
    // a NativeMethodEntry (ThunkAbi.h): the execution manager enters a native through its thunks.
    const void* const* methods = nullptr;
    uint32_t methodCount = 0;
    // Ended by an entry of class index -1.
    const NativeClassDescriptor* classes = nullptr;
    // Or indexed by class index (null where a class has no record), when set.
    const NativeClassDescriptor* const* classTable = nullptr;
    uint32_t classCount = 0;

    const void* nativeMethod(uint32_t index) const {
        return methods != nullptr && index < methodCount ? methods[index] : nullptr;
    }
    const NativeClassDescriptor* nativeClass(uint32_t index) const {
        if (classTable != nullptr) return index < classCount ? classTable[index] : nullptr;
        if (classes == nullptr) return nullptr;
        for (const NativeClassDescriptor* d = classes; d->classIndex != -1; ++d) {
            if (static_cast<uint32_t>(d->classIndex) == index) return d;
        }
        return nullptr;
    }
};
