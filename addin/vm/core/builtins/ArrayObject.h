#pragma once
// Array instances keep their elements either in a dense list of atoms over a contiguous run of
// indexes (a zero word is a hole) or, once that would waste too much memory, in the ordinary
// dynamic-property table (sparse mode, never left again). The storage operations are the fast
// paths the Array natives try before their generic algorithms. SealedArrayObject serves sealed
// Array subclasses and stores no elements; ArrayClass makes the prototype and new arrays.

#include <cstdint>

#include "vm/core/ClassClosure.h"
#include "vm/core/Lists.h"

class MethodBinding;

class ArrayObject : public ZvmObject {
public:
    // denseStart values besides a dense part's first index.
    static constexpr int32_t kSparse = -1;
    static constexpr int32_t kNoStorage = -2;
    // The highest index; a store at 2^32 - 1 is a plain property that leaves the length alone.
    static constexpr uint32_t kMaxIndex = 0xFFFFFFFEu;

    ArrayObject(VTable* vtable, ZvmObject* delegate, uint32_t capacity, bool isSimple = true);
    ~ArrayObject() override;
    bool gcTrace(zvm::GC* gc, size_t cursor) override;

    uint32_t length() const { return m_length; }
    Atom get(uint32_t index) { return getUintProperty(index); }
    void set(uint32_t index, Atom value) { setUintProperty(index, value); }
    uint32_t push(Atom value) { return push(&value, 1); }

    ArrayObject* asArrayObject() override { return this; }
    uint32_t getLengthProperty() override;
    void setLengthProperty(uint32_t n) override;
    bool getAtomPropertyFromTable(Atom name, Atom* value) override;
    Atom getAtomProperty(Atom name) override;
    void setAtomProperty(Atom name, Atom value) override;
    bool deleteAtomProperty(Atom name) override;
    bool hasAtomProperty(Atom name) override;
    bool getAtomPropertyIsEnumerable(Atom name) override;
    void setAtomPropertyIsEnumerable(Atom name, bool enumerable) override;
    Atom getUintProperty(uint32_t index) override;
    void setUintProperty(uint32_t index, Atom value) override;
    bool delUintProperty(uint32_t index) override;
    bool hasUintProperty(uint32_t index) override;
    Atom nextName(int32_t index) override;
    Atom nextValue(int32_t index) override;
    int32_t nextNameIndex(int32_t index) override;

    virtual uint32_t getLength() { return m_length; }
    virtual void setLength(uint32_t n);
    // Null when the fast path does not apply; else the deleted elements as a new array.
    virtual ArrayObject* spliceFast(uint32_t start, uint32_t insertCount, uint32_t deleteCount, ArrayObject* args,
                                    uint32_t argsOffset);

    // Typed element access of interpreter and compiled code: a non-negative int or a double
    // that is exactly a uint32 is an index; any other number is the name its text spells.
    Atom getIntProperty(int32_t index);
    void setIntProperty(int32_t index, Atom value);
    Atom getDoubleProperty(double index);
    void setDoubleProperty(double index, Atom value);

    uint32_t push(const Atom* values, int32_t count);
    Atom pop();
    uint32_t unshift(const Atom* values, int32_t count);
    bool tryShift(Atom* out);
    bool tryReverse();
    bool tryConcat(ArrayObject* other);
    bool tryUnshiftArray(ArrayObject* args);
    void insertAt(int32_t index, Atom value);
    Atom removeAt(int32_t index);

    bool isDenseMode() const { return m_denseStart >= 0; }
    bool isSimple() const { return m_isSimple; }

    // What tests check of the representation.
    struct Shape {
        int32_t denseStart;
        uint32_t denseLength;
        uint32_t denseUsed;
        uint32_t length;
        uint32_t simpleLength;
        bool isSimple;
    };
    Shape shapeForTesting() const;

    // Where compiled code reads and writes the dense part in place: the dense list's offset in the
    // object, the offset of the first dense index (a 32-bit int, negative without a dense part), and
    // the counts an append in place keeps up (the used count, the length, and the simple length with
    // its flag byte).
    struct CompiledDense {
        int32_t listOffset;
        int32_t startOffset;
        int32_t usedOffset;
        int32_t lengthOffset;
        int32_t simpleLengthOffset;
        int32_t isSimpleOffset;
    };
    static CompiledDense compiledDense();

protected:
    // True with the index for a name that is an array index (int atom or canonical index string).
    static bool indexName(Atom name, uint32_t* index);
    bool inDense(uint32_t index) const {
        if (m_denseStart < 0 || index < static_cast<uint32_t>(m_denseStart)) return false;
        return index - static_cast<uint32_t>(m_denseStart) < m_denseArray.length();
    }
    uint32_t denseLength() const { return m_denseArray.length(); }
    void convertToSparse();
    void clearSimple();
    // Element i in sparse form (int key below 2^28, interned decimal string above).
    void storeInTable(uint32_t index, Atom value);
    void recountDenseUsed();
    void emptyDense();
    void insertHoles(uint32_t at, uint32_t count);

    AtomList m_denseArray;
    int32_t m_denseStart = 0;
    uint32_t m_denseUsed = 0;
    uint32_t m_length = 0;
    uint32_t m_simpleLength = 0;
    bool m_isSimple = true;
};

class SealedArrayObject : public ArrayObject {
public:
    SealedArrayObject(VTable* vtable, ZvmObject* delegate);

    Atom getAtomProperty(Atom name) override;
    void setAtomProperty(Atom name, Atom value) override;
    bool deleteAtomProperty(Atom) override { return false; }
    bool hasAtomProperty(Atom) override { return false; }
    bool getAtomPropertyIsEnumerable(Atom) override { return false; }
    void setAtomPropertyIsEnumerable(Atom name, bool enumerable) override;
    Atom getUintProperty(uint32_t index) override;
    void setUintProperty(uint32_t index, Atom value) override;
    bool delUintProperty(uint32_t) override { return false; }
    bool hasUintProperty(uint32_t) override { return false; }
    void setLength(uint32_t) override {}
    ArrayObject* spliceFast(uint32_t start, uint32_t insertCount, uint32_t deleteCount, ArrayObject* args,
                            uint32_t argsOffset) override;

private:
    Atom lookUpInPrototypes(Atom key);
};

class ArrayClass : public ClassClosure {
public:
    explicit ArrayClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
    static ZvmObject* createExactInstanceProc(ClassClosure* cls);
    static ZvmObject* createSealedSubclassInstanceProc(ClassClosure* cls);
    // A new empty Array with room for capacity elements.
    static ArrayObject* newArray(ClassClosure* arrayClass, uint32_t capacity);
    // A new Array of the values in order.
    static ArrayObject* newArrayFromAtoms(ClassClosure* arrayClass, const Atom* values, uint32_t count);
    static ArrayObject* newArray(ClassClosure* arrayClass, const Atom* values, uint32_t count) {
        return newArrayFromAtoms(arrayClass, values, count);
    }
    // Array(...) constructs as new Array(...) does.
    Atom call(int32_t argc, Atom* argv) override { return construct(argc, argv); }
    // The native constructor body: one number argument is the length (RangeError 1005 unless it
    // is a uint), anything else the elements; argv[0] the new array.
    static Atom initNative(MethodBinding* binding, int32_t argc, Atom* argv);
};
