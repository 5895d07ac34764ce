#pragma once
// The method record as the text output reads it: its name. The method model fills in the rest.

#include "vm/core/String.h"
#include "vm/memory/GCObject.h"
#include "vm/memory/RCObject.h"

class MethodInfo : public zvm::GCTraceableObject {
public:
    // Null for a method without a name.
    String* name() const { return m_name; }
    void setName(String* name) { m_name = name; }

#define METHODINFO_FIELDS(F) F(zvm::RCMember<String>, m_name)
    ZVM_GC_FIELDS(zvm::GCTraceableObject, METHODINFO_FIELDS)
#undef METHODINFO_FIELDS
};
