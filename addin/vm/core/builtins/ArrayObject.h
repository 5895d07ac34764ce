#pragma once
// The least Array the VM core needs: a dynamic object whose index properties live in a dense
// store of atoms (holes are the empty atom) with its own length; other names go to the property
// table. ArrayClass makes them; its three instance routines are the standard one, the one of
// Array itself and the one of a sealed Array subclass.

#include <cstdint>

#include "vm/core/ClassClosure.h"

class MethodBinding;

class ArrayObject : public ZvmObject {
public:
    // The dense store never grows past this many elements; higher indexes are table properties.
    static constexpr uint32_t kMaxDense = 1u << 24;

    ArrayObject(VTable* vtable, ZvmObject* delegate, uint32_t capacity);
    ~ArrayObject() override;
    bool gcTrace(zvm::GC* gc, size_t cursor) override;

    uint32_t length() const { return m_length; }
    Atom get(uint32_t index) const;
    void set(uint32_t index, Atom value);
    void push(Atom value) { set(m_length, value); }

    ArrayObject* asArrayObject() override { return this; }
    uint32_t getLengthProperty() override { return m_length; }
    void setLengthProperty(uint32_t n) override;
    bool getAtomPropertyFromTable(Atom name, Atom* value) override;
    Atom getAtomProperty(Atom name) override;
    void setAtomProperty(Atom name, Atom value) override;
    bool deleteAtomProperty(Atom name) override;
    bool hasAtomProperty(Atom name) override;
    Atom getUintProperty(uint32_t index) override;
    void setUintProperty(uint32_t index, Atom value) override;
    bool delUintProperty(uint32_t index) override;
    bool hasUintProperty(uint32_t index) override;
    bool getAtomPropertyIsEnumerable(Atom name) override;
    void setAtomPropertyIsEnumerable(Atom name, bool enumerable) override;

private:
    // True with the index for an int key or canonical index string below kMaxDense.
    bool denseIndex(Atom name, uint32_t* index) const;
    void reserve(uint32_t capacity);

    uint32_t m_length = 0;
    uint32_t m_capacity = 0;
    // Collected memory, scanned conservatively; stores go through the atom barrier.
    Atom* m_dense = nullptr;
};

class ArrayClass : public ClassClosure {
public:
    explicit ArrayClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
    static ZvmObject* createExactInstanceProc(ClassClosure* cls);
    static ZvmObject* createSealedSubclassInstanceProc(ClassClosure* cls);
    // A new Array of the values in order.
    static ArrayObject* newArray(ClassClosure* arrayClass, const Atom* values, uint32_t count);
    // Array(...) constructs as new Array(...) does.
    Atom call(int32_t argc, Atom* argv) override { return construct(argc, argv); }
    // The native constructor body: one number argument is the length (RangeError 1005 unless it
    // is a uint), anything else the elements; argv[0] the new array.
    static Atom initNative(MethodBinding* binding, int32_t argc, Atom* argv);
};
