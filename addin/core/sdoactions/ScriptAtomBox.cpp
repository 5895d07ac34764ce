#include "core/sdoactions/ScriptAtomBox.h"

namespace {

// A count word that reached this keeps no count any longer (the box then lives until the heap
// marks it no more).
constexpr uint32_t kStickyCount = 255;

}  // namespace

void ScriptAtom::SetBinding(ScriptHeap& heap, ScriptAtom name) {
    const ScriptAtom inner = Inner();
    const ScriptAtom bindingName = name.Inner();
    if (bindingName.GetKind() != kName) {
        *this = inner;
        return;
    }
    ScriptAtomBox* box = heap.NewBox();
    box->value = inner;
    box->name = bindingName;
    word = reinterpret_cast<uint64_t>(box) | kBoundTag;
}

void ScriptAtom::SetBindingInHeap(ScriptHeap& heap, ScriptAtom name) {
    if (IsBound()) Release(GetBox());
    SetBinding(heap, name);
    if (IsBound()) Retain(GetBox());
}

void ScriptAtom::Retain(ScriptAtomBox* box) {
    if (box->count != 0 && box->count < kStickyCount) ++box->count;
}

void ScriptAtom::Release(ScriptAtomBox* box) {
    if (box->count > 1 && box->count < kStickyCount) --box->count;
}
