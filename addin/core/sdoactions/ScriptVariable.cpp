#include "core/sdoactions/ScriptVariable.h"

#include "platform/PlayerTrace.h"

ScriptVariableHolder* ScriptVariable::TakeHolder() {
    if (HasHolder()) return Holder();
    auto* holder = new ScriptVariableHolder;
    holder->name = Name();
    nameWord = reinterpret_cast<uintptr_t>(holder) | kHolderBit | (nameWord & kNameWordFlags);
    return holder;
}

void ScriptVariable::AddFlags(uint16_t flags) {
    if (IsHole()) return;
    nameWord |= flags & kNameWordFlags;
    const auto high = static_cast<uint16_t>(flags & ~kNameWordFlags);
    if (high != 0) TakeHolder()->flags |= high;
}

void ScriptVariable::ClearFlags(uint16_t flags) {
    nameWord &= ~(flags & kNameWordFlags);
    if (HasHolder()) Holder()->flags &= static_cast<uint16_t>(~flags);
}

void ScriptVariable::SetMarks(uint8_t marks) {
    if (IsHole()) return;
    if (marks != 0)
        TakeHolder()->marks = marks;
    else if (HasHolder())
        Holder()->marks = 0;
}

void ScriptVariable::SetName(const ScriptString* name) {
    if (HasHolder() || GetFlags() != 0) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    nameWord = reinterpret_cast<uintptr_t>(name);
}

void ScriptVariable::Release() {
    if (HasHolder()) delete Holder();
    nameWord = 0;
    ReleaseValue();
    getter = setter = nullptr;
}

void ScriptVariable::MoveFrom(ScriptVariable& other) {
    Release();
    // The word moves, and its count (a box's too) with it.
    m_value.word = other.m_value.word;
    other.m_value.word = ScriptAtom::kUndefinedWord;
    nameWord = other.nameWord;
    getter = other.getter;
    setter = other.setter;
    other.nameWord = 0;
    other.Release();
}
