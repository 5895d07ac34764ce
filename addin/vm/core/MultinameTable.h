#pragma once
// Open-addressing tables keyed by (interned name, namespace): the bindings of a type, the named
// classes and scripts of a domain and of a pool. A lookup with a namespace set finds the one
// entry any member names, or reports the name ambiguous; public entries stay hidden from code of
// an API version older than the one that defined them. Entries are never removed.

#include <cstdint>

#include "vm/memory/GCObject.h"

class MethodInfo;
class Multiname;
class Namespace;
class NamespaceSet;
class String;
class Traits;

// The entry array: four words per entry, the capacity in its header.
class MultinameQuads : public zvm::GCTraceableObject {
public:
    struct Quad {
        String* name;  // null: an empty entry
        Namespace* ns;
        uintptr_t value;
        // (lowest API version that stored the entry) << 1 | the multiNamespace bit
        uintptr_t apiAndMulti;
    };

    static MultinameQuads* create(zvm::GC* gc, uint32_t capacity, bool referenceValues);
    ~MultinameQuads() override;
    MultinameQuads(const MultinameQuads&) = delete;
    MultinameQuads& operator=(const MultinameQuads&) = delete;

    uint32_t capacity() const { return m_capacity; }
    Quad* quads() { return m_quads; }
    const Quad* quads() const { return m_quads; }
    // Drops the entries' counted references (before an explicit free).
    void releaseEntries();

    bool gcTrace(zvm::GC* gc, size_t cursor) override;

private:
    MultinameQuads(uint32_t capacity, bool referenceValues)
        : m_capacity(capacity), m_referenceValues(referenceValues) {}

    uint32_t m_capacity;
    bool m_referenceValues;
    Quad m_quads[1];
};

class MultinameTable : public zvm::GCTraceableObject {
public:
    using Quad = MultinameQuads::Quad;

    // The API version of a new entry: one above the highest version in use.
    static constexpr int32_t kUnversionedApi = 69;
    static constexpr uintptr_t kMultiNamespace = 1;
    static constexpr uintptr_t kAmbiguous = ~uintptr_t{0};

    // Where add() left the entry.
    struct Added {
        uintptr_t* apiAndMulti;
        uintptr_t previousApiBits;
    };

    uint32_t size() const { return m_size; }
    uint32_t capacity() const { return m_numQuads; }

    uintptr_t getWord(const String* name, const Namespace* ns) const;
    // The matching entry, or the not-found entry (value 0), or the ambiguous entry (all ones).
    const Quad* getForSet(const String* name, const NamespaceSet* set) const;
    // 0 and a null namespace when absent; kAmbiguous for an ambiguous set lookup.
    uintptr_t getMultiWord(const Multiname& name, Namespace** foundNs) const;
    // The first entry, in entry order, with this name in any namespace.
    uintptr_t getByNameWord(const String* name, Namespace** foundNs) const;
    // 1 + the index of the first used entry at or after i, 0 when none.
    uint32_t nextIndex(uint32_t i) const;
    // For a used index as nextIndex() gives it (1-based).
    String* keyAt(uint32_t index) const { return m_quads->quads()[index - 1].name; }
    Namespace* nsAt(uint32_t index) const { return m_quads->quads()[index - 1].ns; }
    uintptr_t wordAt(uint32_t index) const { return m_quads->quads()[index - 1].value; }
    // The lowest API version that stored the entry: code of an older version does not see it.
    int32_t apiVersionAt(uint32_t index) const {
        return static_cast<int32_t>((m_quads->quads()[index - 1].apiAndMulti & ~kMultiNamespace) >> 1);
    }

    Added addWord(String* name, Namespace* ns, uintptr_t value);

    static const Quad kNotFoundEntry;
    static const Quad kAmbiguousEntry;

#define MULTINAMETABLE_FIELDS(F)                                                                                       \
    F(zvm::GCMember<MultinameQuads>, m_quads)                                                                          \
    F(uint32_t, m_size)                                                                                                \
    F(uint32_t, m_numQuads)                                                                                            \
    F(bool, m_referenceValues)
    ZVM_GC_FIELDS(zvm::GCTraceableObject, MULTINAMETABLE_FIELDS)
#undef MULTINAMETABLE_FIELDS

protected:
    // The entry array is made before the table so that no collection meets an unbuilt table;
    // a capacity of 0 gives none until the first add.
    static MultinameQuads* makeQuads(zvm::GC* gc, int32_t capacity, bool referenceValues);
    MultinameTable(MultinameQuads* quads, bool referenceValues);

private:
    uint32_t findSlot(const String* name, const Namespace* ns) const;
    void grow();
};

// The bindings of a type: binding words stored plainly.
class MultinameBindingTable : public MultinameTable {
public:
    static MultinameBindingTable* create(zvm::GC* gc, int32_t capacity) {
        MultinameQuads* quads = makeQuads(gc, capacity, false);
        return new (gc) MultinameBindingTable(quads);
    }
    uintptr_t get(const String* name, const Namespace* ns) const { return getWord(name, ns); }
    uintptr_t getMulti(const Multiname& name, Namespace** foundNs) const { return getMultiWord(name, foundNs); }
    uintptr_t getByName(const String* name, Namespace** foundNs) const { return getByNameWord(name, foundNs); }
    uintptr_t valueAt(uint32_t index) const { return wordAt(index); }
    Added add(String* name, Namespace* ns, uintptr_t binding) { return addWord(name, ns, binding); }

private:
    explicit MultinameBindingTable(MultinameQuads* quads) : MultinameTable(quads, false) {}
};

// Collected values (a domain's or a pool's classes and scripts), stored through the barrier. An
// ambiguous set lookup answers the all-ones word, which the caller tests with isAmbiguous.
template <class T>
class MultinameRefTable : public MultinameTable {
public:
    static MultinameRefTable* create(zvm::GC* gc, int32_t capacity) {
        MultinameQuads* quads = makeQuads(gc, capacity, true);
        return new (gc) MultinameRefTable(quads);
    }
    static bool isAmbiguous(const T* value) { return reinterpret_cast<uintptr_t>(value) == kAmbiguous; }
    T* get(const String* name, const Namespace* ns) const { return reinterpret_cast<T*>(getWord(name, ns)); }
    T* getMulti(const Multiname& name, Namespace** foundNs) const {
        return reinterpret_cast<T*>(getMultiWord(name, foundNs));
    }
    T* getByName(const String* name, Namespace** foundNs) const {
        return reinterpret_cast<T*>(getByNameWord(name, foundNs));
    }
    T* valueAt(uint32_t index) const { return reinterpret_cast<T*>(wordAt(index)); }
    Added add(String* name, Namespace* ns, T* value) { return addWord(name, ns, reinterpret_cast<uintptr_t>(value)); }

private:
    explicit MultinameRefTable(MultinameQuads* quads) : MultinameTable(quads, true) {}
};

// Named classes, and named scripts (known by their initialiser), of a domain or a pool.
using TraitsTable = MultinameRefTable<Traits>;
using ScriptTable = MultinameRefTable<MethodInfo>;
