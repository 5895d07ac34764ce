#pragma once
// Dictionary: a dynamic object whose keys may be objects, compared by identity, and held
// weakly when the dictionary is made with weak keys. Its type keeps the property table apart
// from the instance (Traits::kTableByReference): the slot holds a heap table, weak-keyed or
// strong, that the ordinary dynamic-property path also uses for names that are not objects.

#include <cstdint>

#include "vm/core/ClassClosure.h"

class AtomHashTable;

class DictionaryObject : public ZvmObject {
public:
    DictionaryObject(VTable* vtable, ZvmObject* delegate) : ZvmObject(vtable, delegate) {}

    // A fresh table, weak-keyed when asked; an earlier table is dropped.
    void init(bool weakKeys);
    // The heap table, a strong one made on first use.
    AtomHashTable* heapTable();

    Atom getAtomProperty(Atom name) override;
    void setAtomProperty(Atom name, Atom value) override;
    bool deleteAtomProperty(Atom name) override;
    bool hasAtomProperty(Atom name) override;
    Atom nextName(int32_t index) override;
    Atom nextValue(int32_t index) override;
    int32_t nextNameIndex(int32_t index) override;

private:
    void storeTable(AtomHashTable* table);
};

class DictionaryClass : public ClassClosure {
public:
    explicit DictionaryClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};
