#pragma once
// The expected contents of an AtomHashTable, plain or weak, as a std::unordered_map, for tests
// and fuzzers that drop their own references to keys and values and collect. A dropped referent
// may die at any collection once no pair holds it strongly; the model learns of deaths from the
// referents' weak references, which it keeps alive through an exact root.

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "vm/core/AtomHashTable.h"
#include "vm/memory/GCRoot.h"

class AtomHashTableModel {
public:
    AtomHashTableModel(zvm::GC* gc, AtomHashTable* table);
    AtomHashTableModel(const AtomHashTableModel&) = delete;
    AtomHashTableModel& operator=(const AtomHashTableModel&) = delete;

    // Each answers an empty text when the table agrees, else what differed.
    void add(Atom key, Atom value);
    std::string remove(Atom key);
    std::string get(Atom key);
    std::string contains(Atom key);
    // The caller is about to release its last reference to the referent of atom.
    void drop(Atom atom);
    // After a collection that scanned no stack: every dropped referent lives exactly while a
    // pair holds it strongly, the pairs whose weak side died are gone, the walk gives the rest.
    std::string afterCollection();
    size_t size() const { return m_pairs.size(); }

private:
    struct WeakRoot : zvm::GCRoot {
        explicit WeakRoot(zvm::GC* gc) : zvm::GCRoot(gc, zvm::GCExactRoot{}) {}
        bool trace(zvm::GC* gc, size_t) override;
        std::unordered_map<Atom, void*> weakRefs;
    };
    // The pair's weak side was dropped: it may have died since the last collection, and the table
    // may already have let the pair go.
    bool mayHaveDied(const std::pair<const Atom, Atom>& pair) const;
    bool weakSide(const std::pair<const Atom, Atom>& pair, Atom* atom) const;

    AtomHashTable* m_table;
    std::unordered_map<Atom, Atom> m_pairs;
    WeakRoot m_dropped;
};
