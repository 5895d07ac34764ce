#pragma once
// The base of every script object: its method table (which leads to its type and toplevel), its
// delegate (the prototype), its slots, and for dynamic types the property table inline at the
// type's table offset (or, for types that keep it apart, a reference to a table object there).
// The virtual operations keep a fixed order: compiled code calls them by slot.
//
// Dynamic property keys are int atoms for canonical array indexes (so "5" and 5 name one
// property) and interned string atoms otherwise.

#include <cstdint>

#include "vm/core/Atom.h"
#include "vm/core/VTable.h"
#include "vm/memory/GCObject.h"
#include "vm/memory/RCObject.h"

class ArrayObject;
class ClassClosure;
class EmbeddedHashTable;
class ExecContext;
class MethodClosure;
class Multiname;
class String;
class Toplevel;
class Traits;
class VTable;
class ZvmCore;

class ZvmObject : public zvm::RCObject {
public:
    // Indexes below this are int keys; from here on decimal string keys.
    static constexpr uint32_t kMaxIntKey = 0x10000000;

    ZvmObject(VTable* vtable, ZvmObject* delegate);
    // A non-zero capacity sizes the inline table of a dynamic type at once.
    ZvmObject(VTable* vtable, ZvmObject* delegate, int32_t capacity);
    ~ZvmObject() override;
    ZvmObject(const ZvmObject&) = delete;
    ZvmObject& operator=(const ZvmObject&) = delete;

    bool gcTrace(zvm::GC* gc, size_t cursor) override;

    // ---- The virtual operations, in slot order from 3.
    virtual Atom toAtom() const { return reinterpret_cast<Atom>(this) | kObjectType; }
    virtual Atom getDescendants(const Multiname* name);
    virtual Atom callProperty(const Multiname* name, int32_t argc, Atom* argv);
    virtual Atom getAtomProperty(Atom name);
    virtual void setAtomProperty(Atom name, Atom value);
    virtual bool deleteAtomProperty(Atom name);
    virtual bool hasAtomProperty(Atom name);
    virtual bool getAtomPropertyIsEnumerable(Atom name);
    virtual void setAtomPropertyIsEnumerable(Atom name, bool enumerable);
    virtual Atom getMultinameProperty(const Multiname* name);
    virtual void setMultinameProperty(const Multiname* name, Atom value);
    virtual bool deleteMultinameProperty(const Multiname* name);
    virtual bool hasMultinameProperty(const Multiname* name);
    virtual Atom getUintProperty(uint32_t index);
    virtual void setUintProperty(uint32_t index, Atom value);
    virtual bool delUintProperty(uint32_t index);
    virtual bool hasUintProperty(uint32_t index);
    // To a primitive with the number hint ("valueOf" first) and the string hint ("toString" first).
    virtual Atom defaultValue();
    virtual Atom defaultStringValue();
    // argv[0] is the receiver.
    virtual Atom call(int32_t argc, Atom* argv);
    virtual Atom construct(int32_t argc, Atom* argv);
    virtual Atom nextName(int32_t index);
    virtual Atom nextValue(int32_t index);
    virtual int32_t nextNameIndex(int32_t index);
    virtual Atom applyTypeArgs(int32_t argc, Atom* argv);
    virtual MethodClosure* asMethodClosure() { return nullptr; }
    // "[object " + the type's name + "]".
    virtual String* toString();
    virtual ExecContext* functionCodeContext() const { return nullptr; }
    virtual ArrayObject* asArrayObject() { return nullptr; }
    virtual uint32_t getLengthProperty();
    virtual void setLengthProperty(uint32_t n);
    virtual ClassClosure* asClassClosure() { return nullptr; }
    // This object's own table only; false for a missing key or an entry whose value word is 0.
    virtual bool getAtomPropertyFromTable(Atom name, Atom* value);

    // ---- Plain operations.
    VTable* vtable() const { return m_vtable; }
    // Where compiled code reads the vtable pointer in the object.
    static int32_t compiledVTableOffset();
    ZvmObject* getDelegate() const { return m_delegate; }
    void setDelegate(ZvmObject* delegate) { m_delegate = delegate; }
    // Inline: every typed access and coercion asks.
    Traits* traits() const {
        const VTable* vtable = m_vtable;
        return vtable != nullptr ? vtable->traits() : nullptr;
    }
    Toplevel* toplevel() const;
    ZvmCore* core() const;
    bool isDynamic() const;
    // The dynamic property table, made on first use (capacity 2); null for a sealed type.
    EmbeddedHashTable* getTable();
    // A string key that is a canonical array index becomes an int atom; other strings interned.
    Atom normalizeKey(Atom name) const;

    Atom getSlotAtom(uint32_t index);
    // The slot at a byte offset into the object, stored as `storage` (Traits::kStore...): what
    // getSlotAtom reads, for callers that remember where a type keeps a slot.
    Atom getSlotAtomAt(uint32_t offset, uint8_t storage);
    ZvmObject* getSlotObject(uint32_t index);
    // Coerces to the slot's type (TypeError 1034 for a value that does not fit).
    void setSlotAtom(uint32_t index, Atom value);

    [[noreturn]] void throwWriteSealedError(Atom name);
    // The instance routine of a class that cannot be instantiated: ArgumentError 2012.
    static ZvmObject* throwCannotInstantiate(ClassClosure* cls);

    // Searches this object's and its delegates' tables for a normalized key.
    bool findInChain(Atom key, Atom* value);

    // A name without attribute or runtime parts whose namespace, or a member of whose set, is public.
    static bool isPublicName(const Multiname* name);

protected:
private:
    // The table word at the type's table offset, or null for a sealed type.
    EmbeddedHashTable* tableIfAny() const;
    void* slotAddress(uint32_t index, uint8_t* storage, Traits** type) const;
    Atom tryCallPublicMethod(const char* name, bool* called);

#define ZVM_OBJECT_FIELDS(F) F(zvm::GCMember<VTable>, m_vtable) F(zvm::RCMember<ZvmObject>, m_delegate)
    ZVM_OBJECT_FIELDS(ZVM_GC_DECLARE_FIELD)
};
