#pragma once
// The atom-to-atom map that script objects embed for their dynamic properties: open addressing
// over key/value atom pairs, a deletion marker that keeps probe chains intact, an optional
// not-enumerable bit inside string and int keys (dont-enum mode), and an enumeration in which int
// keys come first. Two words inside its owner; the pair array is collected memory whose words
// are scanned conservatively, and every atom store goes through the core's atom barrier.

#include <cstdint>

#include "vm/core/Atom.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCObject.h"

class Toplevel;

class EmbeddedHashTable {
public:
    enum FlagBits : uintptr_t {
        kDontEnumBit = 1,
        kHasDeletedBit = 2,
        kHasIterCacheBit = 4,
        kFlagMask = 7,
    };
    static constexpr Atom kDeletedAtom = kUndefinedAtom;
    static constexpr uint32_t kMaxCapacity = 0x8000000;  // atoms

    // The table starts without an array; dontEnum keeps a not-enumerable bit in the keys.
    explicit EmbeddedHashTable(bool dontEnum = false) : m_atoms(dontEnum ? uintptr_t{kDontEnumBit} : uintptr_t{0}) {}
    EmbeddedHashTable(const EmbeddedHashTable&) = delete;
    EmbeddedHashTable& operator=(const EmbeddedHashTable&) = delete;

    void initialize(zvm::GC* gc, int32_t capacityWanted);
    void destroy();

    Atom* atoms() const {
        return m_atoms >= 8 ? reinterpret_cast<Atom*>((m_atoms & ~kFlagMask) + sizeof(Atom)) : nullptr;
    }
    uint32_t capacity() const { return m_logCapacity == 0 ? 0 : 1u << (m_logCapacity - 1); }
    uint32_t size() const { return m_size; }
    bool dontEnum() const { return (m_atoms & kDontEnumBit) != 0; }
    bool hasDeleted() const { return (m_atoms & kHasDeletedBit) != 0; }

    // The position of the key's pair, or of the empty pair where it would go; exact compares
    // the not-enumerable bit too.
    int32_t find(Atom key, bool exact = false) const;
    // The value, or undefined; the stored key must equal key exactly.
    Atom get(Atom key) const;
    bool contains(Atom key) const;
    // True when the key was new. No growth, unless no pair of the key's chain is free. A table
    // that would outgrow its limit throws error 1000 through the toplevel given, else the heap's
    // too-large-object abort runs.
    bool put(Atom key, Atom value, Toplevel* toplevel = nullptr);
    // put, then growth at the load limit.
    void add(Atom key, Atom value, Toplevel* toplevel = nullptr);
    // The old value, or undefined.
    Atom remove(Atom key);
    void rehash(Toplevel* toplevel = nullptr);
    // Stops a table of more than kMaxCapacity atoms, as put says.
    static void checkCapacity(uint32_t capacity, Toplevel* toplevel);

    // Enumeration: indexes count from 1; nextNameIndex(0) starts, 0 ends.
    int32_t nextNameIndex(int32_t index);
    Atom keyAt(int32_t index);
    Atom valueAt(int32_t index);
    void removeAt(int32_t index);

    bool propertyIsEnumerable(Atom key) const;
    void setPropertyIsEnumerable(Atom key, bool enumerable);

private:
    Atom keyMask() const { return dontEnum() ? ~Atom{1} : ~Atom{0}; }
    void* arrayObject() const { return reinterpret_cast<void*>(m_atoms & ~kFlagMask); }
    zvm::GC* gc() const { return zvm::GC::GetGC(arrayObject()); }
    static int32_t findIn(Atom key, Atom mask, const Atom* atoms, uint32_t capacity, bool exact);
    // A fresh array of capacity atoms (plus the cache atoms when withCache).
    static void* newArray(zvm::GC* gc, uint32_t capacity, bool withCache, Toplevel* toplevel = nullptr);
    void setArray(void* array, uint32_t capacity, uintptr_t flags);
    void store(int32_t position, Atom atom);
    void removeAtPosition(int32_t position);
    bool enumerable(Atom key, bool intPass) const;
    // The atom position of the index-th enumerable pair, or -1; intPass tells which pass found it.
    int32_t positionOf(int32_t index, bool* intPass);
    int32_t positionOf(int32_t index);
    // The first enumerable pair from `from` on in enumeration order, or -1.
    int32_t nextPosition(uint32_t from, bool* intPass) const;
    // The two cache atoms after the pairs: the last index handed out and its position, with
    // kIntPassBit when the int pass found it. Made on the first walk.
    void ensureIterationCache();
    static constexpr Atom kIntPassBit = Atom{1} << 31;

    uintptr_t m_atoms;
    uint32_t m_size = 0;
    uint32_t m_logCapacity = 0;
};

// A collector object owning one table.
class HeapHashTable : public zvm::GCFinalizedObject {
public:
    explicit HeapHashTable(int32_t capacity, bool dontEnum = false) : m_table(dontEnum) {
        m_table.initialize(zvm::GC::GetGC(this), capacity);
    }
    ~HeapHashTable() override { m_table.destroy(); }
    EmbeddedHashTable& table() { return m_table; }

private:
    EmbeddedHashTable m_table;
};
