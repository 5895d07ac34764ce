#pragma once
// The Vector class family. VectorClass is the class object of the unspecialised Vector: it
// cannot be constructed and only applies a type argument. The four typed classes (Vector.<int>,
// Vector.<uint>, Vector.<Number>, Vector.<*>) exist from the start; any other element class
// gets an ObjectVectorClass on first application, cached weakly by its domain, over method
// tables of its own (newAppliedVTable) whose types are found again by name.

#include <cstdint>

#include "vm/core/ClassClosure.h"

class String;
class Traits;
class VectorBaseObject;

class TypedVectorClass : public ClassClosure {
public:
    enum Kind : uint8_t { kIntVector, kUIntVector, kDoubleVector, kObjectVector };

    Kind kind() const { return m_kind; }
    // The element type; null for Vector.<*>.
    Traits* elementTraits() const { return m_elementTraits; }
    // A new vector of length zero elements (null for atoms), then fixed as asked.
    VectorBaseObject* newVector(uint32_t length = 0, bool fixed = false);
    // The class's own creation from an array-like object: count elements read by index.
    virtual VectorBaseObject* fromArrayLike(ZvmObject* source, uint32_t count);

    // Vector.<T>(x): x when it is one already, else a copy of an array-like object.
    Atom call(int32_t argc, Atom* argv) override;
    // new Vector.<T>(length = 0, fixed = false).
    Atom construct(int32_t argc, Atom* argv) override;
    // The instance routine of the builtin four: an empty vector.
    static ZvmObject* createVectorInstance(ClassClosure* cls);

    ~TypedVectorClass() override;
    bool gcTrace(zvm::GC* gc, size_t cursor) override;

protected:
    // classIndex: the builtin class index the class records itself at, or -1.
    TypedVectorClass(VTable* cvtable, Kind kind, Traits* elementTraits, VTable::CreateInstanceProc start,
                     int32_t classIndex);

private:
#define TYPED_VECTOR_CLASS_FIELDS(F) F(zvm::GCMember<Traits>, m_elementTraits) F(Kind, m_kind)
    TYPED_VECTOR_CLASS_FIELDS(ZVM_GC_DECLARE_FIELD)
};

class IntVectorClass : public TypedVectorClass {
public:
    explicit IntVectorClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
};

class UIntVectorClass : public TypedVectorClass {
public:
    explicit UIntVectorClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
};

class DoubleVectorClass : public TypedVectorClass {
public:
    explicit DoubleVectorClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
};

class ObjectVectorClass : public TypedVectorClass {
public:
    // Vector.<*>, the builtin one.
    explicit ObjectVectorClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    // Vector.<C> over an applied class table: instances only through construct.
    static ObjectVectorClass* createApplied(VTable* cvtable, Traits* elementTraits);

private:
    ObjectVectorClass(VTable* cvtable, Traits* elementTraits);
};

class VectorClass : public ClassClosure {
public:
    explicit VectorClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);

    // new Vector(): TypeError 1007.
    Atom construct(int32_t argc, Atom* argv) override;
    // Vector.<T>: one type argument, a class or null (any).
    Atom applyTypeArgs(int32_t argc, Atom* argv) override;
    // The class of Vector.<elementClass> (null: Vector.<*>), made and cached on first use.
    TypedVectorClass* applyType(ClassClosure* elementClass);

    // The class table of Vector.<E> named name, with its instance table; the types are made on
    // the first application and found by name in the element's domain afterwards.
    static VTable* newAppliedVTable(VTable* vectorVTable, Traits* elementTraits, String* name);
    // "Vector.<" + the type's qualified name + ">", interned.
    static String* makeName(Traits* traits);
};

// A new Vector.<elementClass> (null: Vector.<*>) of length elements, to be filled by push or by
// index.
VectorBaseObject* newVectorOf(VectorClass* vectorClass, ClassClosure* elementClass, uint32_t length);
