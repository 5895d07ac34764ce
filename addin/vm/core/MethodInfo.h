#pragma once
// The method record as the engine and the text output read it: its name, its pool and its
// flags. The method model fills in the rest.

#include <cstdint>

#include "vm/core/String.h"
#include "vm/memory/GCObject.h"
#include "vm/memory/RCObject.h"

class AbcPool;

class MethodInfo : public zvm::GCTraceableObject {
public:
    // Interrupt requests wait until code without this flag runs.
    static constexpr uint32_t kNonInterruptible = 1u << 11;

    // Null for a method without a name.
    String* name() const { return m_name; }
    void setName(String* name) { m_name = name; }
    AbcPool* pool() const { return m_pool; }
    void setPool(AbcPool* pool) { m_pool = pool; }
    uint32_t flags() const { return m_flags; }
    void setFlags(uint32_t flags) { m_flags = flags; }

#define METHODINFO_FIELDS(F) F(zvm::RCMember<String>, m_name) F(zvm::GCMember<AbcPool>, m_pool) F(uint32_t, m_flags)
    ZVM_GC_FIELDS(zvm::GCTraceableObject, METHODINFO_FIELDS)
#undef METHODINFO_FIELDS
};
