#pragma once
// The storage of Vector.<T> values: a list of elements of the vector's kind (int, uint, Number
// or atoms of one element type), its class and the fixed flag. Stores convert the value to the
// element kind; the element natives and the rest of the access rules build on these.

#include <cstdint>

#include "vm/core/ClassClosure.h"
#include "vm/core/Lists.h"

class Traits;
class TypedVectorClass;

class VectorBaseObject : public ZvmObject {
public:
    VectorBaseObject(VTable* vtable, ZvmObject* delegate, TypedVectorClass* vectorClass);
    ~VectorBaseObject() override;
    bool gcTrace(zvm::GC* gc, size_t cursor) override;

    TypedVectorClass* vectorClass() const;
    bool isFixed() const { return m_fixed; }
    void setFixed(bool fixed) { m_fixed = fixed; }

    virtual uint32_t getLength() const = 0;
    // Grows with zero elements (null for atoms) or cuts; RangeError 1126 on a fixed vector.
    void setLength(uint32_t n);
    // The element at index as an atom; RangeError 1125 past the end.
    virtual Atom getElement(uint32_t index) = 0;
    // Stores the converted value at index; writing at the length appends unless the vector is
    // fixed; anything else past the end is RangeError 1125.
    void setElement(uint32_t index, Atom value);
    // Appends the converted value (RangeError 1126 on a fixed vector); answers the new length.
    uint32_t push(Atom value);

    uint32_t getLengthProperty() override { return getLength(); }
    void setLengthProperty(uint32_t n) override { setLength(n); }
    Atom getUintProperty(uint32_t index) override { return getElement(index); }
    void setUintProperty(uint32_t index, Atom value) override { setElement(index, value); }
    bool hasUintProperty(uint32_t index) override { return index < getLength(); }

protected:
    [[noreturn]] void throwIndexError(uint32_t index);
    virtual void resizeStore(uint32_t n) = 0;
    // Stores at index < length, or appends at index == length.
    virtual void storeConverted(uint32_t index, Atom value) = 0;

private:
#define VECTOR_BASE_FIELDS(F) F(zvm::RCMember<ClassClosure>, m_vectorClass) F(bool, m_fixed)
    VECTOR_BASE_FIELDS(ZVM_GC_DECLARE_FIELD)
};

// The three numeric kinds share one shape: a plain list outside the collected heap.
template <class T>
class NumericVectorObject : public VectorBaseObject {
public:
    NumericVectorObject(VTable* vtable, ZvmObject* delegate, TypedVectorClass* vectorClass);
    ~NumericVectorObject() override;

    uint32_t getLength() const override { return m_list.length(); }
    T get(uint32_t index) const { return m_list.get(index); }
    Atom getElement(uint32_t index) override;

protected:
    void resizeStore(uint32_t n) override { m_list.resize(n); }
    void storeConverted(uint32_t index, Atom value) override;

private:
    DataList<T> m_list;
};

class IntVectorObject : public NumericVectorObject<int32_t> {
public:
    using NumericVectorObject<int32_t>::NumericVectorObject;
};

class UIntVectorObject : public NumericVectorObject<uint32_t> {
public:
    using NumericVectorObject<uint32_t>::NumericVectorObject;
};

class DoubleVectorObject : public NumericVectorObject<double> {
public:
    using NumericVectorObject<double>::NumericVectorObject;
};

// Atoms coerced to the class's element type (any value for Vector.<*>).
class ObjectVectorObject : public VectorBaseObject {
public:
    ObjectVectorObject(VTable* vtable, ZvmObject* delegate, TypedVectorClass* vectorClass);
    ~ObjectVectorObject() override;
    bool gcTrace(zvm::GC* gc, size_t cursor) override;

    uint32_t getLength() const override { return m_list.length(); }
    Atom getElement(uint32_t index) override;

protected:
    void resizeStore(uint32_t n) override { m_list.resize(n); }
    void storeConverted(uint32_t index, Atom value) override;

private:
    AtomList m_list;
};
