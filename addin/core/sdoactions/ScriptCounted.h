#pragma once

#include <cstdint>

#include "core/sdoactions/ScriptAtom.h"

class ScriptObject;
class ScriptZeroCountTable;

// A counted object of the legacy engine (objects, tag 6, and bound values, tag 7): the word right
// after the dispatch table is its count word. Counts cover stores into engine memory only; a
// value on a stack, in a register or a local holds none, so an object whose count falls to zero
// waits in its heap's zero-count table until a reap finds nothing uncounted reaching it.
//
// Count word: bits 0-7 the count plus one (1: no counted reference), bit 30 sticky (no longer
// counted), bit 31 in the table with its entry's index in bits 8-27; 0: not counted (not yet
// constructed, or being destroyed).
class ScriptCounted {
public:
    static constexpr uint32_t kCountMask = 0xFF;
    static constexpr uint32_t kNoReferences = 1;
    // The count byte that makes a count sticky: 254 references.
    static constexpr uint32_t kStickyCount = 255;
    static constexpr uint32_t kIndexShift = 8;
    static constexpr uint32_t kIndexMask = 0x0FFFFF00;
    static constexpr uint32_t kSticky = 0x40000000;
    static constexpr uint32_t kInTable = 0x80000000;
    // What a word keeps when its object leaves the table: the count byte and bits 28-30.
    static constexpr uint32_t kLeaveMask = 0x700000FF;

    ScriptCounted() = default;
    ScriptCounted(const ScriptCounted&) = delete;
    ScriptCounted& operator=(const ScriptCounted&) = delete;
    // Leaves the table and stops counting: what held it let go already.
    virtual ~ScriptCounted();

    // The legacy object this is, or null (a bound value).
    virtual ScriptObject* AsObject() { return nullptr; }

    uint32_t CountWord() const { return m_countWord; }
    uint32_t RefCount() const { return (m_countWord & kCountMask) - kNoReferences; }
    bool IsSticky() const { return (m_countWord & kSticky) != 0; }
    bool InTable() const { return (m_countWord & kInTable) != 0; }
    uint32_t TableIndex() const { return (m_countWord & kIndexMask) >> kIndexShift; }
    bool IsCounted() const { return m_countWord != 0; }

    // A counted reference taken: a sticky count stays, the 254th makes it sticky, and an object
    // in the table leaves it.
    void Reference() {
        const uint32_t w = m_countWord;
        if (w == 0 || (w & kSticky) != 0) return;
        m_countWord = w + 1;
        if (((w + 1) & kCountMask) == kStickyCount)
            m_countWord |= kSticky;
        else if ((w & kInTable) != 0)
            LeaveTable();
    }
    // A counted reference given back: the last one puts the object in the table.
    void Release() {
        const uint32_t w = m_countWord;
        if ((w & kCountMask) <= kNoReferences || (w & kSticky) != 0) return;
        m_countWord = w - 1;
        if ((w & kCountMask) == kNoReferences + 1) EnterTable();
    }

    // The table an object of a heap enters when nothing counted reaches it (null: it never does).
    ScriptZeroCountTable* Table() const { return m_table; }
    // A new object of a heap, counted from here on with no reference yet: in the table from the
    // start unless the content that made it counts on counting never freeing it (keep).
    void Adopt(ScriptZeroCountTable* table, bool keep);
    // Stops counting: releases and references leave the word alone (a collection's sweep does
    // this for every object it frees, before any goes, since they may name each other).
    void StopCounting();

    // The counted object behind an atom (tags 6 and 7; both kinds start with this base), else null.
    static ScriptCounted* Of(ScriptAtom a) {
        const uint64_t tag = a.word & 7;
        return tag == ScriptAtom::kObject || tag == ScriptAtom::kBoundTag
                   ? reinterpret_cast<ScriptCounted*>(a.word & ~uint64_t{7})
                   : nullptr;
    }
    static void Reference(ScriptAtom a) {
        if (ScriptCounted* c = Of(a)) c->Reference();
    }
    static void Release(ScriptAtom a) {
        if (ScriptCounted* c = Of(a)) c->Release();
    }
    // A store into engine memory: the old value let go, the new one counted. Storing the value a
    // slot holds changes nothing.
    static void Assign(ScriptAtom& slot, ScriptAtom value) {
        if (slot.word == value.word) return;
        Reference(value);
        const ScriptAtom old = slot;
        slot = value;
        Release(old);
    }
    // The slot of a holder that goes: its value let go, the word left 0.
    static void ClearHeapSlot(ScriptAtom& slot) {
        const ScriptAtom old = slot;
        slot.word = 0;
        Release(old);
    }

private:
    void EnterTable();
    void LeaveTable();
    friend class ScriptZeroCountTable;

    // Not counted until a heap adopts it: objects of no heap (a test's, a record's own) are
    // owned by whoever made them.
    uint32_t m_countWord = 0;
    ScriptZeroCountTable* m_table = nullptr;
};

inline void ScriptAtom::Assign(ScriptAtom value) { ScriptCounted::Assign(*this, value); }
inline void ScriptAtom::SetUndefined() { ScriptCounted::Assign(*this, Undefined()); }
inline void ScriptAtom::SetObject(ScriptObject* o) {
    ScriptCounted::Assign(*this, o != nullptr ? FromWord(reinterpret_cast<uint64_t>(o) | kObject) : Undefined());
}
inline void ScriptAtom::ClearHeapSlot() { ScriptCounted::ClearHeapSlot(*this); }

// An atom stored in engine memory: assignment counts it. Its holder lets its value go (assigns
// undefined) before it goes.
struct ScriptHeapAtom : ScriptAtom {
    ScriptHeapAtom() = default;
    ScriptHeapAtom(const ScriptHeapAtom&) = delete;
    ScriptHeapAtom& operator=(const ScriptHeapAtom& other) {
        Assign(other);
        return *this;
    }
    ScriptHeapAtom& operator=(ScriptAtom value) {
        Assign(value);
        return *this;
    }
};

// A counted pointer to an object: what it names holds one counted reference while it does.
template <class T>
class ScriptCountedPtr {
public:
    ScriptCountedPtr() = default;
    ScriptCountedPtr(const ScriptCountedPtr&) = delete;
    ScriptCountedPtr& operator=(const ScriptCountedPtr&) = delete;
    ~ScriptCountedPtr() { Reset(nullptr); }
    ScriptCountedPtr& operator=(T* value) {
        Reset(value);
        return *this;
    }
    void Reset(T* value) {
        if (value == m_value) return;
        if (value != nullptr) value->Reference();
        T* old = m_value;
        m_value = value;
        if (old != nullptr) old->Release();
    }
    // Drops the pointer without giving its reference back.
    void Forget() { m_value = nullptr; }
    T* get() const { return m_value; }
    operator T*() const { return m_value; }
    T* operator->() const { return m_value; }

private:
    T* m_value = nullptr;
};
