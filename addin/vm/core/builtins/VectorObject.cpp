#include "vm/core/builtins/VectorObject.h"

#include "vm/core/Toplevel.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/builtins/VectorClass.h"

namespace {

constexpr int32_t kIndexOutOfRange = 1125;
constexpr int32_t kFixedVector = 1126;
// storeConverted's index for an append at the length the conversion leaves.
constexpr uint32_t kAppend = 0xFFFFFFFF;

}  // namespace

VectorBaseObject::VectorBaseObject(VTable* vtable, ZvmObject* delegate, TypedVectorClass* vectorClass)
    : ZvmObject(vtable, delegate), m_fixed(false) {
    m_vectorClass = vectorClass;
}

VectorBaseObject::~VectorBaseObject() { m_vectorClass = nullptr; }

bool VectorBaseObject::gcTrace(zvm::GC* gc, size_t cursor) {
    ZvmObject::gcTrace(gc, cursor);
    VECTOR_BASE_FIELDS(ZVM_GC_TRACE_FIELD)
    return false;
}

TypedVectorClass* VectorBaseObject::vectorClass() const { return static_cast<TypedVectorClass*>(m_vectorClass.get()); }

void VectorBaseObject::throwIndexError(uint32_t index) {
    ZvmCore* c = core();
    toplevel()->throwRangeError2(kIndexOutOfRange, c->newUintString(index), c->newUintString(getLength()));
}

void VectorBaseObject::setLength(uint32_t n) {
    if (m_fixed) toplevel()->throwRangeError(kFixedVector);
    resizeStore(n);
}

void VectorBaseObject::setElement(uint32_t index, Atom value) {
    uint32_t length = getLength();
    if (index > length || (index == length && m_fixed)) throwIndexError(index);
    storeConverted(index, value);
}

uint32_t VectorBaseObject::push(Atom value) {
    if (m_fixed) toplevel()->throwRangeError(kFixedVector);
    storeConverted(kAppend, value);
    return getLength();
}

namespace {

template <class T>
T convertElement(ZvmCore* c, Atom value) {
    if constexpr (std::is_same_v<T, double>) {
        return c->number(value);
    } else {
        // ToUint32 keeps the bits of ToInt32.
        return static_cast<T>(c->integer(value));
    }
}

}  // namespace

template <class T>
NumericVectorObject<T>::NumericVectorObject(VTable* vtable, ZvmObject* delegate, TypedVectorClass* vectorClass)
    : VectorBaseObject(vtable, delegate, vectorClass), m_list(zvm::GC::GetGC(this)) {}

template <class T>
NumericVectorObject<T>::~NumericVectorObject() = default;

template <class T>
Atom NumericVectorObject<T>::getElement(uint32_t index) {
    if (index >= m_list.length()) throwIndexError(index);
    T value = m_list.get(index);
    if constexpr (std::is_same_v<T, double>) {
        return core()->doubleToAtom(value);
    } else if constexpr (std::is_same_v<T, int32_t>) {
        return ZvmCore::intToAtom(value);
    } else {
        return ZvmCore::uintToAtom(value);
    }
}

template <class T>
void NumericVectorObject<T>::storeConverted(uint32_t index, Atom value) {
    // The conversion may run script code that changes this vector: bounds are read after it.
    T converted = convertElement<T>(core(), value);
    uint32_t length = m_list.length();
    if (index == kAppend) index = length;
    if (index > length || (index == length && isFixed())) throwIndexError(index);
    m_list.set(index, converted);
}

template class NumericVectorObject<int32_t>;
template class NumericVectorObject<uint32_t>;
template class NumericVectorObject<double>;

ObjectVectorObject::ObjectVectorObject(VTable* vtable, ZvmObject* delegate, TypedVectorClass* vectorClass)
    : VectorBaseObject(vtable, delegate, vectorClass), m_list(zvm::GC::GetGC(this)) {}

ObjectVectorObject::~ObjectVectorObject() { m_list.destroy(); }

bool ObjectVectorObject::gcTrace(zvm::GC* gc, size_t cursor) {
    VectorBaseObject::gcTrace(gc, cursor);
    m_list.gcTrace(gc);
    return false;
}

Atom ObjectVectorObject::getElement(uint32_t index) {
    if (index >= m_list.length()) throwIndexError(index);
    return m_list.get(index);
}

void ObjectVectorObject::storeConverted(uint32_t index, Atom value) {
    Traits* element = vectorClass() != nullptr ? vectorClass()->elementTraits() : nullptr;
    Atom converted = element != nullptr ? toplevel()->coerce(value, element) : value;
    uint32_t length = m_list.length();
    if (index == kAppend) index = length;
    if (index > length || (index == length && isFixed())) throwIndexError(index);
    m_list.set(index, converted);
}
