#include "core/sdoactions/ScriptAtomBox.h"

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
    ScriptAtom bound = *this;
    bound.SetBinding(heap, name);
    ScriptCounted::Assign(*this, bound);
}
