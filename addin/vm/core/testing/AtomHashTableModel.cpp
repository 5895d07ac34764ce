#include "vm/core/testing/AtomHashTableModel.h"

#include "vm/memory/GCWeakRef.h"

namespace {

std::string describe(const char* what, Atom key, Atom expected, Atom actual) {
    return std::string(what) + " of key " + std::to_string(key) + ": expected " + std::to_string(expected) + ", got " +
           std::to_string(actual);
}

}  // namespace

AtomHashTableModel::AtomHashTableModel(zvm::GC* gc, AtomHashTable* table) : m_table(table), m_dropped(gc) {}

bool AtomHashTableModel::WeakRoot::trace(zvm::GC* gc, size_t) {
    for (auto& [atom, weak] : weakRefs) gc->markItem(weak);
    return false;
}

bool AtomHashTableModel::weakSide(const std::pair<const Atom, Atom>& pair, Atom* atom) const {
    if (m_table->weakKeys())
        *atom = pair.first;
    else if (m_table->weakValues())
        *atom = pair.second;
    else
        return false;
    return true;
}

bool AtomHashTableModel::mayHaveDied(const std::pair<const Atom, Atom>& pair) const {
    Atom weak = 0;
    return weakSide(pair, &weak) && m_dropped.weakRefs.count(weak) != 0;
}

void AtomHashTableModel::add(Atom key, Atom value) {
    m_table->add(key, value);
    m_pairs[key] = value;
}

std::string AtomHashTableModel::remove(Atom key) {
    auto it = m_pairs.find(key);
    Atom got = m_table->remove(key);
    if (it == m_pairs.end()) return got == kUndefinedAtom ? "" : describe("remove", key, kUndefinedAtom, got);
    bool early = got == kUndefinedAtom && mayHaveDied(*it);
    std::string error = got == it->second || early ? "" : describe("remove", key, it->second, got);
    m_pairs.erase(it);
    return error;
}

std::string AtomHashTableModel::get(Atom key) {
    auto it = m_pairs.find(key);
    Atom got = m_table->get(key);
    if (it == m_pairs.end()) return got == kUndefinedAtom ? "" : describe("get", key, kUndefinedAtom, got);
    if (got == kUndefinedAtom && got != it->second && mayHaveDied(*it)) {
        m_pairs.erase(it);
        return "";
    }
    return got == it->second ? "" : describe("get", key, it->second, got);
}

std::string AtomHashTableModel::contains(Atom key) {
    auto it = m_pairs.find(key);
    bool got = m_table->contains(key);
    if (got == (it != m_pairs.end())) return "";
    if (!got && mayHaveDied(*it)) {
        m_pairs.erase(it);
        return "";
    }
    return describe("contains", key, it != m_pairs.end(), got);
}

void AtomHashTableModel::drop(Atom atom) {
    if (atomIsPointer(atom)) {
        m_dropped.weakRefs[atom] = zvm::GC::GetGC(atomPtr(atom))->getWeakRef(atomPtr(atom));
    }
}

std::string AtomHashTableModel::afterCollection() {
    std::unordered_set<Atom> dead;
    for (auto& [atom, weak] : m_dropped.weakRefs) {
        if (static_cast<zvm::GCWeakRef*>(weak)->peek() == nullptr) dead.insert(atom);
    }
    // What the pairs hold strongly: all of them, and those whose weak side still lives.
    std::unordered_set<Atom> heldByAny, heldByLive;
    for (auto& pair : m_pairs) {
        Atom weak = 0;
        bool isWeak = weakSide(pair, &weak);
        // A pair may hold one string on both sides: the side, not the atom, decides.
        const bool keyIsStrong = !m_table->weakKeys(), valueIsStrong = !m_table->weakValues();
        for (Atom side : {keyIsStrong ? pair.first : kEmptyAtom, valueIsStrong ? pair.second : kEmptyAtom}) {
            if (side == kEmptyAtom) continue;
            heldByAny.insert(side);
            if (!isWeak || dead.count(weak) == 0) heldByLive.insert(side);
        }
    }
    for (auto& [atom, weak] : m_dropped.weakRefs) {
        bool gone = dead.count(atom) != 0;
        if (gone && heldByLive.count(atom) != 0) return "a referent held strongly died: " + std::to_string(atom);
        if (!gone && heldByAny.count(atom) == 0) return "a referent held only weakly lived: " + std::to_string(atom);
    }
    for (auto it = m_pairs.begin(); it != m_pairs.end();) {
        Atom weak = 0;
        bool died = weakSide(*it, &weak) && dead.count(weak) != 0;
        if (died && m_table->weakValues() && m_table->get(it->first) != kUndefinedAtom) {
            return "a dead weak value read back for key " + std::to_string(it->first);
        }
        it = died ? m_pairs.erase(it) : std::next(it);
    }
    for (Atom atom : dead) m_dropped.weakRefs.erase(atom);
    std::unordered_set<Atom> walked;
    for (int32_t i = m_table->next(0); i != 0; i = m_table->next(i)) {
        Atom key = m_table->keyAt(i);
        auto it = m_pairs.find(key);
        if (it == m_pairs.end()) return "the walk gave an unknown key " + std::to_string(key);
        if (m_table->valueAt(i) != it->second) return describe("walk", key, it->second, m_table->valueAt(i));
        if (!walked.insert(key).second) return "the walk gave a key twice: " + std::to_string(key);
    }
    if (walked.size() != m_pairs.size()) return "the walk missed keys";
    return "";
}
