#pragma once

#include <cstdint>
#include <vector>

#include "core/sdoactions/ScriptObject.h"

class ActionInterpreter;

// Sort flags of Array.sort and Array.sortOn.
constexpr int32_t kSortCaseInsensitive = 1;
constexpr int32_t kSortDescending = 2;
constexpr int32_t kSortUnique = 4;
constexpr int32_t kSortReturnIndexedArray = 8;
constexpr int32_t kSortNumeric = 16;

// The values of an array as they were when its sort began (a missing element as undefined).
class ScriptAtomArray {
public:
    explicit ScriptAtomArray(uint32_t count = 0) : m_atoms(count) {}
    uint32_t Count() const { return static_cast<uint32_t>(m_atoms.size()); }
    ScriptAtom At(uint32_t i) const { return m_atoms[i]; }
    void Set(uint32_t i, ScriptAtom value) { m_atoms[i] = value; }
    // Every slot undefined: the list keeps nothing alive any more.
    void Clear() {
        for (ScriptAtom& a : m_atoms) a = ScriptAtom::Undefined();
    }
    void Mark(ScriptHeap& heap) const { heap.Mark(m_atoms); }

private:
    std::vector<ScriptAtom> m_atoms;
};

// The fields of a sort by named fields, each with its own flags.
class SortFieldArray {
public:
    struct Entry {
        const ScriptString* name = nullptr;
        uint32_t flags = 0;
    };
    void Add(const ScriptString* name, uint32_t flags) { m_entries.push_back({name, flags}); }
    uint32_t Count() const { return static_cast<uint32_t>(m_entries.size()); }
    const Entry& At(uint32_t i) const { return m_entries[i]; }
    void SetFlags(uint32_t flags) {
        for (Entry& e : m_entries) e.flags = flags;
    }
    void Mark(ScriptHeap& heap) const {
        for (const Entry& e : m_entries) heap.MarkString(e.name);
    }

private:
    std::vector<Entry> m_entries;
};

// One sort of Array.sort or Array.sortOn: a snapshot of the elements and a permutation of their
// positions, so that comparisons (which may run script that changes the array) move indices and
// the array is written only with the result. While it lives, every collection marks what it
// holds: the snapshot may hold the only references to values script took out of the array.
//
// Comparisons are bounded: a comparison that answers inconsistently cannot make the sort loop,
// and once the sort has run for the script time-out, or made maxComparisons comparisons, it stops
// the script (as a script running that long would stop) and is abandoned, the permutation still a
// permutation. The first element is the pivot, so equal or sorted elements take n * n / 2
// comparisons: new Array(1 << 24).sort() would otherwise run for days.
class ArraySorter {
public:
    static constexpr uint64_t kMaxComparisons = uint64_t{1} << 32;
    // The clock is read once per this many comparisons.
    static constexpr uint64_t kClockEvery = 4096;

    // Takes the snapshot of source's elements 0 to its length - 1; a length past
    // ScriptObject::kMaxElementWalk stops the script and leaves the sorter abandoned and empty.
    ArraySorter(ActionInterpreter* player, ScriptObject* array, ScriptObject* source, bool sortOn,
                SortFieldArray fields, ScriptAtom compare, int32_t flags, uint64_t maxComparisons = kMaxComparisons);
    ~ArraySorter();
    ArraySorter(const ArraySorter&) = delete;
    ArraySorter& operator=(const ArraySorter&) = delete;

    // Sorts the permutation between lo and hi (inclusive).
    void QuickSort(int64_t lo, int64_t hi);
    // The comparison function's answer for (a, b), or the built-in comparison.
    double Compare(ScriptAtom a, ScriptAtom b);
    int32_t CompareValues(ScriptAtom a, ScriptAtom b);
    int32_t CompareOnFields(ScriptAtom a, ScriptAtom b);
    void Swap(int64_t i, int64_t j);
    // No two neighbours in the sorted order compare equal (never asking the comparison function).
    bool IsUnique();
    // Element i of array takes snapshot[permutation[i]] wherever the two differ.
    void WriteBack(ScriptObject* array);
    void ReversePermutation();

    uint32_t Count() const { return m_count; }
    const ScriptAtomArray& Snapshot() const { return m_snapshot; }
    const std::vector<uint32_t>& Permutation() const { return m_permutation; }
    // The script was stopped (by the sort's bound or by the script itself) before the sort ended.
    bool Abandoned() const { return m_abandoned; }
    void Mark(ScriptHeap& heap) const;

private:
    ScriptAtom Entry(int64_t i) const { return m_snapshot.At(m_permutation[static_cast<size_t>(i)]); }
    // Compare(pivot, entry i) > 0, counted against the bound.
    bool PivotAbove(ScriptAtom pivot, int64_t i);
    int64_t Partition(int64_t lo, int64_t hi);

    ActionInterpreter* m_player;
    ScriptObject* m_array;
    ScriptAtom m_compare;
    int32_t m_flags;
    bool m_sortOn;
    SortFieldArray m_fields;
    ScriptAtomArray m_snapshot;
    std::vector<uint32_t> m_permutation;
    uint32_t m_count = 0;
    // The flags CompareValues applies: the sort's, or the field's being compared.
    int32_t m_currentFlags;
    uint64_t m_comparisons = 0;
    uint64_t m_maxComparisons;
    int64_t m_deadlineMs;
    bool m_abandoned = false;
};
