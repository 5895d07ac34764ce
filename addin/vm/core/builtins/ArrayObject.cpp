#include "vm/core/builtins/ArrayObject.h"

#include <algorithm>
#include <cstring>

#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/ZvmCore.h"

namespace {
constexpr int32_t kArrayIndexNotInteger = 1005;
}  // namespace

ArrayObject::ArrayObject(VTable* vtable, ZvmObject* delegate, uint32_t capacity) : ZvmObject(vtable, delegate) {
    if (capacity > 0) reserve(std::min(capacity, kMaxDense));
}

ArrayObject::~ArrayObject() {
    if (m_dense != nullptr) {
        ZvmCore::decrementAtomRegion(m_dense, static_cast<int32_t>(m_capacity));
        zvm::GC* gc = zvm::GC::GetGC(this);
        if (!gc->isSweeping()) gc->free(m_dense);
    }
    m_dense = nullptr;
    m_length = 0;
    m_capacity = 0;
}

bool ArrayObject::gcTrace(zvm::GC* gc, size_t cursor) {
    ZvmObject::gcTrace(gc, cursor);
    gc->markItem(m_dense);
    return false;
}

void ArrayObject::reserve(uint32_t capacity) {
    if (capacity <= m_capacity) return;
    uint32_t grown = std::max(capacity, std::min(kMaxDense, m_capacity * 2 + 4));
    zvm::GC* gc = zvm::GC::GetGC(this);
    auto* fresh = static_cast<Atom*>(gc->alloc(sizeof(Atom) * grown, zvm::kGCZero | zvm::kGCContainsPointers));
    // The old store's counted references move over as they are: no count changes hands.
    if (m_dense != nullptr) std::memcpy(fresh, m_dense, sizeof(Atom) * m_capacity);
    Atom* old = m_dense;
    gc->writeBarrier(this, reinterpret_cast<void**>(&m_dense), fresh);
    m_dense = fresh;
    m_capacity = grown;
    if (old != nullptr) {
        std::memset(old, 0, sizeof(Atom));
        gc->free(old);
    }
}

Atom ArrayObject::get(uint32_t index) const {
    if (index >= m_length || index >= m_capacity) return kUndefinedAtom;
    Atom a = m_dense[index];
    return a == kEmptyAtom ? kUndefinedAtom : a;
}

void ArrayObject::set(uint32_t index, Atom value) {
    reserve(index + 1);
    ZvmCore::atomWriteBarrier(zvm::GC::GetGC(this), m_dense, &m_dense[index], value);
    if (index >= m_length) m_length = index + 1;
}

void ArrayObject::setLengthProperty(uint32_t n) {
    uint32_t dense = std::min(n, kMaxDense);
    if (dense < m_length && m_dense != nullptr) {
        uint32_t end = std::min(m_length, m_capacity);
        if (dense < end) ZvmCore::decrementAtomRegion(m_dense + dense, static_cast<int32_t>(end - dense));
    }
    m_length = dense;
}

bool ArrayObject::denseIndex(Atom name, uint32_t* index) const {
    Atom key = name;
    if (atomKind(name) == kStringType && !atomIsNull(name)) key = static_cast<String*>(atomPtr(name))->getIntAtom();
    if (atomKind(key) != kIntegerType || key == 0) return false;
    int64_t v = atomToInt(key);
    if (v < 0 || v >= kMaxDense) return false;
    *index = static_cast<uint32_t>(v);
    return true;
}

bool ArrayObject::getAtomPropertyFromTable(Atom name, Atom* value) {
    uint32_t index = 0;
    if (denseIndex(name, &index) && index < m_length && index < m_capacity && m_dense[index] != kEmptyAtom) {
        *value = m_dense[index];
        return true;
    }
    return ZvmObject::getAtomPropertyFromTable(name, value);
}

Atom ArrayObject::getAtomProperty(Atom name) {
    uint32_t index = 0;
    if (denseIndex(name, &index)) return getUintProperty(index);
    return ZvmObject::getAtomProperty(name);
}

void ArrayObject::setAtomProperty(Atom name, Atom value) {
    uint32_t index = 0;
    if (denseIndex(name, &index)) return set(index, value);
    ZvmObject::setAtomProperty(name, value);
}

bool ArrayObject::deleteAtomProperty(Atom name) {
    uint32_t index = 0;
    if (denseIndex(name, &index)) return delUintProperty(index);
    return ZvmObject::deleteAtomProperty(name);
}

bool ArrayObject::hasAtomProperty(Atom name) {
    uint32_t index = 0;
    if (denseIndex(name, &index)) return hasUintProperty(index);
    return ZvmObject::hasAtomProperty(name);
}

Atom ArrayObject::getUintProperty(uint32_t index) {
    if (index < m_length && index < m_capacity && m_dense[index] != kEmptyAtom) return m_dense[index];
    if (index >= kMaxDense) return ZvmObject::getUintProperty(index);
    // A hole reads through the prototype chain.
    ZvmObject* delegate = getDelegate();
    Atom value = kUndefinedAtom;
    return delegate != nullptr && delegate->findInChain(ZvmCore::uintToAtom(index), &value) ? value : kUndefinedAtom;
}

void ArrayObject::setUintProperty(uint32_t index, Atom value) {
    if (index >= kMaxDense) return ZvmObject::setUintProperty(index, value);
    set(index, value);
}

bool ArrayObject::delUintProperty(uint32_t index) {
    if (index >= kMaxDense) return ZvmObject::delUintProperty(index);
    if (index < m_length && index < m_capacity && m_dense[index] != kEmptyAtom) {
        ZvmCore::atomWriteBarrier(zvm::GC::GetGC(this), m_dense, &m_dense[index], kEmptyAtom);
    }
    return true;
}

bool ArrayObject::hasUintProperty(uint32_t index) {
    if (index >= kMaxDense) return ZvmObject::hasUintProperty(index);
    return index < m_length && index < m_capacity && m_dense[index] != kEmptyAtom;
}

bool ArrayObject::getAtomPropertyIsEnumerable(Atom name) {
    uint32_t index = 0;
    if (denseIndex(name, &index)) return hasUintProperty(index);
    return ZvmObject::getAtomPropertyIsEnumerable(name);
}

void ArrayObject::setAtomPropertyIsEnumerable(Atom name, bool enumerable) {
    uint32_t index = 0;
    // Elements stay enumerable.
    if (denseIndex(name, &index)) return;
    ZvmObject::setAtomPropertyIsEnumerable(name, enumerable);
}

// ---- ArrayClass.

ArrayClass::ArrayClass(VTable* cvtable) : ClassClosure(cvtable, &ArrayClass::createInstanceProc) {
    createPrototypeObject();
}

ClassClosure* ArrayClass::create(VTable* cvtable) {
    void* memory = allocateFor(cvtable->traits()->core()->gc(), sizeof(ArrayClass), cvtable->traits());
    return ::new (memory) ArrayClass(cvtable);
}

namespace {
ArrayObject* newArrayOf(ClassClosure* cls, uint32_t capacity) {
    VTable* iv = cls->ivtable();
    void* memory = ClassClosure::allocateFor(cls->core()->gc(), sizeof(ArrayObject), iv->traits());
    return ::new (memory) ArrayObject(iv, cls->prototypePtr(), capacity);
}
}  // namespace

ZvmObject* ArrayClass::createInstanceProc(ClassClosure* cls) { return newArrayOf(cls, 0); }
ZvmObject* ArrayClass::createExactInstanceProc(ClassClosure* cls) { return newArrayOf(cls, 0); }
ZvmObject* ArrayClass::createSealedSubclassInstanceProc(ClassClosure* cls) { return newArrayOf(cls, 0); }

ArrayObject* ArrayClass::newArray(ClassClosure* arrayClass, const Atom* values, uint32_t count) {
    ArrayObject* array = newArrayOf(arrayClass, count);
    for (uint32_t i = 0; i < count; ++i) array->set(i, values[i]);
    return array;
}

Atom ArrayClass::initNative(MethodBinding*, int32_t argc, Atom* argv) {
    ZvmObject* self = static_cast<ZvmObject*>(atomPtr(argv[0]));
    ArrayObject* array = self->asArrayObject();
    if (array == nullptr) return kUndefinedAtom;
    if (argc == 1 && (atomKind(argv[1]) == kIntegerType || atomKind(argv[1]) == kDoubleType)) {
        ZvmCore* c = array->core();
        double n = c->number(argv[1]);
        uint32_t length = ZvmCore::doubleToUint32(n);
        if (static_cast<double>(length) != n) array->toplevel()->throwRangeErrorArg(kArrayIndexNotInteger, c->string(argv[1]));
        array->setLengthProperty(length);
        return kUndefinedAtom;
    }
    for (int32_t i = 0; i < argc; ++i) array->push(argv[i + 1]);
    return kUndefinedAtom;
}
