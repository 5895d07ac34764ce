#pragma once
// Atom-to-atom maps as collected objects: AtomHashTable owns one embedded table behind virtual
// operations; WeakKeyHashTable and WeakValueHashTable hold the pointer atoms of their keys or
// values through the collector's weak references (a weak-reference atom: the GCWeakRef's address
// tagged as a boxed double), so a referent that only the table reaches is collected. Dead pairs
// leave before a growth; the weak-key walk skips and removes them, a weak-value get removes one.

#include <cstdint>

#include "vm/core/Atom.h"
#include "vm/core/EmbeddedHashTable.h"
#include "vm/memory/GCObject.h"

class Toplevel;

class AtomHashTable : public zvm::GCTraceableObject {
public:
    explicit AtomHashTable(int32_t capacity);
    ~AtomHashTable() override;
    bool gcTrace(zvm::GC* gc, size_t cursor) override;

    // The enumeration index after index (0 starts), or 0 at the end.
    virtual int32_t next(int32_t index);
    // Without a toplevel, a capacity beyond the limit is the too-large-object abort.
    virtual void add(Atom key, Atom value, Toplevel* toplevel = nullptr);
    // The value, or undefined.
    virtual Atom get(Atom key);
    // The old value, or undefined.
    virtual Atom remove(Atom key);
    virtual bool contains(Atom key);
    virtual bool weakKeys() const { return false; }
    virtual bool weakValues() const { return false; }

    // The key and value of an enumeration index as they were added (weak ones read back; a dead
    // referent reads as undefined).
    Atom keyAt(int32_t index);
    Atom valueAt(int32_t index);
    EmbeddedHashTable& table() { return m_table; }

    // The weak-reference atom of a pointer atom; other atoms come back unchanged.
    static Atom weakAtom(Atom atom);
    // The atom a weak-reference atom was made from, or undefined once its referent died; other
    // atoms come back unchanged.
    static Atom strongAtom(Atom atom);
    static bool isDeadWeakAtom(Atom atom);

protected:
    // Adds the pair and grows at the load limit, removing first the pairs prune() finds dead.
    void addPruning(Atom key, Atom value, bool keysOrValues, Toplevel* toplevel);

    EmbeddedHashTable m_table;
};

class WeakKeyHashTable : public AtomHashTable {
public:
    explicit WeakKeyHashTable(int32_t capacity) : AtomHashTable(capacity) {}
    int32_t next(int32_t index) override;
    void add(Atom key, Atom value, Toplevel* toplevel = nullptr) override;
    Atom get(Atom key) override;
    Atom remove(Atom key) override;
    bool contains(Atom key) override;
    bool weakKeys() const override { return true; }
};

class WeakValueHashTable : public AtomHashTable {
public:
    explicit WeakValueHashTable(int32_t capacity) : AtomHashTable(capacity) {}
    void add(Atom key, Atom value, Toplevel* toplevel = nullptr) override;
    Atom get(Atom key) override;
    Atom remove(Atom key) override;
    bool weakValues() const override { return true; }
};
