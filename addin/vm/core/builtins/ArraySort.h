#pragma once
// One sort of an object's elements: a permutation of positions is quicksorted (no atom moves
// until the end), undefined and missing elements are partitioned to the tail first, and the
// receiver is written only after sorting and the uniqueness check. Serves Array's sort and
// sortOn and the vectors' sort.

#include <cstdint>

#include "vm/core/Atom.h"
#include "vm/core/Lists.h"

class String;
class Toplevel;
class ZvmCore;
class ZvmObject;

class ArraySort {
public:
    enum Options : int32_t {
        CASEINSENSITIVE = 1,
        DESCENDING = 2,
        UNIQUESORT = 4,
        RETURNINDEXEDARRAY = 8,
        NUMERIC = 16,
    };
    enum class Compare { String, CaseInsensitiveString, Numeric, Script, Field };
    struct FieldName {
        String* name;
        int32_t options;
    };

    // fields (and count) only for Compare::Field; scriptCompare only for Compare::Script.
    ArraySort(Toplevel* toplevel, ZvmObject* target, int32_t options, Compare compare, Atom scriptCompare,
              const FieldName* fields, uint32_t fieldCount);
    // The sorted receiver, the index array, or the uint 0 when UNIQUESORT found two equal.
    Atom run();

private:
    int32_t compare(uint32_t i, uint32_t j);
    int32_t compareWith(Compare how, uint32_t i, uint32_t j);
    int32_t compareStrings(Atom a, Atom b, bool lower);
    int32_t compareNumbers(Atom a, Atom b);
    int32_t compareFields(uint32_t i, uint32_t j);
    void quicksort(uint32_t lo, uint32_t hi);
    void swap(uint32_t a, uint32_t b);

    Toplevel* m_toplevel;
    ZvmCore* m_core;
    ZvmObject* m_target;
    int32_t m_options;
    Compare m_compare;
    bool m_descending = false;
    bool m_signedIntCompare;
    // The sort's caller's rule, read once: each comparison's call leaves it as it was.
    bool m_scriptResultAsNumber;
    Atom m_scriptCompare;
    const FieldName* m_fields;
    uint32_t m_fieldCount;
    uint32_t* m_index = nullptr;
    AtomList m_atoms;
    AtomList m_fieldAtoms;
};
