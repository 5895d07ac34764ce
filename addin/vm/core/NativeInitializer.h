#pragma once
// What binds a builtin ABC file to its natives: the file's bytes, a native-method record per
// method id and a native class record per class id (tables of the two counts, zeroed, outside
// the collected heap), filled from generated rows ended by an id of -1, and the versioned URIs
// the library's names use. The loader reads the tables through `library()`.

#include <cstddef>
#include <cstdint>

#include "vm/core/NativeLibrary.h"
#include "vm/core/ThunkAbi.h"

class AbcPool;
class Domain;
class ZvmCore;

class NativeInitializer {
public:
    // Counts from here on stop the process (the collector's too-large abort).
    static constexpr uint32_t kMaxCount = 0x20000000;

    // versionedUris: null-terminated, or null for none; the bytes outlive the initializer.
    NativeInitializer(ZvmCore* core, const char* const* versionedUris, const uint8_t* abcData, size_t abcLength,
                      uint32_t methodCount, uint32_t classCount);
    ~NativeInitializer();
    NativeInitializer(const NativeInitializer&) = delete;
    NativeInitializer& operator=(const NativeInitializer&) = delete;

    // A record whose id lies outside its table stops the process: the rows are built in.
    void fillInMethods(const NativeMethodEntry* records);
    void fillInClasses(const NativeClassDescriptor* records);
    // Decodes the bytes into domain with these natives, no toplevel, unversioned.
    AbcPool* parseBuiltinAbc(Domain* domain);

    const NativeLibrary& library() const { return m_library; }
    const NativeMethodEntry* method(uint32_t id) const { return id < m_methodCount ? m_methods[id] : nullptr; }
    const NativeClassDescriptor* nativeClass(uint32_t id) const { return id < m_classCount ? m_classes[id] : nullptr; }
    uint32_t methodCount() const { return m_methodCount; }
    uint32_t classCount() const { return m_classCount; }

private:
    ZvmCore* m_core;
    const uint8_t* m_abcData;
    size_t m_abcLength;
    uint32_t m_methodCount;
    uint32_t m_classCount;
    const NativeMethodEntry** m_methods;
    const NativeClassDescriptor** m_classes;
    NativeLibrary m_library;
};
