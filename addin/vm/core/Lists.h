#pragma once
// The typed lists: thin wrappers over ListImpl that cast to and from the stored element type and
// offer the operations of their kind.

#include "vm/core/ListImpl.h"

// Collected objects.
template <class T>
class GCList : public ListImpl<void*, GCListHelper> {
public:
    using Base = ListImpl<void*, GCListHelper>;
    explicit GCList(zvm::GC* gc, uint32_t capacity = 0) : Base(gc, capacity) {}
    T* get(uint32_t index) const { return static_cast<T*>(Base::get(index)); }
    void set(uint32_t index, T* value) { Base::set(index, value); }
    void add(T* value) { Base::add(value); }
    void insert(uint32_t index, T* value, uint32_t count = 1) { Base::insert(index, value, count); }
    uint32_t indexOf(const T* value) const { return Base::indexOf(const_cast<T*>(value)); }
    T* removeAt(uint32_t index) { return static_cast<T*>(Base::removeAt(index)); }
    T* removeLast() { return static_cast<T*>(Base::removeLast()); }
};

// Counted objects: the list holds a reference on each element.
template <class T>
class RCList : public ListImpl<zvm::RCObject*, RCListHelper> {
public:
    using Base = ListImpl<zvm::RCObject*, RCListHelper>;
    explicit RCList(zvm::GC* gc, uint32_t capacity = 0) : Base(gc, capacity) {}
    ~RCList() { destroy(); }
    T* get(uint32_t index) const { return static_cast<T*>(Base::get(index)); }
    void set(uint32_t index, T* value) { Base::set(index, value); }
    void add(T* value) { Base::add(value); }
    void insert(uint32_t index, T* value, uint32_t count = 1) { Base::insert(index, value, count); }
    uint32_t indexOf(const T* value) const { return Base::indexOf(const_cast<T*>(value)); }
    // The element is no longer held by the list when it comes back.
    T* removeAt(uint32_t index) { return static_cast<T*>(Base::removeAt(index)); }
    T* removeLast() { return static_cast<T*>(Base::removeLast()); }
};

// Weak references: reads give the referent, or null once it was collected.
template <class T>
class WeakRefList : public ListImpl<void*, WeakRefListHelper> {
public:
    using Base = ListImpl<void*, WeakRefListHelper>;
    explicit WeakRefList(zvm::GC* gc, uint32_t capacity = 0) : Base(gc, capacity) {}
    ~WeakRefList() { destroy(); }
    T* get(uint32_t index) const { return static_cast<T*>(Base::get(index)); }
    void add(T* value) { Base::add(value); }
    uint32_t indexOf(const T* value) const { return Base::indexOf(const_cast<T*>(value)); }
    T* removeAt(uint32_t index) { return static_cast<T*>(Base::removeAt(index)); }
    T* removeLast() { return static_cast<T*>(Base::removeLast()); }
    void addAll(const WeakRefList& other) { Base::addAll(other); }
};

class AtomList : public ListImpl<Atom, AtomListHelper> {
public:
    using Base = ListImpl<Atom, AtomListHelper>;
    explicit AtomList(zvm::GC* gc, uint32_t capacity = 0, const Atom* values = nullptr) : Base(gc, capacity, values) {}
};

// Plain values outside the collected heap; gc (may be null) is charged with the store's memory.
template <class T, int N = 0>
class DataList : public ListImpl<T, DataListHelper<T, N>> {
public:
    using Base = ListImpl<T, DataListHelper<T, N>>;
    explicit DataList(zvm::GC* gc, uint32_t capacity = 0, const T* values = nullptr) : Base(gc, capacity, values) {}
    ~DataList() {
        Base::destroy();
        this->m_gc = nullptr;
    }
};

// Raw pointers to objects that the list neither owns nor traces.
class Unmanaged;
template <class T>
class UnmanagedPointerList : public DataList<Unmanaged*> {
public:
    explicit UnmanagedPointerList(zvm::GC* gc, uint32_t capacity = 0) : DataList<Unmanaged*>(gc, capacity) {}
    T* get(uint32_t index) const { return reinterpret_cast<T*>(DataList<Unmanaged*>::get(index)); }
    void add(T* value) { DataList<Unmanaged*>::add(reinterpret_cast<Unmanaged*>(value)); }
    void set(uint32_t index, T* value) { DataList<Unmanaged*>::set(index, reinterpret_cast<Unmanaged*>(value)); }
    uint32_t indexOf(const T* value) const {
        return DataList<Unmanaged*>::indexOf(reinterpret_cast<Unmanaged*>(const_cast<T*>(value)));
    }
    T* removeAt(uint32_t index) { return reinterpret_cast<T*>(DataList<Unmanaged*>::removeAt(index)); }
};
