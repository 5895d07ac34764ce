#pragma once
// The storage of Vector.<T> values: a list of elements of the vector's kind (int, uint, Number
// or atoms of one element type), its class and the fixed flag. Stores convert the value to the
// element kind. Property names are classified as indexes (getVectorIndex); the natives the
// script library calls (push, pop, splice and the rest) work on any kind through the few
// per-kind list operations below.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "vm/core/ClassClosure.h"
#include "vm/core/Lists.h"
#include "vm/core/ZvmCore.h"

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

    // How a property name addresses an element.
    enum VectorIndex : uint8_t { kNotANumber, kInvalidNumber, kValidIndex };
    static VectorIndex getVectorIndex(ZvmCore* core, Atom name, uint32_t* index);
    // No list holds more elements; a longer length is MemoryError 1000, not the abort.
    static constexpr uint32_t kMaxVectorLength = kListMaxLength;

    virtual uint32_t getLength() const = 0;
    // Grows with zero elements (null for atoms) or cuts; RangeError 1126 on a fixed vector.
    void setLength(uint32_t n);
    // Sets the list's length word and its checked copy, for callers that filled the store.
    virtual void storeLengthWord(uint32_t n) = 0;
    // The element at index as an atom; RangeError 1125 past the end.
    virtual Atom getElement(uint32_t index) = 0;
    // Stores the converted value at index; writing at the length appends unless the vector is
    // fixed; anything else past the end is RangeError 1125.
    void setElement(uint32_t index, Atom value);
    // Appends the converted value (RangeError 1126 on a fixed vector); answers the new length.
    uint32_t push(Atom value);

    // ---- The natives of the script library. Length changes on a fixed vector are RangeError 1126.
    uint32_t pushValues(int32_t argc, const Atom* argv);
    uint32_t unshiftValues(int32_t argc, const Atom* argv);
    // An empty vector answers 0 for the numeric kinds and undefined for atoms.
    Atom pop();
    Atom shift();
    void insertAt(int32_t index, Atom value);
    Atom removeAt(int32_t index);
    // Replaces deleteCount elements at insertPoint by insertCount ones read from args at offset.
    void spliceHelper(uint32_t insertPoint, uint32_t insertCount, uint32_t deleteCount, Atom args, uint32_t offset);
    void reverse() { reverseStore(); }
    // A new vector of this class: mapped elements, or those the callback answers true for.
    VectorBaseObject* map(Atom callback, Atom thisObject);
    VectorBaseObject* filter(Atom callback, Atom thisObject);
    VectorBaseObject* newThisType();
    // The script methods over them: concat casts each item to this vector's class and appends
    // it (before the earlier items for content older than bugzilla 504525); map answers its
    // vector only from bugzilla 574600 on, undefined before.
    VectorBaseObject* concat(int32_t argc, const Atom* items);
    Atom mapMethod(Atom callback, Atom thisObject);
    // The string form of every element (null's for a null element) with sep between.
    String* join(String* sep);
    // Strict searches from a position clamped to the length (negative counts from the end, NaN
    // is 0); lastIndexOf starts one below a position at the length. -1 when none matches.
    int32_t indexOf(Atom value, double from);
    int32_t lastIndexOf(Atom value, double from);
    // A new vector of this class holding elements first..last-1 of the clamped positions.
    VectorBaseObject* slice(double start, double end);
    // Removes the clamped count of elements at the clamped start, inserts the converted items
    // there and answers the removed elements as a new vector of this class.
    VectorBaseObject* splice(double start, double deleteCount, int32_t argc, const Atom* items);
    // The position a script argument names: negative counts from the end (at least 0), past the
    // length is the length, NaN is 0.
    static uint32_t clampPosition(double value, uint32_t length);

    // Names: indexes address elements, other numbers are errors.
    Atom getAtomProperty(Atom name) override;
    void setAtomProperty(Atom name, Atom value) override;
    bool hasAtomProperty(Atom name) override;
    Atom nextName(int32_t index) override;
    Atom nextValue(int32_t index) override;
    int32_t nextNameIndex(int32_t index) override;

    // The fast paths of compiled code: int indexes report themselves signed, double indexes
    // that are not indexes follow the name rules.
    Atom getIntProperty(int32_t index);
    void setIntProperty(int32_t index, Atom value);
    Atom getDoubleProperty(double index);
    void setDoubleProperty(double index, Atom value);

    uint32_t getLengthProperty() override { return getLength(); }
    void setLengthProperty(uint32_t n) override { setLength(n); }
    Atom getUintProperty(uint32_t index) override { return getElement(index); }
    void setUintProperty(uint32_t index, Atom value) override { setElement(index, value); }
    bool hasUintProperty(uint32_t index) override { return index < getLength(); }

protected:
    [[noreturn]] void throwIndexError(uint32_t index);
    [[noreturn]] void throwIndexError(String* index);
    void checkNotFixed();
    // MemoryError 1000 for a length no list can hold.
    void checkLength(uint64_t n);
    virtual void resizeStore(uint32_t n) = 0;
    // Removes the element at index < length and answers it as an atom.
    virtual Atom removeElement(uint32_t index) = 0;
    // Converts the value, then inserts it at min(index, length), a negative index counting from
    // the end of the length the conversion leaves.
    virtual void insertConverted(int32_t index, Atom value) = 0;
    // A negative index counts from the end, at least 0.
    static uint32_t fromEnd(int32_t index, uint32_t length);
    // Removes deleteCount elements at index and opens insertCount zero (null) places there.
    virtual void openPlaces(uint32_t index, uint32_t insertCount, uint32_t deleteCount) = 0;
    // The same, filled from a vector of the same class without conversion.
    virtual void spliceFromSame(uint32_t index, uint32_t insertCount, uint32_t deleteCount, VectorBaseObject* source,
                                uint32_t offset) = 0;
    virtual void reverseStore() = 0;
    virtual Atom emptyValue() const { return ZvmCore::intToAtom(0); }
    // Stores at index < length, or appends at index == length.
    virtual void storeConverted(uint32_t index, Atom value) = 0;

private:
#define VECTOR_BASE_FIELDS(F) F(zvm::RCMember<ClassClosure>, m_vectorClass) F(bool, m_fixed)
    VECTOR_BASE_FIELDS(ZVM_GC_DECLARE_FIELD)
};

// The list operations every kind shares, over its own list type.
template <class List>
class ListVectorObject : public VectorBaseObject {
public:
    ListVectorObject(VTable* vtable, ZvmObject* delegate, TypedVectorClass* vectorClass)
        : VectorBaseObject(vtable, delegate, vectorClass), m_list(zvm::GC::GetGC(this)) {}

    uint32_t getLength() const override { return m_list.length(); }
    void storeLengthWord(uint32_t n) override {
        m_list.ensureCapacity(n);
        m_list.setLength(n);
    }
    // Where compiled code reads the list in place: its offset in the object.
    static int32_t compiledListOffset() {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
        return static_cast<int32_t>(offsetof(ListVectorObject, m_list));
#pragma GCC diagnostic pop
    }

protected:
    void resizeStore(uint32_t n) override { m_list.resize(n); }
    void openPlaces(uint32_t index, uint32_t insertCount, uint32_t deleteCount) override {
        m_list.splice(index, insertCount, deleteCount, nullptr);
    }
    // source has this vector's class, so its list has this list's type.
    void spliceFromSame(uint32_t index, uint32_t insertCount, uint32_t deleteCount, VectorBaseObject* source,
                        uint32_t offset) override {
        m_list.spliceFrom(index, insertCount, deleteCount, static_cast<ListVectorObject*>(source)->m_list, offset);
    }
    void reverseStore() override { m_list.reverse(); }
    // Inserts at min(index, length), a negative index counting from the end.
    template <class E>
    void insertAtPosition(int32_t index, E element) {
        m_list.insert(std::min(fromEnd(index, m_list.length()), m_list.length()), element);
    }

    List m_list;
};

// The three numeric kinds share one shape: a plain list outside the collected heap.
template <class T>
class NumericVectorObject : public ListVectorObject<DataList<T>> {
public:
    using ListVectorObject<DataList<T>>::ListVectorObject;

    T get(uint32_t index) const { return this->m_list.get(index); }
    Atom getElement(uint32_t index) override;

protected:
    void storeConverted(uint32_t index, Atom value) override;
    Atom removeElement(uint32_t index) override;
    void insertConverted(int32_t index, Atom value) override;

private:
    Atom toElementAtom(T value);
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
class ObjectVectorObject : public ListVectorObject<AtomList> {
public:
    ObjectVectorObject(VTable* vtable, ZvmObject* delegate, TypedVectorClass* vectorClass);
    ~ObjectVectorObject() override;
    bool gcTrace(zvm::GC* gc, size_t cursor) override;

    Atom getElement(uint32_t index) override;

protected:
    void storeConverted(uint32_t index, Atom value) override;
    Atom removeElement(uint32_t index) override;
    void insertConverted(int32_t index, Atom value) override;
    Atom emptyValue() const override { return kUndefinedAtom; }

private:
    Atom coerceElement(Atom value);
};
