#include "vm/core/AtomHashTable.h"

#include "vm/core/Namespace.h"
#include "vm/core/String.h"
#include "vm/core/ZvmObject.h"
#include "vm/memory/GCWeakRef.h"

namespace {

// The atom of a live referent: boxed doubles are the only uncounted ones.
Atom referentAtom(void* referent) {
    if (!zvm::GCBlockHeaderBase::of(referent)->rcObject) return reinterpret_cast<Atom>(referent) | kDoubleType;
    auto* counted = static_cast<zvm::RCObject*>(referent);
    if (auto* s = dynamic_cast<String*>(counted)) return s->toAtom();
    if (auto* ns = dynamic_cast<Namespace*>(counted)) return ns->atom();
    return static_cast<ZvmObject*>(counted)->toAtom();
}

bool loadLimitReached(const EmbeddedHashTable& t) { return 5 * (t.size() + 1) >= 2 * t.capacity(); }

}  // namespace

AtomHashTable::AtomHashTable(int32_t capacity) { m_table.initialize(zvm::GC::GetGC(this), capacity); }

AtomHashTable::~AtomHashTable() { m_table.destroy(); }

bool AtomHashTable::gcTrace(zvm::GC* gc, size_t cursor) {
    GCTraceableObject::gcTrace(gc, cursor);
    // The pair array starts one word before its atoms; its words are scanned conservatively.
    if (Atom* atoms = m_table.atoms()) gc->markItem(atoms - 1);
    return false;
}

Atom AtomHashTable::weakAtom(Atom atom) {
    if (!atomIsPointer(atom)) return atom;
    void* referent = atomPtr(atom);
    return reinterpret_cast<Atom>(zvm::GC::GetGC(referent)->getWeakRef(referent)) | kDoubleType;
}

Atom AtomHashTable::strongAtom(Atom atom) {
    if (atomKind(atom) != kDoubleType || atomPtr(atom) == nullptr) return atom;
    void* referent = static_cast<zvm::GCWeakRef*>(atomPtr(atom))->get();
    return referent != nullptr ? referentAtom(referent) : kUndefinedAtom;
}

bool AtomHashTable::isDeadWeakAtom(Atom atom) {
    return atomKind(atom) == kDoubleType && atomPtr(atom) != nullptr &&
           static_cast<zvm::GCWeakRef*>(atomPtr(atom))->peek() == nullptr;
}

int32_t AtomHashTable::next(int32_t index) { return m_table.nextNameIndex(index); }

void AtomHashTable::add(Atom key, Atom value, Toplevel* toplevel) { m_table.add(key, value, toplevel); }

Atom AtomHashTable::get(Atom key) { return m_table.get(key); }

Atom AtomHashTable::remove(Atom key) { return m_table.remove(key); }

bool AtomHashTable::contains(Atom key) { return m_table.contains(key); }

Atom AtomHashTable::keyAt(int32_t index) {
    Atom key = m_table.keyAt(index);
    return weakKeys() ? strongAtom(key) : key;
}

Atom AtomHashTable::valueAt(int32_t index) {
    Atom value = m_table.valueAt(index);
    return weakValues() ? strongAtom(value) : value;
}

void AtomHashTable::addPruning(Atom key, Atom value, bool keys, Toplevel* toplevel) {
    if (!m_table.put(key, value, toplevel) || !loadLimitReached(m_table)) return;
    // Removing marks the pairs deleted, so the rehash then keeps the capacity.
    Atom* atoms = m_table.atoms();
    for (uint32_t i = 0; i < m_table.capacity(); i += 2) {
        Atom stored = atoms[i];
        if (stored == kEmptyAtom || stored == EmbeddedHashTable::kDeletedAtom) continue;
        if (isDeadWeakAtom(atoms[keys ? i : i + 1])) m_table.remove(stored);
    }
    m_table.rehash(toplevel);
}

int32_t WeakKeyHashTable::next(int32_t index) {
    for (;;) {
        int32_t following = m_table.nextNameIndex(index);
        if (following == 0 || !isDeadWeakAtom(m_table.keyAt(following))) return following;
        m_table.removeAt(following);
    }
}

void WeakKeyHashTable::add(Atom key, Atom value, Toplevel* toplevel) {
    addPruning(weakAtom(key), value, true, toplevel);
}

Atom WeakKeyHashTable::get(Atom key) { return m_table.get(weakAtom(key)); }

Atom WeakKeyHashTable::remove(Atom key) { return m_table.remove(weakAtom(key)); }

bool WeakKeyHashTable::contains(Atom key) { return m_table.contains(weakAtom(key)); }

void WeakValueHashTable::add(Atom key, Atom value, Toplevel* toplevel) {
    addPruning(key, weakAtom(value), false, toplevel);
}

Atom WeakValueHashTable::get(Atom key) {
    Atom stored = m_table.get(key);
    if (!isDeadWeakAtom(stored)) return strongAtom(stored);
    m_table.remove(key);
    return kUndefinedAtom;
}

Atom WeakValueHashTable::remove(Atom key) { return strongAtom(m_table.remove(key)); }
