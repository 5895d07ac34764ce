#include "core/sdoactions/ArraySorter.h"

#include <algorithm>
#include <memory>
#include <string>

#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/LegacyNatives.h"
#include "core/sdoactions/NativeStringObject.h"
#include "vm/casemap/CaseMapping.h"

namespace {

// The sorters running on one interpreter (sorts nest when a comparison sorts): every collection
// marks what they hold, as it marks the value stack.
class ArraySortRoots final : public ScriptNativeData {
public:
    static ArraySortRoots& Of(ActionInterpreter* in) {
        std::unique_ptr<ScriptNativeData>& state = in->NativeClassState(kNativeArrayClass);
        if (state == nullptr) state = std::make_unique<ArraySortRoots>();
        return static_cast<ArraySortRoots&>(*state);
    }
    void Add(const ArraySorter* sorter) { m_sorters.push_back(sorter); }
    void Remove(const ArraySorter* sorter) { std::erase(m_sorters, sorter); }
    void MarkValues(ScriptHeap& heap) const override {
        for (const ArraySorter* s : m_sorters) s->Mark(heap);
    }

private:
    std::vector<const ArraySorter*> m_sorters;
};

// ASCII letters by table, the code units from 128 on by the script VM's simple case mapping.
void UpperCase(std::u16string* text) {
    for (char16_t& c : *text) {
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - u'a' + u'A');
        else if (c >= 128)
            c = ToUpperCaseUnit(c);
    }
}

}  // namespace

ArraySorter::ArraySorter(ActionInterpreter* player, ScriptObject* array, ScriptObject* source, bool sortOn,
                         SortFieldArray fields, ScriptAtom compare, int32_t flags, uint64_t maxComparisons)
    : m_player(player), m_array(array), m_compare(compare), m_flags(flags), m_sortOn(sortOn),
      m_fields(std::move(fields)), m_currentFlags(flags), m_maxComparisons(maxComparisons),
      m_deadlineMs(ActionInterpreter::ClockMs() + player->ScriptTimeoutMs()) {
    ArraySortRoots::Of(player).Add(this);
    const uint32_t count = source->GetLength(player);
    if (count == 0) return;
    if (count > ScriptObject::kMaxElementWalk) {
        player->StopScript();
        m_abandoned = true;
        return;
    }
    m_snapshot = ScriptAtomArray(count);
    m_permutation.resize(count);
    ScriptHeap& heap = player->Heap();
    for (uint32_t i = 0; i < count; ++i) {
        m_permutation[i] = i;
        if (ScriptVariable* v = source->FindOwn(heap.IndexName(i), true)) m_snapshot.Set(i, v->Value());
    }
    m_count = count;
}

ArraySorter::~ArraySorter() {
    m_snapshot.Clear();
    ArraySortRoots::Of(m_player).Remove(this);
}

void ArraySorter::Mark(ScriptHeap& heap) const {
    m_snapshot.Mark(heap);
    m_fields.Mark(heap);
    heap.Mark(m_compare);
    heap.Mark(m_array);
}

void ArraySorter::Swap(int64_t i, int64_t j) {
    std::swap(m_permutation[static_cast<size_t>(i)], m_permutation[static_cast<size_t>(j)]);
}

void ArraySorter::ReversePermutation() { std::reverse(m_permutation.begin(), m_permutation.end()); }

double ArraySorter::Compare(ScriptAtom a, ScriptAtom b) {
    if (!m_compare.IsObject()) return m_sortOn ? CompareOnFields(a, b) : CompareValues(a, b);
    ScriptAtom args[2] = {a, b};
    ScriptAtom result;
    // A throw ends inside the call and answers undefined: not greater.
    m_player->Call(m_compare, ScriptAtom::Undefined(), args, 2, &result);
    return m_player->ToNumber(result);
}

int32_t ArraySorter::CompareValues(ScriptAtom a, ScriptAtom b) {
    int32_t c = 0;
    if ((m_currentFlags & kSortNumeric) && a.IsNumber() && b.IsNumber()) {
        // NaN is equal to everything.
        const double x = a.GetNumber(), y = b.GetNumber();
        c = x > y ? 1 : x < y ? -1 : 0;
    } else if (a.word != b.word || a.IsObject() || a.IsClip()) {
        // Objects convert through their toString even when compared with themselves.
        std::u16string x = ToUtf16(m_player->ToString(a)), y = ToUtf16(m_player->ToString(b));
        if (m_currentFlags & kSortCaseInsensitive) UpperCase(&x), UpperCase(&y);
        // Code units as unsigned 16-bit values; a prefix sorts first.
        c = x < y ? -1 : y < x ? 1 : 0;
    }
    return (m_currentFlags & kSortDescending) ? -c : c;
}

int32_t ArraySorter::CompareOnFields(ScriptAtom a, ScriptAtom b) {
    if (m_fields.Count() == 0) return 0;
    if (!a.IsObject() || !b.IsObject()) {
        m_currentFlags = static_cast<int32_t>(m_fields.At(0).flags);
        return CompareValues(a, b);
    }
    const bool cs = m_player->CaseSensitive();
    for (uint32_t f = 0; f < m_fields.Count(); ++f) {
        const SortFieldArray::Entry& field = m_fields.At(f);
        m_currentFlags = static_cast<int32_t>(field.flags);
        // The lookups are made again after each comparison: a toString may have changed either.
        const ScriptVariable* va = a.GetObject()->FindOwn(field.name, cs);
        const ScriptVariable* vb = b.GetObject()->FindOwn(field.name, cs);
        if (va == nullptr && vb == nullptr) continue;
        const int32_t c = CompareValues(va != nullptr ? va->Value() : ScriptAtom::Undefined(),
                                        vb != nullptr ? vb->Value() : ScriptAtom::Undefined());
        if (c != 0) return c;
    }
    return 0;
}

bool ArraySorter::PivotAbove(ScriptAtom pivot, int64_t i) {
    if (m_abandoned) return false;
    if (++m_comparisons > m_maxComparisons ||
        (m_comparisons % kClockEvery == 0 && ActionInterpreter::ClockMs() >= m_deadlineMs))
        m_player->StopScript();
    if (m_player->ScriptStopped()) {
        m_abandoned = true;
        return false;
    }
    const bool above = Compare(pivot, Entry(i)) > 0;
    m_abandoned = m_player->ScriptStopped();
    return above && !m_abandoned;
}

// The pivot is the value at lo; entries it is above go left of it. Gives the pivot's place.
int64_t ArraySorter::Partition(int64_t lo, int64_t hi) {
    const ScriptAtom pivot = Entry(lo);
    int64_t i = lo + 1, j = hi;
    bool swapped = false;
    for (;;) {
        const int64_t i0 = i, j0 = j;
        while (i < j && PivotAbove(pivot, i)) ++i;
        while (j > lo && !m_abandoned && !PivotAbove(pivot, j)) --j;
        if (i >= j || m_abandoned) break;
        // After a swap a consistent comparison moves both ends; one that moved neither
        // contradicts itself and would swap the pair back and forth for ever.
        if (swapped && i == i0 && j == j0) break;
        Swap(i, j);
        swapped = true;
    }
    if (j != lo) Swap(lo, j);
    return j;
}

void ArraySorter::QuickSort(int64_t lo, int64_t hi) {
    if (m_count == 0) return;
    // Recursing into the smaller side and looping on the larger keeps the stack to log n frames
    // (sorted input would otherwise nest n deep).
    while (lo < hi && !m_abandoned) {
        if (hi == lo + 1) {
            if (PivotAbove(Entry(lo), hi)) Swap(lo, hi);
            return;
        }
        const int64_t j = Partition(lo, hi);
        if (j - lo < hi - j) {
            QuickSort(lo, j - 1);
            lo = j + 1;
        } else {
            QuickSort(j + 1, hi);
            hi = j - 1;
        }
    }
}

bool ArraySorter::IsUnique() {
    m_currentFlags = m_flags;
    for (uint32_t i = 0; i + 1 < m_count; ++i) {
        const ScriptAtom a = Entry(i), b = Entry(i + 1);
        if ((m_sortOn ? CompareOnFields(a, b) : CompareValues(a, b)) == 0) return false;
    }
    return true;
}

void ArraySorter::WriteBack(ScriptObject* array) {
    for (uint32_t i = 0; i < m_count && !m_player->ScriptStopped(); ++i)
        if (m_permutation[i] != i) array->SetElement(m_player, i, m_snapshot.At(m_permutation[i]));
}
