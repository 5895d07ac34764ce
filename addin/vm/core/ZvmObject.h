#pragma once
// Script objects as the atoms and hash tables use them today: VTable, prototype, atom, conversions, call, construct.
// The default value takes the number hint; the string form is the object's own.

#include <cstdint>

#include "vm/core/Atom.h"
#include "vm/memory/GCObject.h"
#include "vm/memory/RCObject.h"

class String;
class VTable;

class ZvmObject : public zvm::RCObject {
public:
    ZvmObject(VTable* vtable, ZvmObject* prototype);
    ~ZvmObject() override;
    ZvmObject(const ZvmObject&) = delete;
    ZvmObject& operator=(const ZvmObject&) = delete;

#define ZVM_OBJECT_FIELDS(F) F(zvm::GCMember<VTable>, m_vtable) F(zvm::RCMember<ZvmObject>, m_prototype)
    ZVM_GC_FIELDS(zvm::RCObject, ZVM_OBJECT_FIELDS)
#undef ZVM_OBJECT_FIELDS

    virtual Atom toAtom() const { return reinterpret_cast<Atom>(this) | kObjectType; }
    // To a primitive with the number hint; without one, TypeError 1050.
    virtual Atom defaultValue();
    virtual String* toString();
    // argv[0] is the receiver; the defaults throw TypeError 1006 and 1007.
    virtual Atom call(int32_t argc, Atom* argv);
    virtual Atom construct(int32_t argc, Atom* argv);

    VTable* vtable() const { return m_vtable; }
    ZvmObject* prototype() const { return m_prototype; }
};
