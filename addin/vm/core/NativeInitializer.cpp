#include "vm/core/NativeInitializer.h"

#include <cstdio>
#include <cstdlib>

#include "vm/core/AbcBuffer.h"
#include "vm/core/AbcDecoder.h"
#include "vm/core/ZvmCore.h"
#include "vm/memory/FixedMalloc.h"
#include "vm/memory/GCHeap.h"

namespace {

template <class T>
const T** newTable(uint32_t count) {
    if (count >= NativeInitializer::kMaxCount) zvm::GCHeap::signalObjectTooLarge();
    // One entry more, so that a library of no methods or classes still has a table.
    size_t bytes = (static_cast<size_t>(count) + 1) * sizeof(const T*);
    return static_cast<const T**>(
        zvm::FixedMalloc::GetFixedMalloc(zvm::FixedMalloc::kVMDataSlice)->alloc(bytes, zvm::FixedMalloc::kZero));
}

[[noreturn]] void badRecord(const char* kind, int32_t id, uint32_t count) {
    std::fprintf(stderr, "error: native %s record %d outside a table of %u\n", kind, id, count);
    std::abort();
}

}  // namespace

NativeInitializer::NativeInitializer(ZvmCore* core, const char* const* versionedUris, const uint8_t* abcData,
                                     size_t abcLength, uint32_t methodCount, uint32_t classCount)
    : m_core(core), m_abcData(abcData), m_abcLength(abcLength), m_methodCount(methodCount), m_classCount(classCount),
      m_methods(newTable<NativeMethodEntry>(methodCount)), m_classes(newTable<NativeClassDescriptor>(classCount)) {
    m_library.methods = reinterpret_cast<const void* const*>(m_methods);
    m_library.methodCount = methodCount;
    m_library.classTable = m_classes;
    m_library.classCount = classCount;
    if (versionedUris != nullptr) core->addVersionedURIs(versionedUris);
}

NativeInitializer::~NativeInitializer() {
    zvm::FixedMalloc* malloc = zvm::FixedMalloc::GetFixedMalloc(zvm::FixedMalloc::kVMDataSlice);
    malloc->free(static_cast<void*>(m_methods));
    malloc->free(static_cast<void*>(m_classes));
}

void NativeInitializer::fillInMethods(const NativeMethodEntry* records) {
    for (const NativeMethodEntry* r = records; r->methodId != -1; ++r) {
        if (r->methodId < 0 || static_cast<uint32_t>(r->methodId) >= m_methodCount) {
            badRecord("method", r->methodId, m_methodCount);
        }
        m_methods[r->methodId] = r;
    }
}

void NativeInitializer::fillInClasses(const NativeClassDescriptor* records) {
    for (const NativeClassDescriptor* r = records; r->classIndex != -1; ++r) {
        if (r->classIndex < 0 || static_cast<uint32_t>(r->classIndex) >= m_classCount) {
            badRecord("class", r->classIndex, m_classCount);
        }
        m_classes[r->classIndex] = r;
    }
}

AbcPool* NativeInitializer::parseBuiltinAbc(Domain* domain) {
    return AbcDecoder::decode(m_core, AbcBuffer{m_abcData, m_abcLength}, nullptr, domain, &m_library,
                              ZvmCore::kUnversioned);
}
